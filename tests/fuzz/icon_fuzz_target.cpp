// The icon decoder under the fuzzer. Each input is decoded three ways:
//   1. as it is, an ICO file;
//   2. with the CRC of every PNG chunk recomputed, so mutations inside chunks
//      reach the chunk logic instead of stopping at the CRC check;
//   3. as the recipe of a PNG icon: a few bytes choose the colour type, depth,
//      size, interlacing, palette and tRNS, the rest are scanlines that this
//      harness compresses, so filters, passes and expansion see every byte.
// A decoded picture must be self-consistent; anything else is a finding.
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "icon/icon_image.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A refusal must be a DecodeFailed with a non-empty reason, because these inputs come from memory
// and no file is opened. Every breach ends in abort, which the fuzzer and the replay program both
// see as a crash.
void check(const std::expected<korvex::RgbaImage, korvex::IconImageError>& result) {
  if (!result) {
    if (result.error().kind != korvex::IconImageError::Kind::DecodeFailed || result.error().reason.empty()) {
      std::abort();
    }
    return;
  }
  const korvex::RgbaImage& image = *result;
  if (image.width == 0 || image.height == 0) std::abort();
  // The cast widens the product before it is multiplied. In 32 bits a 65536 x 65536 picture would
  // give 0 and match an empty pixel buffer.
  if (image.pixels.size() != std::size_t{image.width} * image.height * 4) std::abort();
}

std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
void put_be32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}
// The pointer is taken after the resize, since growing the vector may move its storage.
void append_be32(Bytes& b, std::uint32_t v) {
  b.resize(b.size() + 4);
  put_be32(b.data() + b.size() - 4, v);
}
void append_le(Bytes& b, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

constexpr std::array<std::uint8_t, 8> signature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Recomputes the CRC of each chunk after every PNG signature in the input.
Bytes with_png_crcs_fixed(std::span<const std::uint8_t> input) {
  Bytes b(input.begin(), input.end());
  auto at = std::search(b.begin(), b.end(), signature.begin(), signature.end());
  while (at != b.end()) {
    std::size_t pos = static_cast<std::size_t>(at - b.begin()) + signature.size();
    // A chunk needs at least 12 bytes: 4 of length, 4 of type and 4 of CRC. This condition also
    // keeps the subtraction in the next check from wrapping below zero.
    while (pos + 12 <= b.size()) {
      const std::uint32_t length = be32(&b[pos]);
      // The length comes from the input, so it is compared with the room left. With 40 bytes and
      // pos 8, a length up to 20 is accepted; a longer one ends the walk for this signature.
      if (length > b.size() - pos - 12) break;
      const uLong crc = crc32(crc32(0, nullptr, 0), &b[pos + 4], static_cast<uInt>(length + 4));
      put_be32(&b[pos + 8 + length], static_cast<std::uint32_t>(crc));
      pos += 12 + std::size_t{length};
    }
    // The search resumes one byte after the last signature, so one lying inside chunk data is
    // found too. The buffer never changes size in this loop, which keeps the iterator valid.
    at = std::search(at + 1, b.end(), signature.begin(), signature.end());
  }
  return b;
}

// The type must point to at least four characters. The CRC starts at offset 4 because PNG leaves
// the length field out of it; empty data gives a 12-byte chunk, as for IEND.
Bytes chunk(const char* type, const Bytes& data) {
  Bytes b;
  append_be32(b, static_cast<std::uint32_t>(data.size()));
  b.insert(b.end(), type, type + 4);
  b.insert(b.end(), data.begin(), data.end());
  append_be32(b, static_cast<std::uint32_t>(
                     crc32(crc32(0, nullptr, 0), b.data() + 4, static_cast<uInt>(data.size() + 4))));
  return b;
}

// Width and height run from 1 to 64, palette_entries from 1 to 256 and transparency_length from 0
// to 255. With exact_size the scanlines are cut or padded to what the header promises.
struct Recipe {
  std::uint8_t colour_type, depth;
  std::uint32_t width, height;
  bool interlaced, with_palette, with_transparency, exact_size;
  std::size_t palette_entries, transparency_length;
};

// Valid forms mostly, and now and then one the decoder must refuse.
Recipe read_recipe(std::span<const std::uint8_t> in) {
  // The last value in each table, colour type 1 and depth 3, does not exist in PNG. One byte picks
  // both: 27 gives 27 % 6 = 3, colour type 4, and 27 / 8 = 3, depth 8.
  static constexpr std::array<std::uint8_t, 6> colour_types{0, 2, 3, 4, 6, 1};
  static constexpr std::array<std::uint8_t, 6> depths{1, 2, 4, 8, 16, 3};
  Recipe r{};
  r.colour_type = colour_types[in[0] % colour_types.size()];
  r.depth = depths[(in[0] / 8) % depths.size()];
  // With the top bit clear, the depth is moved to one the colour type allows: byte 1 picks colour
  // type 2 with depth 1, which becomes 8. With the bit set, the mismatch stays for the decoder to
  // refuse.
  if ((in[0] & 0x80) == 0) {
    if (r.colour_type == 2 || r.colour_type == 4 || r.colour_type == 6) r.depth = r.depth == 16 ? 16 : 8;
    if (r.colour_type == 3 && r.depth > 8) r.depth = 8;
  }
  r.width = 1u + in[1] % 64;
  r.height = 1u + in[2] % 64;
  r.interlaced = (in[3] & 1) != 0;
  r.with_palette = (in[3] & 2) == 0;
  r.with_transparency = (in[3] & 4) == 0;
  r.exact_size = (in[3] & 8) == 0;
  r.palette_entries = 1u + in[4];
  r.transparency_length = in[5];
  return r;
}

unsigned channels(std::uint8_t colour_type) {
  return colour_type == 2 ? 3 : colour_type == 4 ? 2 : colour_type == 6 ? 4 : 1;
}

// Where the filter bytes sit in the scanlines of the recipe's picture.
std::vector<std::size_t> filter_byte_positions(const Recipe& r, std::size_t& total) {
  struct Grid {
    std::uint32_t x0, y0, dx, dy;
  };
  static constexpr std::array<Grid, 7> adam7{
      {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}}};
  static constexpr std::array<Grid, 1> single{{{0, 0, 1, 1}}};
  const std::span<const Grid> grids =
      r.interlaced ? std::span<const Grid>(adam7) : std::span<const Grid>(single);
  std::vector<std::size_t> positions;
  total = 0;
  for (const Grid& g : grids) {
    // The count of columns in a pass is rounded up, and the comparison stops the unsigned
    // subtraction from wrapping. For the pass starting at column 4 with step 8, width 5 gives 1
    // and width 4 gives 0.
    const std::uint32_t w = r.width > g.x0 ? (r.width - g.x0 + g.dx - 1) / g.dx : 0;
    const std::uint32_t h = r.height > g.y0 ? (r.height - g.y0 + g.dy - 1) / g.dy : 0;
    // An empty pass has no scanlines at all, so it must not add filter bytes either.
    if (w == 0 || h == 0) continue;
    const std::size_t row = (std::size_t{w} * channels(r.colour_type) * r.depth + 7) / 8;
    for (std::uint32_t y = 0; y < h; ++y) {
      // The filter byte comes before the row's data. A 2x2 picture of colour type 2 and depth 8
      // has rows of 6 bytes, so the positions are 0 and 7 and the total is 14.
      positions.push_back(total);
      total += row + 1;
    }
  }
  return positions;
}

