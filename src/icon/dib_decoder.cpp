/*
 * Turns a DIB payload into an RGBA picture in two calls that share one reader. The header call
 * reads the size field, checks it, parses one of two header layouts into a DibHeader and leaves
 * the reader at the palette. The decode call then takes palette, colour rows and AND mask in file
 * order, so each step depends on the one before consuming exactly its own bytes. Errors travel
 * back as Decoded failures and stop the work at once.
 */
#include "icon/dib_decoder.h"

#include <algorithm>
#include <array>
#include <limits>
#include <vector>

#include "icon/byte_order.h"
#include "icon/checked.h"
#include "icon/dib_pixels.h"

namespace korvex {
namespace {

// Buffer size for the longest header is_info_header_size accepts; adding a longer size there means
// raising this too, or the read into HeaderBytes would leave the array.
constexpr std::size_t largest_header = 124;
using HeaderBytes = std::array<std::uint8_t, largest_header>;
constexpr std::uint32_t max_info_dimension = 65535;

bool is_info_header_size(std::uint32_t size) {
  return size == 40 || size == 52 || size == 56 || size == 108 || size == 124;
}

// The compression and bit-count pairs an icon may use.
bool form_accepted(std::uint32_t compression, std::uint16_t bits) {
  // Bit count 0 is refused in every case, which matters later: unpack_indexed divides 8 by the bit
  // count.
  switch (compression) {
    case 0: return bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
    case 1: return bits == 8;
    case 2: return bits == 4;
    case 3: return bits == 16 || bits == 32;
    default: return false;
  }
}

// Palette forms default to a full palette; the others carry one only when
// colours-used says so (an optional table, skipped over).
Decoded<std::uint64_t> palette_entries(std::uint32_t colours_used, std::uint16_t bits) {
  // Shifted in 64 bits because bits can be 32, where a 32-bit shift would be undefined. With 4
  // bits the full palette is 16: a count of 17 fails, 5 gives 5, and 0 gives 16.
  const std::uint64_t full = std::uint64_t{1} << bits;
  if (colours_used > full) return decode_failure("colours-used count above 2^bit count");
  if (colours_used != 0) return colours_used;
  return bits <= 8 ? full : 0;
}

// The 12-byte layout has no compression, direction or colours-used field, so the DibHeader
// defaults (None, bottom-up) stand and the palette is always full: 16 entries for 4 bits, none for
// 24.
Decoded<DibHeader> parse_core_header(const HeaderBytes& b) {
  const BitmapCoreHeader core{le32<0>(b), le16<4>(b), le16<6>(b), le16<8>(b), le16<10>(b)};
  if (core.planes != 1) return decode_failure("DIB planes not 1");
  if (core.bit_count != 1 && core.bit_count != 4 && core.bit_count != 8 && core.bit_count != 24) {
    return decode_failure("bit count not allowed with a 12-byte DIB header");
  }
  DibHeader h;
  h.header_size = core.size;
  h.width = core.width;
  h.height = core.height;
  h.bit_count = core.bit_count;
  h.palette_entries = core.bit_count <= 8 ? std::uint64_t{1} << core.bit_count : 0;
  // These entries are blue, green, red without a fourth byte, so read_palette must step by 3
  // instead of 4.
  h.palette_entry_size = 3;
  return h;
}

BitmapInfoHeader info_fields(const HeaderBytes& b) {
  return {le32<0>(b),  le32_signed<4>(b),  le32_signed<8>(b),  le16<12>(b), le16<14>(b), le32<16>(b),
          le32<20>(b), le32_signed<24>(b), le32_signed<28>(b), le32<32>(b), le32<36>(b)};
}

// Checks come before the conversions that rely on them: the width is known not to be negative
// before it becomes unsigned, and the compression and bit count are accepted before the enum cast
// and the palette shift.
Decoded<DibHeader> parse_info_header(const HeaderBytes& b) {
  const BitmapInfoHeader info = info_fields(b);
  if (info.width < 0) return decode_failure("negative DIB width");
  if (info.width > static_cast<std::int32_t>(max_info_dimension) ||
      info.height > static_cast<std::int32_t>(max_info_dimension)) {
    return decode_failure("DIB width or height above 65535");
  }
  // The lowest 32-bit value has no positive counterpart, so negating it below would be signed
  // overflow.
  if (info.height == std::numeric_limits<std::int32_t>::min())
    return decode_failure("DIB height out of range");
  if (info.planes != 1) return decode_failure("DIB planes not 1");
  if (!form_accepted(info.compression, info.bit_count)) {
    return decode_failure("unsupported DIB compression and bit count");
  }
  DibHeader h;
  h.header_size = info.size;
  h.width = static_cast<std::uint32_t>(info.width);
  h.top_down = info.height < 0;
  h.height = h.top_down ? static_cast<std::uint32_t>(-info.height) : static_cast<std::uint32_t>(info.height);
  h.bit_count = info.bit_count;
  h.compression = static_cast<DibCompression>(info.compression);
  // RleCanvas counts rows from the bottom only and never looks at top_down.
  if (h.top_down && h.compression != DibCompression::None && h.compression != DibCompression::BitFields) {
    return decode_failure("top-down DIB with run-length compression");
  }
  auto entries = palette_entries(info.colours_used, info.bit_count);
  if (!entries) return std::unexpected(entries.error());
  h.palette_entries = *entries;
  // Longer headers hold the masks at offsets 40 to 51, and alpha at 52 from 56 bytes up. A 52-byte
  // header leaves alpha 0, which the pixel stage takes as no alpha channel, so the pixels are
  // opaque.
  if (info.size >= 52) h.masks = {le32<40>(b), le32<44>(b), le32<48>(b), 0};
  if (info.size >= 56) h.masks.alpha = le32<52>(b);
  return h;
}

// A 40-byte header keeps its three masks after it rather than inside.
Decoded<void> read_trailing_masks(ByteReader& reader, DibHeader& header) {
  if (header.header_size != sizeof(BitmapInfoHeader) || header.compression != DibCompression::BitFields) {
    return {};
  }
  // The reader stands just past the 40 header bytes here; leaving these 12 unread would make the
  // palette start in the masks.
  auto b = reader.read_array<12>("bit-field masks run past end of file");
  if (!b) return std::unexpected(b.error());
  header.masks = {le32<0>(*b), le32<4>(*b), le32<8>(*b), 0};
  return {};
}

// Reads in two steps because the first four bytes say how long the rest is. The buffer starts
// zeroed, so bytes past a short header read as 0.
Decoded<HeaderBytes> read_header_bytes(ByteReader& reader) {
  HeaderBytes bytes{};
  if (auto ok = reader.read(std::span(bytes).first(4), "DIB header truncated"); !ok) {
    return std::unexpected(ok.error());
  }
  const std::uint32_t size = le32<0>(bytes);
  // Must precede the second read: it keeps size - 4 from wrapping and within the array, 8 more
  // bytes for a 12-byte header and 120 for a 124-byte one.
  if (size != sizeof(BitmapCoreHeader) && !is_info_header_size(size)) {
    return decode_failure("unsupported DIB header size");
  }
  if (auto ok = reader.read(std::span(bytes).subspan(4, size - 4), "DIB header truncated"); !ok) {
    return std::unexpected(ok.error());
  }
  return bytes;
}

// The stored height counts the colour rows and the mask rows together.
Decoded<DibHeader> finish_dimensions(DibHeader header) {
  // Tests the stored height, before halving: a 32-row picture is stored as 64.
  if (header.width == 0 || header.height == 0) return decode_failure("DIB width or height zero");
  header.height /= 2;
  return header;
}

// Keeps at most 256 entries but consumes all of them, so the reader ends at the pixel data. A
// 24-bit DIB with 300 four-byte entries has 256 read and the other 44, 176 bytes, skipped.
Decoded<void> read_palette(ByteReader& reader, const DibHeader& header, Palette& palette) {
  const std::size_t stored = static_cast<std::size_t>(std::min<std::uint64_t>(header.palette_entries, 256));
  std::array<std::uint8_t, 256 * 4> bytes{};
  const std::size_t entry = header.palette_entry_size;
  if (auto ok = reader.read(std::span(bytes).first(stored * entry), "palette runs past end of file"); !ok) {
    return ok;
  }
  for (std::size_t i = 0; i < stored; ++i) {
    // The file order is blue, green, red; a fourth byte is ignored and the colour made opaque.
    palette[i] = Rgba{bytes[i * entry + 2], bytes[i * entry + 1], bytes[i * entry], 255};
  }
  const auto rest = checked_mul(header.palette_entries - stored, entry);
  if (!rest) return decode_failure("palette runs past end of file");
  return reader.skip(*rest, "palette runs past end of file");
}

// Four bytes per pixel, multiplied with overflow checks and then fitted to size_t, since a wrapped
// product would give a buffer smaller than the rows written to it.
Decoded<RgbaImage> allocate_picture(const DibHeader& header) {
  const auto product = checked_product(header.width, header.height, 4);
  const auto bytes = product ? checked_size(*product) : std::nullopt;
  if (!bytes) return decode_failure("picture too large");
  RgbaImage image{header.width, header.height, {}};
  image.pixels.resize(*bytes);
  return image;
}

}  // namespace

Decoded<DibHeader> read_dib_header(ByteReader& reader) {
  auto bytes = read_header_bytes(reader);
  if (!bytes) return std::unexpected(bytes.error());
  auto header =
      le32<0>(*bytes) == sizeof(BitmapCoreHeader) ? parse_core_header(*bytes) : parse_info_header(*bytes);
  if (!header) return header;
  // Does nothing for a 12-byte header, whose size is not 40.
  if (auto ok = read_trailing_masks(reader, *header); !ok) return std::unexpected(ok.error());
  return finish_dimensions(*header);
}

Decoded<RgbaImage> decode_dib(ByteReader& reader, const DibHeader& header, const IconDirEntry& entry) {
  Palette palette = black_palette();  // indices past the stored entries read as black
  if (auto ok = read_palette(reader, header, palette); !ok) return std::unexpected(ok.error());
  const bool run_length =
      header.compression == DibCompression::Rle8 || header.compression == DibCompression::Rle4;
  // Run-length data has no length to work out in advance, so its reads find the end themselves.
  // For 32 x 32 at 4 bits the stride is 16 and 512 bytes must remain.
  if (!run_length) {
    // Uncompressed rows have a known length: a file too short for them fails before any allocation.
    const auto pixel_bytes = checked_mul(dib_row_stride(header), header.height);
    if (!pixel_bytes || *pixel_bytes > reader.remaining())
      return decode_failure("pixel data runs past end of file");
  }
  auto image = allocate_picture(header);
  if (!image) return image;
  auto pixels = run_length ? decode_rle_pixels(reader, header, palette, *image)
                           : decode_row_pixels(reader, header, palette, *image);
  if (!pixels) return std::unexpected(pixels.error());
  // Has to come last: it takes the reader's position as the end of the colour data, and it
  // overwrites alpha that the pixel stage has set.
  if (auto ok = apply_and_mask(reader, header, entry, *image); !ok) return std::unexpected(ok.error());
  return image;
}

}  // namespace korvex
