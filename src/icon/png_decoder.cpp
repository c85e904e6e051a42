/*
 * Decodes a PNG stream to 8-bit RGBA in one forward pass over the reader. read_png_header takes
 * the signature and IHDR; decode_png then gathers the palette and tRNS, turns away pictures it
 * does not expand, allocates the pixels and streams the IDAT data through Inflater into PngRows.
 * Chunk headers are read one ahead: a phase stops at the first header that is not its own and
 * hands it to the next phase with the chunk's data still unread. A failed step ends the decode
 * with its reason.
 */
#include "icon/png_decoder.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <vector>

#include "icon/byte_order.h"
#include "icon/checked.h"
#include "icon/png_crc.h"
#include "icon/png_scanlines.h"

namespace korvex {
namespace {

using ChunkType = std::array<std::uint8_t, 4>;

// On disk: a big-endian length, then the type; the data and a CRC of type and data follow.
struct PngChunkHeader {
  std::uint32_t length;
  ChunkType type;
};
// The size is also the number of bytes read_chunk_header takes from the stream, so padding or a
// new field would shift every later read.
static_assert(sizeof(PngChunkHeader) == 8);

// Also the upper bound for width and height in parse_image_header.
constexpr std::uint32_t max_chunk_length = 0x7FFFFFFFu;
constexpr std::string_view stream_ends = "PNG stream ends before IEND";

// The array of 5 is four letters and the closing zero, so a name of another length does not
// compile.
constexpr ChunkType chunk_type(const char (&name)[5]) {
  return {static_cast<std::uint8_t>(name[0]), static_cast<std::uint8_t>(name[1]),
          static_cast<std::uint8_t>(name[2]), static_cast<std::uint8_t>(name[3])};
}
constexpr ChunkType ihdr = chunk_type("IHDR"), plte = chunk_type("PLTE"), idat = chunk_type("IDAT"),
                    iend = chunk_type("IEND"), trns = chunk_type("tRNS");

bool is_letter(std::uint8_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
// A lower-case first letter marks a chunk a decoder may skip.
bool is_critical(const ChunkType& type) {
  // Bit 0x20 separates the cases in ASCII: 'I' is 0x49 and lacks it, 't' is 0x74 and has it. This
  // holds for letters only, which read_chunk_header has made sure of.
  return (type[0] & 0x20) == 0;
}

Decoded<PngChunkHeader> read_chunk_header(ByteReader& reader) {
  auto b = reader.read_array<sizeof(PngChunkHeader)>(stream_ends);
  if (!b) return std::unexpected(b.error());
  const PngChunkHeader chunk{be32<0>(*b), {(*b)[4], (*b)[5], (*b)[6], (*b)[7]}};
  if (chunk.length > max_chunk_length) return decode_failure("PNG chunk length above 2^31-1");
  for (std::uint8_t c : chunk.type) {
    if (!is_letter(c)) return decode_failure("invalid PNG chunk type");
  }
  // The 4 stands for the CRC behind the data: after the header of a 13-byte IHDR, 17 bytes must
  // remain.
  if (std::uint64_t{chunk.length} + 4 > reader.remaining())
    return decode_failure("PNG chunk runs past end of file");
  return chunk;
}

// The reader must stand right behind the chunk's data; on success it stands at the next chunk's
// header.
Decoded<void> check_crc(ByteReader& reader, const Crc32& crc) {
  auto stored = reader.read_array<4>(stream_ends);
  if (!stored) return std::unexpected(stored.error());
  if (be32<0>(*stored) != crc.value()) return decode_failure("PNG chunk CRC mismatch");
  return {};
}

// The data of a short chunk, its CRC checked; `out` has the chunk's length.
Decoded<void> read_chunk_data(ByteReader& reader, const PngChunkHeader& chunk, std::span<std::uint8_t> out) {
  if (auto ok = reader.read(out, stream_ends); !ok) return ok;
  Crc32 crc;
  crc.update(chunk.type);
  crc.update(out);
  return check_crc(reader, crc);
}

// Streams the chunk's data through `consume`, then checks the CRC.
template <typename Consume>
Decoded<void> stream_chunk_data(ByteReader& reader, const PngChunkHeader& chunk, Consume consume) {
  Crc32 crc;
  crc.update(chunk.type);
  // A piece may be shorter than what is left, hence the loop. A chunk of length 0 skips it and
  // still has the CRC of its type checked.
  for (std::uint32_t left = chunk.length; left > 0;) {
    auto piece = reader.read_some(left, stream_ends);
    if (!piece) return std::unexpected(piece.error());
    crc.update(*piece);
    // The piece is used before the CRC is known. A mismatch found later fails the whole decode, so
    // pixels made from damaged data are not returned.
    if (auto ok = consume(*piece); !ok) return ok;
    left -= static_cast<std::uint32_t>(piece->size());
  }
  return check_crc(reader, crc);
}

// Only the content is ignored: a damaged chunk still fails the decode through its CRC.
Decoded<void> skip_chunk(ByteReader& reader, const PngChunkHeader& chunk) {
  return stream_chunk_data(reader, chunk, [](std::span<const std::uint8_t>) { return Decoded<void>{}; });
}

// The pairs the PNG standard allows. Greyscale and 16-bit pictures pass here and are turned away
// in check_expands_to_rgba8, which gives a more exact reason.
bool valid_depth(std::uint8_t colour_type, std::uint8_t depth) {
  switch (colour_type) {
    case png_greyscale: return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case png_indexed: return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case png_truecolour:
    case png_greyscale_alpha:
    case png_truecolour_alpha: return depth == 8 || depth == 16;
    default: return false;
  }
}

Decoded<PngImageHeader> parse_image_header(const std::array<std::uint8_t, png_image_header_size>& b) {
  // The values are positional and must follow the order of the struct's fields: two words at
  // offsets 0 and 4, then the single bytes 8 to 12.
  const PngImageHeader h{be32<0>(b), be32<4>(b), b[8], b[9], b[10], b[11], b[12]};
  if (h.width == 0 || h.height == 0 || h.width > max_chunk_length || h.height > max_chunk_length) {
    return decode_failure("PNG width or height out of range");
  }
  if (!valid_depth(h.colour_type, h.bit_depth)) return decode_failure("invalid PNG colour type or bit depth");
  if (h.compression != 0) return decode_failure("unknown PNG compression method");
  if (h.filter != 0) return decode_failure("unknown PNG filter method");
  if (h.interlace > 1) return decode_failure("unknown PNG interlace method");
  return h;
}

// What the chunks before the image data said about colours.
struct PngAncillary {
  PngColours colours;
  // Stays 0 for a truecolour picture, whose PLTE sets has_palette alone.
  std::size_t palette_size = 0;
  bool has_palette = false;
  bool has_transparency = false;
};

Decoded<void> read_palette_chunk(ByteReader& reader, const PngChunkHeader& chunk,
                                 const PngImageHeader& header, PngAncillary& found) {
  if (found.has_palette) return decode_failure("second PLTE chunk");
  if (found.has_transparency) return decode_failure("PLTE after tRNS");
  if (header.colour_type == png_greyscale || header.colour_type == png_greyscale_alpha) {
    return decode_failure("PLTE in a greyscale PNG");
  }
  // An entry is three bytes, so 768 is the longest valid length and 770 fails twice over.
  if (chunk.length == 0 || chunk.length % 3 != 0 || chunk.length > 256 * 3) {
    return decode_failure("PLTE length invalid");
  }
  const std::size_t entries = chunk.length / 3;
  // At bit depth 4 a pixel can name 16 entries, so a palette of 17 (51 bytes) is refused.
  if (header.colour_type == png_indexed && entries > (std::size_t{1} << header.bit_depth)) {
    return decode_failure("PLTE longer than the bit depth allows");
  }
  std::array<std::uint8_t, 256 * 3> rgb{};
  if (auto ok = read_chunk_data(reader, chunk, std::span(rgb).first(chunk.length)); !ok) return ok;
  // Set for truecolour too, so that a second PLTE fails there as well.
  found.has_palette = true;
  if (header.colour_type != png_indexed) return {};  // a suggested palette for truecolour: unused
  for (std::size_t i = 0; i < entries; ++i)
    found.colours.palette[i] = {rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2], 255};
  found.palette_size = entries;
  return {};
}

Decoded<void> read_indexed_transparency(ByteReader& reader, const PngChunkHeader& chunk,
                                        PngAncillary& found) {
  if (!found.has_palette) return decode_failure("tRNS before PLTE");
  // This bound also keeps the chunk within the 256 bytes of alpha, since a palette has at most 256
  // entries.
  if (chunk.length > found.palette_size) return decode_failure("tRNS longer than the palette");
  std::array<std::uint8_t, 256> alpha{};
  if (auto ok = read_chunk_data(reader, chunk, std::span(alpha).first(chunk.length)); !ok) return ok;
  // A tRNS chunk may be shorter than the palette: with 16 entries and 4 alpha bytes, entries 0 to
  // 3 change and 4 to 15 keep the 255 that read_palette_chunk gave them.
  for (std::size_t i = 0; i < chunk.length; ++i) found.colours.palette[i].a = alpha[i];
  return {};
}

Decoded<void> read_transparency_chunk(ByteReader& reader, const PngChunkHeader& chunk,
                                      const PngImageHeader& header, PngAncillary& found) {
  if (found.has_transparency) return decode_failure("second tRNS chunk");
  // Room for three 16-bit samples. Greyscale fills the first two bytes and leaves the others zero.
  std::array<std::uint8_t, 6> key{};
  switch (header.colour_type) {
    case png_indexed:
      if (auto ok = read_indexed_transparency(reader, chunk, found); !ok) return ok;
      break;
    case png_truecolour:
    case png_greyscale: {
      const std::uint32_t expected = header.colour_type == png_truecolour ? 6 : 2;
      if (chunk.length != expected) return decode_failure("tRNS length invalid");
      if (auto ok = read_chunk_data(reader, chunk, std::span(key).first(expected)); !ok) return ok;
      found.colours.has_key = true;
      found.colours.key = {load_be16(&key[0]), load_be16(&key[2]), load_be16(&key[4])};
      break;
    }
    default:
      // Pictures with an alpha channel have no use for it; skipped as other decoders do.
      return skip_chunk(reader, chunk);
  }
  // From here on a second tRNS or a later PLTE fails, and check_expands_to_rgba8 sees that the
  // picture has transparency.
  found.has_transparency = true;
  return {};
}

// Reads up to the first IDAT chunk and returns its header.
Decoded<PngChunkHeader> read_chunks_before_data(ByteReader& reader, const PngImageHeader& header,
                                                PngAncillary& found) {
  // Every pass consumes at least a chunk header, so the loop ends with the data.
  for (;;) {
    auto chunk = read_chunk_header(reader);
    if (!chunk) return chunk;
    Decoded<void> ok;
    // Returned with its data unread; inflate_image_data starts with this very chunk.
    if (chunk->type == idat) return chunk;
    if (chunk->type == iend) return decode_failure("PNG has no image data");
    if (chunk->type == ihdr) return decode_failure("second IHDR chunk");
    if (chunk->type == plte) {
      ok = read_palette_chunk(reader, *chunk, header, found);
    } else if (chunk->type == trns) {
      ok = read_transparency_chunk(reader, *chunk, header, found);
    } else if (is_critical(chunk->type)) {
      return decode_failure("unknown critical PNG chunk");
    } else {
      ok = skip_chunk(reader, *chunk);
    }
    if (!ok) return std::unexpected(ok.error());
  }
}

// Only pictures that expand to 8-bit RGBA are icons here.
Decoded<void> check_expands_to_rgba8(const PngImageHeader& header, const PngAncillary& found) {
  if (header.bit_depth == 16) return decode_failure("16-bit PNG");
  switch (header.colour_type) {
    // The alpha is in the pixels, so nothing else is needed. The two types below get theirs from
    // tRNS.
    case png_truecolour_alpha: return {};
    case png_truecolour:
      if (!found.has_transparency) return decode_failure("truecolour PNG without tRNS");
      return {};
    case png_indexed:
      if (!found.has_palette) return decode_failure("palette PNG without PLTE");
      if (!found.has_transparency) return decode_failure("palette PNG without tRNS");
      return {};
    // Both greyscale types end here, with or without alpha. PngRows::expand relies on this: its
    // default case takes the picture for an indexed one.
    default: return decode_failure("greyscale PNG");
  }
}

// zlib's inflate, through a small window, into the picture's rows. Output
// beyond the inflated size the layout gives lands in a small spill area and
// fails the decode.
class Inflater {
 public:
  // `total` is the size of all inflated rows, filter bytes included. `rows` is held by reference
  // and must outlive this object. start has to succeed before the first feed, and finish is for
  // after the last.
  Inflater(std::size_t total, PngRows& rows) : rows_(rows), left_(total) {}
  Inflater(const Inflater&) = delete;  // zlib keeps a pointer back to the stream
  Inflater& operator=(const Inflater&) = delete;
  ~Inflater() {
    // Only a stream that inflateInit has set up may be ended.
    if (ready_) inflateEnd(&stream_);
  }

