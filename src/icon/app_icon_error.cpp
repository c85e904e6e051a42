/*
 * Checks a picture's dimensions against its byte count and returns the first mismatch with the
 * numbers behind it.
 */
#include "icon/app_icon_error.h"

namespace korvex {

std::optional<IconError> check_icon_pixels(std::uint32_t width, std::uint32_t height,
                                           std::size_t byte_count) {
  // Has to come first: a 0 x 0 picture without bytes would pass both later checks.
  if (width == 0 || height == 0) {
    return IconError{.kind = IconError::Kind::ZeroDimension, .width = width, .height = height};
  }
  if (byte_count % 4 != 0) {
    return IconError{.kind = IconError::Kind::ByteCountNotMultipleOfFour, .byte_count = byte_count};
  }
  // In 64 bits the product of two 32-bit values cannot overflow.
  const std::uint64_t pixels = std::uint64_t{width} * height;
  // The division is exact after the check above: 16 x 16 needs 1024 / 4 = 256 pixels.
  if (byte_count / 4 != pixels) {
    return IconError{.kind = IconError::Kind::PixelCountMismatch,
                     .width = width,
                     .height = height,
                     .pixel_count = pixels,
                     .supplied_pixels = byte_count / 4};
  }
  return std::nullopt;
}

}  // namespace korvex
