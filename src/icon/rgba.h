// One decoded pixel, in the order RgbaImage stores it.
#pragma once

#include <array>
#include <cstdint>

namespace korvex {

struct Rgba {
  std::uint8_t r, g, b, a;
};

// Palettes of both payload kinds: 256 entries, those the file leaves out opaque black.
using Palette = std::array<Rgba, 256>;

[[nodiscard]] inline Palette black_palette() {
  Palette palette;
  palette.fill(Rgba{0, 0, 0, 255});
  return palette;
}

inline void store(std::uint8_t* out, Rgba colour) {
  out[0] = colour.r;
  out[1] = colour.g;
  out[2] = colour.b;
  out[3] = colour.a;
}

}  // namespace korvex
