/*
 * Writes the colour data of a DIB into an already allocated top-down RGBA image, then clears alpha
 * where the AND mask says so. Uncompressed rows are read one at a time and unpacked by bit count,
 * while run-length data is a stream of byte pairs that drive a cursor, RleCanvas, over the
 * picture. Both leave the reader just after the colour data, which is where the mask step expects
 * it. The image must already hold width * height * 4 bytes, as the row writers do not check its
 * size.
 */
#include "icon/dib_pixels.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "icon/byte_order.h"
#include "icon/checked.h"

namespace korvex {
namespace {

// One channel of a bit-field pixel, scaled to 8 bits whatever the mask's width.
class ChannelMask {
 public:
  constexpr ChannelMask() = default;
  // An empty mask gets shift 0, because countr_zero would return 32 and shifting by that is
  // undefined. For 0x7C00 the shift is 10 and the maximum 31.
  explicit constexpr ChannelMask(std::uint32_t mask)
      : mask_(mask), shift_(mask == 0 ? 0 : std::countr_zero(mask)), max_(mask >> shift_) {}

  [[nodiscard]] bool empty() const { return mask_ == 0; }
  // Rescales with rounding to nearest: in a 5-bit channel 31 gives 255 and 16 gives (4080 + 15) /
  // 31 = 132. The 64-bit value keeps the product from overflowing with a mask of up to 32 bits. An
  // empty mask gives 0 rather than a division by zero.
  [[nodiscard]] std::uint8_t scale(std::uint32_t pixel) const {
    if (max_ == 0) return 0;
    const std::uint64_t value = (pixel & mask_) >> shift_;  // never above max_
    return static_cast<std::uint8_t>((value * 255 + max_ / 2) / max_);
  }

 private:
  // Keep the three in this order: members are initialised as declared, and max_ is computed from
  // shift_.
  std::uint32_t mask_ = 0;
  int shift_ = 0;
  std::uint64_t max_ = 0;
};

struct BitFieldFormat {
  ChannelMask red, green, blue, alpha;
};

BitFieldFormat bit_field_format(const DibHeader& header) {
  if (header.compression == DibCompression::BitFields) {
    const BitfieldMasks& m = header.masks;
    return {ChannelMask(m.red), ChannelMask(m.green), ChannelMask(m.blue), ChannelMask(m.alpha)};
  }
  // 16 bits uncompressed: 5-5-5, the top bit unused.
  return {ChannelMask(0x7C00), ChannelMask(0x03E0), ChannelMask(0x001F), ChannelMask()};
}

// Needs a bit count that divides 8. At 4 bits, pixel 0 uses shift 4 and pixel 1 shift 0 of the
// same byte; at 1 bit, pixel 9 is in byte 1 with shift 6.
void unpack_indexed(const std::uint8_t* row, std::uint32_t width, unsigned bits, const Palette& palette,
                    std::uint8_t* out) {
  const unsigned per_byte = 8 / bits;
  const unsigned index_mask = (1u << bits) - 1;
  for (std::uint32_t x = 0; x < width; ++x, out += 4) {
    const unsigned shift = 8 - bits * (x % per_byte + 1);  // the leftmost pixel is in the high bits
    store(out, palette[(row[x / per_byte] >> shift) & index_mask]);
  }
}

void unpack_bgr(const std::uint8_t* row, std::uint32_t width, std::uint8_t* out) {
  for (std::uint32_t x = 0; x < width; ++x, row += 3, out += 4) store(out, Rgba{row[2], row[1], row[0], 255});
}

// The fourth byte is taken as alpha unchanged, so a file that stores 0 there yields transparent
// pixels.
void unpack_bgra(const std::uint8_t* row, std::uint32_t width, std::uint8_t* out) {
  for (std::uint32_t x = 0; x < width; ++x, row += 4, out += 4)
    store(out, Rgba{row[2], row[1], row[0], row[3]});
}

void unpack_bit_fields(const std::uint8_t* row, std::uint32_t width, unsigned bytes_per_pixel,
                       const BitFieldFormat& f, std::uint8_t* out) {
  for (std::uint32_t x = 0; x < width; ++x, row += bytes_per_pixel, out += 4) {
    const std::uint32_t pixel = bytes_per_pixel == 2 ? load_le16(row) : load_le32(row);
    // Without an alpha mask the pixel is opaque; scale would return 0 and make it invisible.
    const std::uint8_t alpha = f.alpha.empty() ? 255 : f.alpha.scale(pixel);
    store(out, Rgba{f.red.scale(pixel), f.green.scale(pixel), f.blue.scale(pixel), alpha});
  }
}

void unpack_row(const std::uint8_t* row, const DibHeader& header, const Palette& palette,
                const BitFieldFormat& fields, std::uint8_t* out) {
  switch (header.bit_count) {
    case 24: unpack_bgr(row, header.width, out); return;
    // Serves both 16-bit forms, since bit_field_format supplies 5-5-5 masks when the file has
    // none.
    case 16: unpack_bit_fields(row, header.width, 2, fields, out); return;
    case 32:
      if (header.compression == DibCompression::BitFields) {
        unpack_bit_fields(row, header.width, 4, fields, out);
      } else {
        unpack_bgra(row, header.width, out);
      }
      return;
    // Only 1, 2, 4 and 8 arrive here, because the header parsers refuse other bit counts.
    default: unpack_indexed(row, header.width, header.bit_count, palette, out); return;
  }
}

// Where run-length data writes: x from the left, y from the bottom row.
class RleCanvas {
 public:
  RleCanvas(const DibHeader& header, const Palette& palette, RgbaImage& image)
      : width_(header.width), height_(header.height), palette_(palette), image_(image) {}

