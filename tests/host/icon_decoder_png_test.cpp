// PNG payloads: the accept/reject rule, expansion, filters and interlacing,
// and the chunk and stream checks. Fixtures are written here, without libpng.
#include <gtest/gtest.h>

#include "icon/icon_image.h"
#include "icon_decoder_fixtures.h"

namespace korvex {
namespace {

using test::Bytes;
using test::png_chunk;
using test::reason_of;

// Puts the signature in front of the chunks and joins them exactly as given. It adds no IHDR or
// IEND and checks no order, so a rejection case can leave out, repeat or misplace a chunk just by
// listing it that way.
Bytes png_of(const std::vector<Bytes>& chunks) {
  Bytes b = test::png_signature_bytes;
  for (const Bytes& c : chunks) test::append(b, c);
  return b;
}

// Wraps the PNG in an icon file, because the decoder is reached through its ICO entry point. The
// width and height go to the wrapper, not to the PNG, and default to the 2x2 of most fixtures. A
// fixture of another size must pass its own, or the decoder answers that the payload dimensions
// differ from the entry's.
std::expected<RgbaImage, IconImageError> decode_png(const Bytes& png, std::uint32_t w = 2,
                                                    std::uint32_t h = 2) {
  return decode_icon_image(test::ico_of_png(png, w, h));
}

// Samples per pixel. Palette pixels fall to the default, since they store one index and not three
// colours.
unsigned channels(std::uint8_t colour_type) {
  switch (colour_type) {
    case 2: return 3;
    case 4: return 2;
    case 6: return 4;
    default: return 1;
  }
}

// Zero samples, filter 0.
Bytes blank_scanlines(std::uint32_t w, std::uint32_t h, std::uint8_t colour, std::uint8_t depth) {
  // Rows are padded to whole bytes: two 2-bit palette pixels give (2 * 1 * 2 + 7) / 8 = 1 byte,
  // two RGBA8 pixels give 8. The filter byte comes on top, so a 2x2 RGBA8 picture takes 2 * 9 = 18
  // bytes.
  const std::size_t row = (std::size_t{w} * channels(colour) * depth + 7) / 8;
  return Bytes(h * (row + 1), 0);
}

// Entry i is the colour (i, 2i, 200), so a decoded pixel tells which index it came from. The entry
// count is not limited here: 257 entries are written as 771 bytes, which one rejection case relies
// on.
Bytes chunk_plte(std::size_t entries) {
  Bytes rgb;
  for (std::size_t i = 0; i < entries; ++i) {
    rgb.insert(rgb.end(), {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(2 * i), 200});
  }
  return png_chunk("PLTE", rgb);
}

// Success and failure go through the same comparison, as reason_of gives "decoded" for a picture
// and the error's reason otherwise.
TEST(IconPng, AcceptsExactlyWhatExpandsToEightBitRgba) {
  struct Case {
    std::uint8_t colour, depth;
    std::vector<Bytes> before_data;
    const char* reason;
  };
  // Three two-byte samples, high byte first, making the key colour (1, 2, 3). The blank pixels are
  // (0, 0, 0) and never match it, so acceptance follows from the chunk being there and not from a
  // transparent pixel being found.
  const Bytes trns_rgb = png_chunk("tRNS", {0, 1, 0, 2, 0, 3});
  const Bytes trns_grey = png_chunk("tRNS", {0, 1});
  // Two alphas are as many as the smallest palette here can take, so the same chunk serves each
  // depth. Entries beyond them stay opaque.
  const Bytes trns_palette = png_chunk("tRNS", {0, 128});
  // Some rows break two rules, and the expected reason fixes which one is reported. 16-bit
  // greyscale is refused for its depth and not its colour type, and a palette picture with neither
  // PLTE nor tRNS is refused for the missing PLTE.
  const std::vector<Case> cases = {
      {6, 8, {}, "decoded"},
      {6, 8, {trns_rgb}, "decoded"},  // a stray tRNS is skipped
      {2, 8, {trns_rgb}, "decoded"},
      {2, 8, {}, "truecolour PNG without tRNS"},
      {2, 8, {chunk_plte(4)}, "truecolour PNG without tRNS"},  // a suggested palette is not transparency
      {3, 1, {chunk_plte(2), trns_palette}, "decoded"},
      {3, 2, {chunk_plte(4), trns_palette}, "decoded"},
      {3, 4, {chunk_plte(16), trns_palette}, "decoded"},
      {3, 8, {chunk_plte(256), trns_palette}, "decoded"},
      {3, 8, {chunk_plte(256)}, "palette PNG without tRNS"},
      {3, 8, {}, "palette PNG without PLTE"},
      {0, 1, {}, "greyscale PNG"},
      {0, 2, {}, "greyscale PNG"},
      {0, 4, {}, "greyscale PNG"},
      {0, 8, {}, "greyscale PNG"},
      {0, 8, {trns_grey}, "greyscale PNG"},
      {4, 8, {}, "greyscale PNG"},
      {0, 16, {}, "16-bit PNG"},
      {4, 16, {}, "16-bit PNG"},
      {2, 16, {trns_rgb}, "16-bit PNG"},
      {6, 16, {}, "16-bit PNG"},
  };
  for (const Case& c : cases) {
    const Bytes png = test::make_png(test::ihdr_data(2, 2, c.depth, c.colour), c.before_data,
                                     blank_scanlines(2, 2, c.colour, c.depth));
    // The casts make the message show numbers, since a std::uint8_t is streamed as a character.
    EXPECT_EQ(reason_of(decode_png(png)), c.reason)
        << "colour type " << int(c.colour) << ", depth " << int(c.depth);
  }
}

TEST(IconPng, ExpandsTruecolourKeysAndPalettes) {
  // Truecolour: the key colour becomes transparent, nothing else.
  const Bytes rgb = test::make_png(test::ihdr_data(3, 1, 8, 2), {png_chunk("tRNS", {0, 1, 0, 2, 0, 3})},
                                   {0, 1, 2, 3, 1, 2, 4, 9, 8, 7});
  // The first pixel equals the key and gets alpha 0 but keeps its colour. The second, (1, 2, 4),
  // differs in one sample alone and stays opaque, so all three samples must match.
  const auto keyed = decode_png(rgb, 3, 1);
  ASSERT_TRUE(keyed) << reason_of(keyed);
  EXPECT_EQ(keyed->pixels, (Bytes{1, 2, 3, 0, 1, 2, 4, 255, 9, 8, 7, 255}));

  // Palette at 2 bits: tRNS shorter than the palette, and an index past the palette.
  const Bytes palette =
      test::make_png(test::ihdr_data(5, 1, 2, 3),
                     {png_chunk("PLTE", {10, 11, 12, 20, 21, 22, 30, 31, 32}), png_chunk("tRNS", {0x40})},
                     {0, 0b00'01'10'11, 0b01'000000});
  // The first data byte holds the indices 0, 1, 2 and 3 from the high bits down. The second holds
  // index 1 and six bits of padding. Index 0 takes alpha 0x40, indices 1 and 2 have no tRNS entry
  // and are opaque, and index 3, past the three colours, becomes opaque black.
  const auto indexed = decode_png(palette, 5, 1);
  ASSERT_TRUE(indexed) << reason_of(indexed);
  EXPECT_EQ(indexed->pixels,
            (Bytes{10, 11, 12, 0x40, 20, 21, 22, 255, 30, 31, 32, 255, 0, 0, 0, 255, 20, 21, 22, 255}));
}

// The encoder side of the five filters, for fixtures.
Bytes filter_row(std::uint8_t type, const Bytes& row, const Bytes& prior, std::size_t bpp) {
  Bytes out{type};
  for (std::size_t i = 0; i < row.size(); ++i) {
    // The bytes to the left, above, and above left, taken from the unfiltered rows. Bytes of the
    // first pixel have no left neighbour and use 0 for it. The prior row must be at least as long
    // as this one.
    const int a = i >= bpp ? row[i - bpp] : 0, b = prior[i], c = i >= bpp ? prior[i - bpp] : 0;
    int predicted = 0;
    switch (type) {
      case 1: predicted = a; break;
      case 2: predicted = b; break;
      // The sum is made in int and must not wrap at 8 bits: 200 and 100 predict 150, where a
      // wrapped sum would give 22.
      case 3: predicted = (a + b) / 2; break;
      case 4: {
        // Ties go to the left byte, then the one above, then the one above left, and the decoder
        // must break them alike. With a = 14, b = 8 and c = 10, p is 12 and the distances are 2, 4
        // and 2, so 14 is chosen and not 10.
        const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
        predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
        break;
      }
      default: break;
    }
    // The difference is kept modulo 256: a byte of 5 predicted as 10 is stored as 251, and adding
    // 10 back modulo 256 gives 5 again.
    out.push_back(static_cast<std::uint8_t>(row[i] - predicted));
  }
  return out;
}

// Rows of one pass, each row filtered with the next of the five types.
Bytes filtered(const std::vector<Bytes>& rows, std::size_t bpp, unsigned& next_type) {
  Bytes out;
  // The row above the first one counts as zeros. All rows of a pass have the same length, so the
  // first row gives the size.
  Bytes prior(rows.empty() ? 0 : rows[0].size(), 0);
  for (const Bytes& row : rows) {
    // The counter belongs to the caller and runs on from pass to pass. If it restarted, passes of
    // one row would all be written with filter 0.
    test::append(out, filter_row(static_cast<std::uint8_t>(next_type++ % 5), row, prior, bpp));
    // The next row is predicted from the unfiltered bytes, which are what the decoder has once it
    // has reconstructed this row.
    prior = row;
  }
  return out;
}

// RGBA8 scanlines, interlaced with Adam7 when asked.
Bytes rgba_scanlines(const Bytes& rgba, std::uint32_t w, std::uint32_t h, bool interlaced) {
  // Where a pass starts and how far it steps, in pixels of the whole picture.
  struct Grid {
    std::uint32_t x0, y0, dx, dy;
  };
  // The seven Adam7 passes in stream order. A picture without interlacing is treated as one pass
  // that visits every pixel.
  const std::vector<Grid> grids =
      interlaced ? std::vector<Grid>{{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                     {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}}
                 : std::vector<Grid>{{0, 0, 1, 1}};
  Bytes out;
  unsigned type = 0;
  for (const Grid& g : grids) {
    std::vector<Bytes> rows;
    for (std::uint32_t y = g.y0; y < h; y += g.dy) {
      Bytes row;
      for (std::uint32_t x = g.x0; x < w; x += g.dx) {
        row.insert(row.end(), rgba.begin() + (y * w + x) * 4, rgba.begin() + (y * w + x) * 4 + 4);
      }
      // A pass that starts right of the picture has no rows, not even filter bytes. At 2x3 the
      // second, third and fourth passes are empty and the others give 1, 1, 2 and 1 rows, which
      // take the filter types 0 to 4 in turn.
      if (!row.empty()) rows.push_back(row);
    }
    // Passes are filtered one by one, so that the first row of each is predicted from zeros and
    // not from the last row of the pass before, which may have another length.
    test::append(out, filtered(rows, 4, type));
  }
  return out;
}

TEST(IconPng, ReconstructsEveryFilterWithAndWithoutInterlacing) {
  // Small and narrow sizes leave some Adam7 passes empty, and 1x1 has just the first. 8x8 fills
  // all seven, and the larger sizes end in partly filled 8x8 blocks.
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes = {{1, 1}, {2, 3},  {3, 3},  {8, 8},
                                                                      {9, 7}, {17, 1}, {1, 17}, {33, 12}};
  for (const auto& [w, h] : sizes) {
    const Bytes rgba = test::pseudo_random_bytes(std::size_t{w} * h * 4, w * 31 + h);
    for (const bool interlaced : {false, true}) {
      const Bytes png = test::make_png(test::ihdr_data(w, h, 8, 6, interlaced ? 1 : 0), {},
                                       rgba_scanlines(rgba, w, h, interlaced));
      const auto image = decode_png(png, w, h);
      // This must stop the test, because the next check reads the pixels of a picture that would
      // not exist.
      ASSERT_TRUE(image) << w << "x" << h << ": " << reason_of(image);
      EXPECT_EQ(image->pixels, rgba) << w << "x" << h << (interlaced ? " interlaced" : "");
    }
  }
}

TEST(IconPng, PaletteFiltersPredictFromTheNeighbouringByte) {
  // 8-bit palette rows: filters work on bytes, one byte a pixel.
  std::vector<Bytes> rows = {
      {0, 1, 2, 3, 3}, {3, 2, 1, 0, 1}, {1, 1, 2, 2, 0}, {2, 0, 3, 1, 2}, {0, 3, 0, 3, 0}};
  unsigned type = 0;
  const Bytes png =
      test::make_png(test::ihdr_data(5, 5, 8, 3), {chunk_plte(4), png_chunk("tRNS", {0, 50, 100, 150})},
                     filtered(rows, 1, type));
  const auto image = decode_png(png, 5, 5);
  ASSERT_TRUE(image) << reason_of(image);
  for (std::size_t y = 0; y < 5; ++y) {
    for (std::size_t x = 0; x < 5; ++x) {
      // The expected pixel is worked out from the index: index 3 must give (3, 6, 200) with alpha
      // 150.
      const std::uint8_t index = rows[y][x];
      const std::uint8_t* px = image->pixels.data() + (y * 5 + x) * 4;
      EXPECT_EQ(px[0], index);
      EXPECT_EQ(px[1], 2 * index);
      EXPECT_EQ(px[2], 200);
      EXPECT_EQ(px[3], 50 * index);
    }
  }
}

// Builds the parts of a well-formed 2x2 picture once, then spoils them one case at a time. The
// exact reason is compared, so a case cannot pass by being refused for something else.
TEST(IconPng, RejectsBrokenChunksAndStreams) {
  const Bytes ihdr = png_chunk("IHDR", test::ihdr_data(2, 2, 8, 6));
  const Bytes scanlines = blank_scanlines(2, 2, 6, 8);
  const Bytes z = test::zlib_compress(scanlines);
  const Bytes idat = png_chunk("IDAT", z);
  const Bytes iend = png_chunk("IEND", {});
  const Bytes text = png_chunk("tEXt", {'a', 0, 'b'});
  auto with_ihdr = [](Bytes data) { return png_chunk("IHDR", data); };
  // Changes one header byte before the chunk is built, so its CRC fits the changed data and the
  // decoder gets as far as the field itself. Bytes 8 to 12 are depth, colour type, compression,
  // filter and interlace method.
  auto ihdr_byte = [](std::size_t at, std::uint8_t value) {
    Bytes d = test::ihdr_data(2, 2, 8, 6);
    d[at] = value;
    return png_chunk("IHDR", d);
  };
  auto idat_of = [](const Bytes& raw) { return png_chunk("IDAT", test::zlib_compress(raw)); };
  Bytes bad_filter = scanlines;
  // The filter types are 0 to 4, so 5 is the first unknown one.
  bad_filter[0] = 5;
  // Nine bytes are one whole row: the filter byte and two RGBA pixels.
  Bytes short_data(scanlines.begin(), scanlines.end() - 9);
  Bytes long_data = scanlines;
  long_data.push_back(0);
  // A zlib stream ends in a four-byte Adler-32 checksum. Without it the pixels are complete but
  // the stream is not.
  Bytes no_adler(z.begin(), z.end() - 4);
  // These bytes follow the end of the zlib stream and are accepted, while the extra byte in
  // long_data is inside the compressed data and makes the picture too long.
  Bytes trailing = z;
  trailing.insert(trailing.end(), {1, 2, 3});
  // The length is 0x80000000, one above the limit. No data follows, so the limit has to be tested
  // before the length is held against the file's end.
  Bytes huge_length = {0x80, 0, 0, 0, 't', 'E', 'X', 't'};
  // Claims 0x1000 = 4096 bytes of data with four bytes left in the file.
  Bytes past_end = {0, 0, 0x10, 0, 't', 'E', 'X', 't', 0, 0, 0, 0};
  const Bytes rgb_ihdr = png_chunk("IHDR", test::ihdr_data(2, 2, 8, 2));
  const Bytes rgb_idat = idat_of(blank_scanlines(2, 2, 2, 8));
  const Bytes rgb_trns = png_chunk("tRNS", {0, 0, 0, 0, 0, 0});
  // A depth of 2 bits allows four colours, so the case with five entries is the first size too
  // long.
  const Bytes pal_ihdr = png_chunk("IHDR", test::ihdr_data(2, 2, 2, 3));
  const Bytes pal_idat = idat_of(blank_scanlines(2, 2, 3, 2));
  const Bytes grey_ihdr = png_chunk("IHDR", test::ihdr_data(2, 2, 8, 0));

  struct Case {
    const char* what;
    std::vector<Bytes> chunks;
    const char* reason;
  };
  // The palette cases have no valid tRNS and would be refused for that as well. Their expected
  // reasons therefore also require that chunk faults are reported ahead of the missing
  // transparency.
  const std::vector<Case> cases = {
      {"well formed", {ihdr, idat, iend}, "decoded"},
      {"an ancillary chunk on either side", {ihdr, text, idat, text, iend}, "decoded"},
      {"an unknown ancillary chunk", {ihdr, png_chunk("abCD", {1, 2}), idat, iend}, "decoded"},
      {"image data split over two IDATs",
       {ihdr, png_chunk("IDAT", Bytes(z.begin(), z.begin() + 5)),
        png_chunk("IDAT", Bytes(z.begin() + 5, z.end())), iend},
       "decoded"},
      {"bytes after the compressed stream", {ihdr, png_chunk("IDAT", trailing), iend}, "decoded"},
      {"IHDR CRC", {png_chunk("IHDR", test::ihdr_data(2, 2, 8, 6), 1), idat, iend}, "PNG chunk CRC mismatch"},
      {"IDAT CRC", {ihdr, png_chunk("IDAT", z, 0), iend}, "PNG chunk CRC mismatch"},
      {"ancillary CRC", {ihdr, png_chunk("tEXt", {'a', 0, 'b'}, 7), idat, iend}, "PNG chunk CRC mismatch"},
      {"IEND CRC", {ihdr, idat, png_chunk("IEND", {}, 0)}, "PNG chunk CRC mismatch"},
      {"first chunk not IHDR", {text, ihdr, idat, iend}, "first PNG chunk not IHDR"},
      {"IHDR of 12 bytes", {with_ihdr(Bytes(12, 0)), idat, iend}, "IHDR length not 13"},
      {"width 0", {with_ihdr(test::ihdr_data(0, 2, 8, 6)), idat, iend}, "PNG width or height out of range"},
      {"height 2^31",
       {with_ihdr(test::ihdr_data(2, 0x80000000, 8, 6)), idat, iend},
       "PNG width or height out of range"},
      {"bit depth 3", {ihdr_byte(8, 3), idat, iend}, "invalid PNG colour type or bit depth"},
      {"palette at 16 bits",
       {with_ihdr(test::ihdr_data(2, 2, 16, 3)), idat, iend},
       "invalid PNG colour type or bit depth"},
      {"colour type 5", {ihdr_byte(9, 5), idat, iend}, "invalid PNG colour type or bit depth"},
      {"compression method 1", {ihdr_byte(10, 1), idat, iend}, "unknown PNG compression method"},
      {"filter method 1", {ihdr_byte(11, 1), idat, iend}, "unknown PNG filter method"},
      {"interlace method 2", {ihdr_byte(12, 2), idat, iend}, "unknown PNG interlace method"},
      {"unknown critical chunk before the data",
       {ihdr, png_chunk("ABCD", {}), idat, iend},
       "unknown critical PNG chunk"},
      {"unknown critical chunk after the data",
       {ihdr, idat, png_chunk("ABCD", {}), iend},
       "unknown critical PNG chunk"},
      {"a digit in a chunk type", {ihdr, png_chunk("ab1d", {}), idat, iend}, "invalid PNG chunk type"},
      {"chunk length 2^31", {ihdr, huge_length}, "PNG chunk length above 2^31-1"},
      {"chunk longer than the file", {ihdr, past_end}, "PNG chunk runs past end of file"},
      {"no IEND", {ihdr, idat}, "PNG stream ends before IEND"},
      {"IEND with data", {ihdr, idat, png_chunk("IEND", {0})}, "IEND chunk not empty"},
      {"IEND before any data", {ihdr, iend}, "PNG has no image data"},
      {"second IHDR", {ihdr, ihdr, idat, iend}, "second IHDR chunk"},
      {"IDATs apart",
       {ihdr, png_chunk("IDAT", Bytes(z.begin(), z.begin() + 5)), text,
        png_chunk("IDAT", Bytes(z.begin() + 5, z.end())), iend},
       "IDAT chunks not consecutive"},
      {"PLTE after the data", {ihdr, idat, chunk_plte(2), iend}, "IHDR or PLTE after image data"},
      {"unknown filter type", {ihdr, idat_of(bad_filter), iend}, "unknown PNG filter type"},
      {"not a zlib stream",
       {ihdr, png_chunk("IDAT", {1, 2, 3, 4, 5, 6}), iend},
       "corrupt compressed image data"},
      {"one row short", {ihdr, idat_of(short_data), iend}, "image data shorter than the picture"},
      {"one byte too many", {ihdr, idat_of(long_data), iend}, "image data longer than the picture"},
      {"no zlib trailer", {ihdr, png_chunk("IDAT", no_adler), iend}, "compressed image data not terminated"},
      {"second PLTE", {pal_ihdr, chunk_plte(2), chunk_plte(2), pal_idat, iend}, "second PLTE chunk"},
      {"PLTE after tRNS", {rgb_ihdr, rgb_trns, chunk_plte(2), rgb_idat, iend}, "PLTE after tRNS"},
      {"PLTE of 4 bytes", {pal_ihdr, png_chunk("PLTE", {1, 2, 3, 4}), pal_idat, iend}, "PLTE length invalid"},
      {"empty PLTE", {pal_ihdr, png_chunk("PLTE", {}), pal_idat, iend}, "PLTE length invalid"},
      {"PLTE of 257 entries", {rgb_ihdr, chunk_plte(257), rgb_trns, rgb_idat, iend}, "PLTE length invalid"},
      {"5 entries at 2 bits",
       {pal_ihdr, chunk_plte(5), pal_idat, iend},
       "PLTE longer than the bit depth allows"},
      {"PLTE in greyscale", {grey_ihdr, chunk_plte(2), iend}, "PLTE in a greyscale PNG"},
      {"tRNS before PLTE",
       {pal_ihdr, png_chunk("tRNS", {1}), chunk_plte(2), pal_idat, iend},
       "tRNS before PLTE"},
      {"tRNS longer than PLTE",
       {pal_ihdr, chunk_plte(2), png_chunk("tRNS", {1, 2, 3}), pal_idat, iend},
       "tRNS longer than the palette"},
      {"truecolour tRNS of 5 bytes",
       {rgb_ihdr, png_chunk("tRNS", {0, 0, 0, 0, 0}), rgb_idat, iend},
       "tRNS length invalid"},
      {"second tRNS", {rgb_ihdr, rgb_trns, rgb_trns, rgb_idat, iend}, "second tRNS chunk"},
  };
  for (const Case& c : cases) EXPECT_EQ(reason_of(decode_png(png_of(c.chunks))), c.reason) << c.what;
}

TEST(IconPng, EntrySizeAndDimensionsAgainstTheDirectory) {
  const Bytes png = test::rgba_png(2, 2, Bytes(16, 1));
  // The last field replaces the payload size written in the entry. A size of 8 is accepted
  // although the PNG is longer, so the chunks are not bounded by it, and 7 is refused.
  EXPECT_EQ(reason_of(decode_icon_image(test::make_ico({{2, 2, 1, 32, png, 8}}))),
            "decoded");  // runs past its size
  EXPECT_EQ(reason_of(decode_icon_image(test::make_ico({{2, 2, 1, 32, png, 7}}))), "PNG entry size below 8");
  EXPECT_EQ(reason_of(decode_icon_image(test::make_ico({{2, 3, 1, 32, png}}))),
            "payload dimensions differ from the entry's");
  const Bytes large = test::rgba_png(256, 256, Bytes(256 * 256 * 4, 1));
  EXPECT_EQ(reason_of(decode_icon_image(test::make_ico({{128, 128, 1, 32, large}}))),
            "payload dimensions differ from the entry's");
  // A directory entry has one byte for each dimension and writes 256 as 0, so this entry agrees
  // with the large picture.
  EXPECT_EQ(reason_of(decode_icon_image(test::make_ico({{0, 0, 1, 32, large}}))), "decoded");
}

}  // namespace
}  // namespace korvex
