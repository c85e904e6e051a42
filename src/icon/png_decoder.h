// PNG payloads of an icon entry: our own chunk reading, CRC checks, filtering,
// interlacing and expansion; zlib only inflates.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "icon/byte_reader.h"
#include "icon/decode_result.h"
#include "icon/icon_image.h"

namespace korvex {

// The first 8 bytes of every PNG stream; an icon entry that starts with them is a PNG.
inline constexpr std::array<std::uint8_t, 8> png_signature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// The IHDR chunk's data, on disk big-endian. Five bytes follow the two words,
// so the struct has padding the file does not.
struct PngImageHeader {
  std::uint32_t width;
  std::uint32_t height;
  std::uint8_t bit_depth;
  std::uint8_t colour_type;
  std::uint8_t compression;
  std::uint8_t filter;
  std::uint8_t interlace;
};
constexpr std::size_t png_image_header_size = 13;
static_assert(offsetof(PngImageHeader, interlace) + 1 == png_image_header_size);

enum PngColourType : std::uint8_t {
  png_greyscale = 0,
  png_truecolour = 2,
  png_indexed = 3,
  png_greyscale_alpha = 4,
  png_truecolour_alpha = 6,
};

// Reads the signature and the IHDR chunk; the reader stands at the payload's start.
[[nodiscard]] Decoded<PngImageHeader> read_png_header(ByteReader& reader);

// Reads the rest of the stream up to IEND and returns 8-bit RGBA, or fails
// for every picture that does not expand to 8-bit RGBA.
[[nodiscard]] Decoded<RgbaImage> decode_png(ByteReader& reader, const PngImageHeader& header);

}  // namespace korvex
