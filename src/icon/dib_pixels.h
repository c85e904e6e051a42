// The pixel stages of a DIB payload: rows, run-length data and the AND mask.
#pragma once

#include <cstdint>

#include "icon/byte_reader.h"
#include "icon/decode_result.h"
#include "icon/dib_decoder.h"
#include "icon/rgba.h"

namespace korvex {

// Bytes per stored row: whole 32-bit words.
[[nodiscard]] std::uint64_t dib_row_stride(const DibHeader& header);

// Uncompressed rows, flipped to top-down when stored bottom-up.
[[nodiscard]] Decoded<void> decode_row_pixels(ByteReader& reader, const DibHeader& header,
                                              const Palette& palette, RgbaImage& image);

// RLE8 and RLE4, bottom-up. Pixels the data skips over stay opaque black.
[[nodiscard]] Decoded<void> decode_rle_pixels(ByteReader& reader, const DibHeader& header,
                                              const Palette& palette, RgbaImage& image);

// Reads and applies the mask when the entry's size covers it; the reader
// stands just after the pixel data.
[[nodiscard]] Decoded<void> apply_and_mask(ByteReader& reader, const DibHeader& header,
                                           const IconDirEntry& entry, RgbaImage& image);

}  // namespace korvex
