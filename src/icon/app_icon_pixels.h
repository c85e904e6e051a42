// The two bitmaps CreateIcon takes for the window icon, made from its RGBA
// picture: the AND mask it needs (the ICO file's own mask is applied while a
// DIB payload is decoded) and the colours in Windows' channel order. Kept apart
// from the system call so the host can test them. Portable: no Windows header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace korvex {

// Bytes in one row of the AND mask: one bit a pixel, padded to 16 bits.
[[nodiscard]] std::size_t and_mask_row_bytes(std::uint32_t width);

// The monochrome AND mask of a well-formed RGBA picture (see check_icon_pixels):
// rows top to bottom, the leftmost pixel in the most significant bit, a bit set
// where the pixel is not fully opaque (alpha below 255), padding bits clear.
[[nodiscard]] std::vector<std::uint8_t> build_and_mask(std::span<const std::uint8_t> rgba,
                                                       std::uint32_t width, std::uint32_t height);

// Red, green, blue, alpha to blue, green, red, alpha, in place; alpha is kept.
void swap_red_and_blue(std::span<std::uint8_t> pixels);

}  // namespace korvex
