// IconError, why create_app_icon made no icon of an RGBA picture, and the checks
// that find it before the system call. Portable: no Windows header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace korvex {

struct IconError {
  enum class Kind { ZeroDimension, ByteCountNotMultipleOfFour, PixelCountMismatch, SystemFailure };
  Kind kind = Kind::SystemFailure;
  std::uint32_t width = 0;            // ZeroDimension, PixelCountMismatch
  std::uint32_t height = 0;           // ZeroDimension, PixelCountMismatch
  std::uint64_t byte_count = 0;       // ByteCountNotMultipleOfFour
  std::uint64_t pixel_count = 0;      // PixelCountMismatch: width * height
  std::uint64_t supplied_pixels = 0;  // PixelCountMismatch: byte count / 4
  std::uint32_t system_code = 0;      // SystemFailure: GetLastError after CreateIcon
};

// The first check a picture of these dimensions and this many bytes fails, in
// the order ZeroDimension, ByteCountNotMultipleOfFour, PixelCountMismatch;
// nothing when it is a well-formed 32-bit picture.
[[nodiscard]] std::optional<IconError> check_icon_pixels(std::uint32_t width, std::uint32_t height,
                                                         std::size_t byte_count);

}  // namespace korvex