  [[nodiscard]] Decoded<void> start() {
    if (inflateInit(&stream_) != Z_OK) return decode_failure("inflate initialisation failed");
    ready_ = true;
    // No larger than the whole output: a 16 x 16 RGBA picture without interlacing inflates to 16 *
    // 65 = 1,040 bytes, and the window is just that.
    window_.resize(std::min(left_, max_window));
    return {};
  }

  // May be called with pieces of any size. zlib keeps its state in stream_, so the compressed data
  // can be cut anywhere, within an IDAT chunk or between two.
  [[nodiscard]] Decoded<void> feed(std::span<const std::uint8_t> input) {
    stream_.next_in = const_cast<Bytef*>(input.data());  // zlib does not write through it
    stream_.avail_in = static_cast<uInt>(input.size());
    // Each call either consumes input, writes output or fails, so the loop ends.
    while (stream_.avail_in > 0 && !ended_) {
      // With the picture complete, the end marker and checksum of the stream may still be unread.
      // inflate is then given the spill area, so that it has room to go on to the end.
      const std::span<std::uint8_t> out =
          left_ > 0 ? std::span(window_).first(std::min(left_, window_.size())) : std::span(spill_);
      stream_.next_out = out.data();
      stream_.avail_out = static_cast<uInt>(out.size());
      const int result = inflate(&stream_, Z_NO_FLUSH);
      const std::size_t written = out.size() - stream_.avail_out;
      if (left_ == 0 && written > 0) return decode_failure("image data longer than the picture");
      // PngRows copies what it needs, so the next round may overwrite the window.
      rows_.consume(out.first(written));
      // Cannot wrap: `out` is never longer than left_, and the spill case has returned or written
      // nothing.
      left_ -= written;
      if (result == Z_STREAM_END) {
        ended_ = true;  // bytes after the stream's end are ignored, as other decoders do
      } else if (result != Z_OK) {
        return decode_failure("corrupt compressed image data");
      }
    }
    return {};
  }

