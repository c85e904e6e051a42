/*
 * Derives a 1-bit mask and blue-first colour bytes from RGBA pixels; the mask depends on alpha
 * alone, which the swap leaves in place.
 */
#include "icon/app_icon_pixels.h"

#include <algorithm>
#include <utility>

namespace korvex {

std::size_t and_mask_row_bytes(std::uint32_t width) {
  // Rounds up to whole 16-bit words: width 16 gives 2 bytes, width 17 gives 32 / 16 * 2 = 4.
  return (std::size_t{width} + 15) / 16 * 2;
}

std::vector<std::uint8_t> build_and_mask(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                         std::uint32_t height) {
  const std::size_t row_bytes = and_mask_row_bytes(width);
  std::vector<std::uint8_t> mask(row_bytes * height, 0);
  if (width == 0) return mask;
  // Never reads past the buffer, even for a caller that skipped the checks.
  const std::size_t pixels = std::min<std::uint64_t>(rgba.size() / 4, std::uint64_t{width} * height);
  for (std::size_t i = 0; i < pixels; ++i) {
    if (rgba[i * 4 + 3] == 255) continue;
    const std::size_t x = i % width;
    // Pixel x = 10 falls in byte 1 of its row, as bit 0x80 >> 2 = 0x20.
    std::uint8_t& byte = mask[i / width * row_bytes + x / 8];
    byte = static_cast<std::uint8_t>(byte | (0x80u >> (x % 8)));
  }
  return mask;
}

void swap_red_and_blue(std::span<std::uint8_t> pixels) {
  // An incomplete pixel at the end is left untouched.
  for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) std::swap(pixels[i], pixels[i + 2]);
}

}  // namespace korvex