  // x_ never exceeds width_, so the subtraction cannot wrap. A run may fill the row exactly, but
  // it does not continue on the next one: after that only an end of line makes room.
  [[nodiscard]] bool fits(unsigned count) const { return y_ < height_ && count <= width_ - x_; }
  // Checks nothing itself, so callers must have had fits() accept the whole count. Row 0 of the
  // data lands in the last image row: with height 32, y_ 0 writes row 31.
  void put_index(unsigned index) {
    const std::size_t row = height_ - 1 - y_;
    store(image_.pixels.data() + (row * width_ + x_) * 4, palette_[index & 0xFF]);
    ++x_;
  }
  // y_ may reach height_, as it does after the last row's end of line. From then on fits() refuses
  // pixels and another end of line fails.
  [[nodiscard]] Decoded<void> end_of_line() {
    if (y_ >= height_) return decode_failure("RLE data past the last row");
    x_ = 0;
    ++y_;
    return {};
  }
  // Both offsets are unsigned, so the cursor only moves right and up. Landing exactly on the edge
  // is allowed and keeps x_ and y_ within the bounds fits() relies on.
  [[nodiscard]] Decoded<void> move(unsigned dx, unsigned dy) {
    if (dx > width_ - x_ || dy > height_ - y_) return decode_failure("RLE delta moves outside the picture");
    x_ += dx;
    y_ += dy;
    return {};
  }

