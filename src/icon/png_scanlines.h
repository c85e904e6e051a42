// From inflated PNG scanlines to RGBA: the pass layout, filter reconstruction
// and expansion of the three forms that give 8-bit RGBA.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "icon/decode_result.h"
#include "icon/icon_image.h"
#include "icon/png_decoder.h"
#include "icon/rgba.h"

namespace korvex {

// One pass of the picture (the only one without interlacing): its pixels sit
// at (x0 + i * dx, y0 + j * dy).
struct PngPass {
  std::uint32_t x0, y0, dx, dy;
  std::uint32_t width, height;  // 0 when the picture is too small for this pass
  std::size_t row_bytes;        // without the filter byte
  std::size_t offset;           // of its first row in the inflated data
};

struct PngLayout {
  std::array<PngPass, 7> passes;
  std::size_t pass_count;
  std::size_t total_bytes;  // inflated size, filter bytes included
  unsigned filter_stride;   // bytes between a byte and the one its filters predict from
};

// Nothing when a size overflows.
[[nodiscard]] std::optional<PngLayout> png_layout(const PngImageHeader& header);

// What expansion needs besides the samples: the palette with tRNS alpha, or
// the truecolour key that tRNS makes transparent.
struct PngColours {
  Palette palette = black_palette();
  bool has_key = false;
  std::array<std::uint16_t, 3> key{};
};

// Undoes the filters in place; `data` is the pass's rows, each with its filter byte.
[[nodiscard]] Decoded<void> reconstruct_pass(std::span<std::uint8_t> data, const PngPass& pass,
                                             unsigned filter_stride);

// Writes the pass's pixels into the picture; the header is one of the accepted forms.
void expand_pass(std::span<const std::uint8_t> data, const PngPass& pass, const PngImageHeader& header,
                 const PngColours& colours, RgbaImage& image);

}  // namespace korvex