  // The amount is tested first, so a stream cut short in its pixels is reported as such. The
  // second test catches one that has all the pixels but lacks its end.
  [[nodiscard]] Decoded<void> finish() const {
    if (left_ > 0) return decode_failure("image data shorter than the picture");
    if (!ended_) return decode_failure("compressed image data not terminated");
    return {};
  }

 private:
  // Large enough that zlib's fast path runs, small enough to stay in cache.
  static constexpr std::size_t max_window = 64 * 1024;
  PngRows& rows_;
  std::size_t left_;  // inflated bytes still to come
  z_stream stream_{};
  std::vector<std::uint8_t> window_;
  std::array<std::uint8_t, 16> spill_{};
  bool ready_ = false, ended_ = false;
};

// Feeds the consecutive IDAT chunks to the inflater and returns the header of the chunk after them.
Decoded<PngChunkHeader> inflate_image_data(ByteReader& reader, PngChunkHeader chunk, Inflater& inflater) {
  while (chunk.type == idat) {  // each pass consumes a chunk
    // The same inflater serves every pass, because the IDAT chunks together form one zlib stream.
    auto ok = stream_chunk_data(reader, chunk,
                                [&](std::span<const std::uint8_t> piece) { return inflater.feed(piece); });
    if (!ok) return std::unexpected(ok.error());
    auto next = read_chunk_header(reader);
    if (!next) return next;
    chunk = *next;
  }
  return chunk;
}

Decoded<void> read_chunks_after_data(ByteReader& reader, PngChunkHeader chunk) {
  for (;;) {  // each pass consumes a chunk
    if (chunk.type == iend) {
      if (chunk.length != 0) return decode_failure("IEND chunk not empty");
      // With no data to read, this checks the CRC over the type alone. Whatever follows IEND stays
      // unread.
      return read_chunk_data(reader, chunk, {});
    }
    if (chunk.type == idat) return decode_failure("IDAT chunks not consecutive");
    if (chunk.type == ihdr || chunk.type == plte) return decode_failure("IHDR or PLTE after image data");
    if (is_critical(chunk.type)) return decode_failure("unknown critical PNG chunk");
    // A tRNS chunk this late lands here too and has no effect on the pixels.
    if (auto ok = skip_chunk(reader, chunk); !ok) return ok;
    auto next = read_chunk_header(reader);
    if (!next) return std::unexpected(next.error());
    chunk = *next;
  }
}

// Deflate cannot expand a byte to more than 1,032: a stream too short for the
// picture is known before its memory is allocated.
constexpr std::uint64_t deflate_max_ratio = 1032;

Decoded<RgbaImage> allocate_picture(const PngImageHeader& header, const PngLayout& layout,
                                    const ByteReader& reader) {
  // Counts every byte left in the reader, later chunks included, so the bound is generous. With
  // 100 bytes left it is 103,200; a 256 x 256 RGBA picture without interlacing needs 256 * 1,025 =
  // 262,400 and fails. If the product overflows, the test is passed over.
  const auto reachable = checked_mul(reader.remaining(), deflate_max_ratio);
  if (reachable && layout.total_bytes > *reachable)
    return decode_failure("image data too short for the picture");
  const auto product = checked_product(header.width, header.height, 4);
  const auto size = product ? checked_size(*product) : std::nullopt;
  if (!size) return decode_failure("picture too large");
  return RgbaImage{header.width, header.height, std::vector<std::uint8_t>(*size)};
}

}  // namespace

Decoded<PngImageHeader> read_png_header(ByteReader& reader) {
  auto signature = reader.read_array<png_signature.size()>("payload shorter than 8 bytes");
  if (!signature) return std::unexpected(signature.error());
  if (*signature != png_signature) return decode_failure("PNG signature missing");
  auto chunk = read_chunk_header(reader);
  if (!chunk) return std::unexpected(chunk.error());
  if (chunk->type != ihdr) return decode_failure("first PNG chunk not IHDR");
  // The fixed length lets the data go into an array of that size.
  if (chunk->length != png_image_header_size) return decode_failure("IHDR length not 13");
  std::array<std::uint8_t, png_image_header_size> bytes{};
  if (auto ok = read_chunk_data(reader, *chunk, bytes); !ok) return std::unexpected(ok.error());
  return parse_image_header(bytes);
}

Decoded<RgbaImage> decode_png(ByteReader& reader, const PngImageHeader& header) {
  PngAncillary found;
  auto first_data = read_chunks_before_data(reader, header, found);
  if (!first_data) return std::unexpected(first_data.error());
  // Must follow the chunks before the data, since the answer depends on PLTE and tRNS, and
  // precedes the allocation, so a refused picture costs no pixel memory.
  if (auto ok = check_expands_to_rgba8(header, found); !ok) return std::unexpected(ok.error());
  const auto layout = png_layout(header);
  if (!layout) return decode_failure("picture too large");
  auto image = allocate_picture(header, *layout, reader);
  if (!image) return std::unexpected(image.error());
  // PngRows writes straight into this image, so the image must stay where it is until rows.finish
  // has run.
  PngRows rows(*layout, header, found.colours, *image);
  Inflater inflater(layout->total_bytes, rows);
  if (auto ok = inflater.start(); !ok) return std::unexpected(ok.error());
  auto after_data = inflate_image_data(reader, *first_data, inflater);
  if (!after_data) return std::unexpected(after_data.error());
  // The chunk order is checked before the amount of data: a split IDAT run says more than "too short".
  if (auto ok = read_chunks_after_data(reader, *after_data); !ok) return std::unexpected(ok.error());
  if (auto ok = inflater.finish(); !ok) return std::unexpected(ok.error());
  // PngRows::consume returns nothing, so an unknown filter type comes to light only here.
  if (auto ok = rows.finish(); !ok) return std::unexpected(ok.error());
  return image;
}

}  // namespace korvex
