// DIB payloads of an icon entry: the bitmap header, palette, pixels and AND mask.
#pragma once

#include <cstdint>

#include "icon/byte_reader.h"
#include "icon/decode_result.h"
#include "icon/ico_reader.h"
#include "icon/icon_image.h"

namespace korvex {

// On disk, little-endian. The 52-, 56-, 108- and 124-byte headers extend the
// 40-byte one; of their extra fields only the bit-field masks matter here.
struct BitmapCoreHeader {
  std::uint32_t size;
  std::uint16_t width;
  std::uint16_t height;
  std::uint16_t planes;
  std::uint16_t bit_count;
};
static_assert(sizeof(BitmapCoreHeader) == 12);

struct BitmapInfoHeader {
  std::uint32_t size;
  std::int32_t width;
  std::int32_t height;  // negative: rows top-down
  std::uint16_t planes;
  std::uint16_t bit_count;
  std::uint32_t compression;
  std::uint32_t image_size;
  std::int32_t x_pixels_per_metre;
  std::int32_t y_pixels_per_metre;
  std::uint32_t colours_used;
  std::uint32_t colours_important;
};
static_assert(sizeof(BitmapInfoHeader) == 40);

struct BitfieldMasks {
  std::uint32_t red;
  std::uint32_t green;
  std::uint32_t blue;
  std::uint32_t alpha;  // only in the 56-, 108- and 124-byte headers
};
static_assert(sizeof(BitfieldMasks) == 16);

enum class DibCompression : std::uint32_t { None = 0, Rle8 = 1, Rle4 = 2, BitFields = 3 };

// The header as the pixel stages need it.
struct DibHeader {
  std::uint32_t header_size = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;  // picture rows: the stored height counts the mask rows too
  bool top_down = false;
  std::uint16_t bit_count = 0;
  DibCompression compression = DibCompression::None;
  std::uint64_t palette_entries = 0;     // stored in the file, not all of them read
  std::uint32_t palette_entry_size = 4;  // 3 after a 12-byte header
  BitfieldMasks masks{};                 // BitFields only
};

// Reads the header (and the masks that follow a 40-byte one); the reader ends
// where the palette starts.
[[nodiscard]] Decoded<DibHeader> read_dib_header(ByteReader& reader);

// Palette, pixels and AND mask; the picture size has been checked against the limit.
[[nodiscard]] Decoded<RgbaImage> decode_dib(ByteReader& reader, const DibHeader& header,
                                            const IconDirEntry& entry);

}  // namespace korvex