 private:
  std::uint32_t width_, height_;
  std::uint32_t x_ = 0, y_ = 0;
  const Palette& palette_;
  RgbaImage& image_;
};

// RLE4 packs two indices in a byte, the first in the high nibble.
unsigned nth_index(const std::uint8_t* bytes, unsigned i, bool nibbles) {
  if (!nibbles) return bytes[i];
  const std::uint8_t b = bytes[i / 2];
  return i % 2 == 0 ? b >> 4 : b & 0x0F;
}

Decoded<void> rle_run(RleCanvas& canvas, unsigned count, std::uint8_t value, bool nibbles) {
  if (!canvas.fits(count)) return decode_failure("RLE run overflows row");
  // A run has a single value byte, so i % 2 keeps the lookup inside it while alternating the
  // nibbles: 0x3A repeated 3 times gives 3, 10, 3.
  for (unsigned i = 0; i < count; ++i) canvas.put_index(nth_index(&value, nibbles ? i % 2 : 0, nibbles));
  return {};
}

Decoded<void> rle_literal(ByteReader& reader, RleCanvas& canvas, unsigned count, bool nibbles) {
  if (!canvas.fits(count)) return decode_failure("RLE literal overflows row");
  const unsigned bytes = nibbles ? (count + 1) / 2 : count;
  const unsigned padded = bytes + (bytes & 1);  // literals end on a 16-bit boundary
  // Large enough for the longest literal: 255 RLE8 indices, padded to 256 bytes. Five RLE4 indices
  // take 3 bytes, padded to 4; the padding is read too, so that the next pair starts in the right
  // place.
  std::array<std::uint8_t, 256> data{};
  if (auto ok = reader.read(std::span(data).first(padded), "RLE data ends before end of bitmap"); !ok)
    return ok;
  for (unsigned i = 0; i < count; ++i) canvas.put_index(nth_index(data.data(), i, nibbles));
  return {};
}

// Codes are 0 for end of line, 2 for a move and 3 to 255 for a literal of that many pixels. Code
// 1, end of bitmap, is caught by decode_rle_pixels before this call.
Decoded<void> rle_escape(ByteReader& reader, RleCanvas& canvas, std::uint8_t code, bool nibbles) {
  if (code == 0) return canvas.end_of_line();
  if (code == 2) {
    auto delta = reader.read_array<2>("RLE data ends before end of bitmap");
    if (!delta) return std::unexpected(delta.error());
    return canvas.move((*delta)[0], (*delta)[1]);
  }
  return rle_literal(reader, canvas, code, nibbles);
}

Decoded<void> read_and_apply_mask(ByteReader& reader, std::uint64_t row_length, RgbaImage& image) {
  std::vector<std::uint8_t> row(static_cast<std::size_t>(row_length));
  for (std::uint32_t r = 0; r < image.height; ++r) {
    if (auto ok = reader.read(row, "AND mask runs past end of file"); !ok) return ok;
    // Mask rows run bottom-up whatever the order of the colour rows.
    std::uint8_t* out = image.pixels.data() + std::size_t{image.height - 1 - r} * image.width * 4;
    for (std::uint32_t x = 0; x < image.width; ++x) {
      // A set bit makes the pixel transparent; a clear one leaves the alpha from the colour data
      // alone. Pixel 10 is bit 5 of byte 1.
      if ((row[x / 8] >> (7 - x % 8)) & 1) out[std::size_t{x} * 4 + 3] = 0;
    }
  }
  return {};
}

}  // namespace

std::uint64_t dib_row_stride(const DibHeader& header) {
  // Rounds the row's bits up to 32: five 24-bit pixels are 120 bits, so 4 words or 16 bytes.
  return (std::uint64_t{header.width} * header.bit_count + 31) / 32 * 4;
}

Decoded<void> decode_row_pixels(ByteReader& reader, const DibHeader& header, const Palette& palette,
                                RgbaImage& image) {
  std::vector<std::uint8_t> row(static_cast<std::size_t>(dib_row_stride(header)));
  const BitFieldFormat fields = bit_field_format(header);
  const std::size_t out_stride = std::size_t{header.width} * 4;
  for (std::uint32_t r = 0; r < header.height; ++r) {
    // Reads the whole stride, padding included, so the next row starts aligned.
    if (auto ok = reader.read(row, "pixel data runs past end of file"); !ok) return ok;
    const std::uint32_t y = header.top_down ? r : header.height - 1 - r;
    unpack_row(row.data(), header, palette, fields, image.pixels.data() + y * out_stride);
  }
  return {};
}

Decoded<void> decode_rle_pixels(ByteReader& reader, const DibHeader& header, const Palette& palette,
                                RgbaImage& image) {
  // Moves and early line ends leave pixels unwritten, so each one gets its colour and full alpha
  // beforehand.
  for (std::size_t i = 0; i < image.pixels.size(); i += 4) store(image.pixels.data() + i, Rgba{0, 0, 0, 255});
  const bool nibbles = header.compression == DibCompression::Rle4;
  RleCanvas canvas(header, palette, image);
  // Every pass consumes at least two bytes, so the loop ends with the data.
  for (;;) {
    auto pair = reader.read_array<2>("RLE data ends before end of bitmap");
    if (!pair) return std::unexpected(pair.error());
    const auto [count, value] = *pair;
    // The only successful way out; data that stops without this marker is a failure.
    if (count == 0 && value == 1) return {};  // end of bitmap
    auto ok = count > 0 ? rle_run(canvas, count, value, nibbles) : rle_escape(reader, canvas, value, nibbles);
    if (!ok) return ok;
  }
}

// The entry's size decides whether there is a mask. For 48 x 48 a mask row is 8 bytes and the mask
// 384: with pixels ending at 1000, an entry ending at 1384 or later has its mask applied, one
// ending at 1000 has none, and any other end is rejected.
Decoded<void> apply_and_mask(ByteReader& reader, const DibHeader& header, const IconDirEntry& entry,
                             RgbaImage& image) {
  const std::uint64_t image_end = reader.position();
  // Widened first, since two 32-bit fields can add up to more than 32 bits.
  const std::uint64_t data_end = std::uint64_t{entry.offset} + entry.size;
  const std::uint64_t row_length = (std::uint64_t{header.width} + 31) / 32 * 4;
  const auto mask_length = checked_mul(row_length, header.height);
  const auto mask_end = mask_length ? checked_add(image_end, *mask_length) : std::nullopt;
  if (mask_end && data_end >= *mask_end) return read_and_apply_mask(reader, row_length, image);
  if (data_end == image_end) return {};
  return decode_failure(data_end < image_end ? "entry ends inside the pixel data"
                                             : "entry ends inside the AND mask");
}

}  // namespace korvex