Bytes compress(const Bytes& raw) {
  // compressBound gives the worst case, so the output cannot run out of room; compress2 then sets
  // size to the length really written.
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  Bytes out(size);
  if (compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 1) != Z_OK) std::abort();
  out.resize(size);
  return out;
}

// The input must hold at least 8 bytes, or subspan(8) is out of range. Those first bytes also feed
// the palette and tRNS data, which wrap around the whole input.
Bytes icon_from_recipe(std::span<const std::uint8_t> in) {
  const Recipe r = read_recipe(in);
  std::span<const std::uint8_t> rest = in.subspan(8);
  Bytes raw(rest.begin(), rest.end());
  if (r.exact_size) {
    std::size_t total = 0;
    const std::vector<std::size_t> filters = filter_byte_positions(r, total);
    raw.resize(total, 0);
    // PNG has five filter types, 0 to 4, so the remainder makes each filter byte valid: 7 becomes
    // 2. Without exact_size the bytes stay as they came.
    for (std::size_t at : filters) raw[at] = static_cast<std::uint8_t>(raw[at] % 5);
  }
  Bytes ihdr;
  append_be32(ihdr, r.width);
  append_be32(ihdr, r.height);
  ihdr.insert(ihdr.end(), {r.depth, r.colour_type, 0, 0, static_cast<std::uint8_t>(r.interlaced ? 1 : 0)});
  Bytes png(signature.begin(), signature.end());
  const Bytes ihdr_chunk = chunk("IHDR", ihdr);
  png.insert(png.end(), ihdr_chunk.begin(), ihdr_chunk.end());
  if (r.with_palette) {
    Bytes rgb(r.palette_entries * 3);
    for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = in[i % in.size()];
    const Bytes c = chunk("PLTE", rgb);
    png.insert(png.end(), c.begin(), c.end());
  }
  if (r.with_transparency) {
    // Colour type 2 takes three 16-bit samples and type 0 takes one. For the others the length is
    // free and may exceed the palette.
    const std::size_t length = r.colour_type == 2 ? 6 : r.colour_type == 0 ? 2 : r.transparency_length;
    Bytes alpha(length);
    for (std::size_t i = 0; i < length; ++i) alpha[i] = in[(i + 6) % in.size()];
    const Bytes c = chunk("tRNS", alpha);
    png.insert(png.end(), c.begin(), c.end());
  }
  for (const Bytes& c : {chunk("IDAT", compress(raw)), chunk("IEND", {})})
    png.insert(png.end(), c.begin(), c.end());

  Bytes ico;
  append_le(ico, 0, 2);
  append_le(ico, 1, 2);
  append_le(ico, 1, 2);
  ico.insert(ico.end(), {static_cast<std::uint8_t>(r.width), static_cast<std::uint8_t>(r.height), 0, 0});
  append_le(ico, 1, 2);
  append_le(ico, 32, 2);
  append_le(ico, static_cast<std::uint32_t>(png.size()), 4);
  // The PNG starts at 22, right after the 6-byte header and the single 16-byte entry.
  append_le(ico, 22, 4);
  ico.insert(ico.end(), png.begin(), png.end());
  return ico;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  check(korvex::decode_icon_image(input));
  const Bytes fixed = with_png_crcs_fixed(input);
  // When no CRC changed, a second decode would only repeat the first.
  if (!std::equal(fixed.begin(), fixed.end(), input.begin(), input.end()))
    check(korvex::decode_icon_image(fixed));
  if (size >= 8) check(korvex::decode_icon_image(icon_from_recipe(input)));
  return 0;
}
