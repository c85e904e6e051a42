// Reading an icon file into 8-bit RGBA pixels. Portable: no Windows header.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "icon/byte_source.h"

namespace korvex {

// width and height at least 1; 4 * width * height bytes of R, G, B, A, rows top to bottom.
struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;
};

struct IconImageError {
  enum class Kind { OpenFailed, DecodeFailed };
  Kind kind = Kind::DecodeFailed;
  SourceError open_error;  // OpenFailed: why the file could not be opened
  std::string reason;      // DecodeFailed: which check rejected the file, for diagnostics
};

[[nodiscard]] std::expected<RgbaImage, IconImageError> load_icon_image(std::string_view path);

// The same decoding over the bytes of an ICO file already in memory, as the
// tests and the fuzzer feed it. Never OpenFailed.
[[nodiscard]] std::expected<RgbaImage, IconImageError> decode_icon_image(
    std::span<const std::uint8_t> ico_bytes);

}  // namespace korvex
