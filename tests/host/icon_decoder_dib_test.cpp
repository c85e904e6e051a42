// DIB payloads: every header size and accepted form once, the rejections, and
// the AND mask rules.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <limits>
#include <string>

#include "icon/byte_reader.h"
#include "icon/byte_source.h"
#include "icon/dib_decoder.h"
#include "icon/icon_image.h"
#include "icon_decoder_fixtures.h"

namespace korvex {
namespace {

using test::Bytes;
using test::DibLayout;
using test::reason_of;

struct Px {
  std::uint8_t r, g, b, a;
};
// The result has the byte order of RgbaImage::pixels, four bytes a pixel with red first, so a
// decoded image can be compared whole with a list of Px.
Bytes flat(const std::vector<Px>& pixels) {
  Bytes b;
  for (const Px& p : pixels) b.insert(b.end(), {p.r, p.g, p.b, p.a});
  return b;
}

// No two channel values among p0 to p3 are equal, so swapped channels or swapped pixels show up in
// a comparison. Where these colours are stored directly below they appear reversed: 30, 20, 10 is
// p0 as blue, green, red.
constexpr Px p0{10, 20, 30, 255}, p1{40, 50, 60, 255}, p2{70, 80, 90, 255}, p3{100, 110, 120, 255};
constexpr Px black{0, 0, 0, 255};

// Palette entries as stored: blue, green, red (and a reserved byte).
Bytes palette(std::vector<Px> colours, std::size_t entry_size, std::size_t entries) {
  Bytes b;
  // Resizing pads the list with zero entries or cuts it to the requested count. With entries 0
  // even a given colour is dropped and the table is empty, which the colours-used test relies on.
  colours.resize(entries, Px{0, 0, 0, 0});
  for (const Px& c : colours) {
    b.insert(b.end(), {c.b, c.g, c.r});
    if (entry_size == 4) b.push_back(0x77);  // reserved: never alpha
  }
  return b;
}

// Pads each row to whole 32-bit words.
Bytes rows(const std::vector<Bytes>& stored_rows) {
  Bytes b;
  for (const Bytes& row : stored_rows) {
    test::append(b, row);
    // The buffer is a multiple of 4 bytes long before each append, so rounding the whole length
    // rounds just the new row. A 6-byte row of two 24-bit pixels becomes 8 bytes, and a 1-byte row
    // becomes 4.
    b.resize((b.size() + 3) / 4 * 4, 0);
  }
  return b;
}

// The stored height counts colour and mask rows together, and its sign gives only the row order,
// so 4 and -4 both mean 2 picture rows. Widening to 64 bits first matters for -2^31, whose
// absolute value does not fit in 32 bits. A stored height of 1 halves to 0.
std::uint32_t picture_height(const DibLayout& s) {
  return static_cast<std::uint32_t>(std::llabs(std::int64_t{s.stored_height}) / 2);
}

// Builds a one-entry icon around the DIB and decodes it. The entry's size is the payload length,
// trailing zeros included, unless size overrides it. Width and height are cut to the directory's
// single bytes, so 65536 is stored as 0; the oversized cases therefore also need the DIB's own
// limits to be checked before its dimensions are compared with the entry's.
std::expected<RgbaImage, IconImageError> decode(const DibLayout& s, std::optional<std::uint32_t> size = {},
                                                std::size_t trailing = 0) {
  Bytes payload = test::make_dib(s);
  payload.resize(payload.size() + trailing, 0);
  return decode_icon_image(
      test::make_ico({{static_cast<std::uint8_t>(s.width), static_cast<std::uint8_t>(picture_height(s)), 1,
                       32, payload, size}}));
}

// Takes h as picture rows and stores twice that, bottom-up. Top-down cases overwrite stored_height
// with a negative value afterwards.
DibLayout layout(std::uint32_t header_size, std::int32_t w, std::int32_t h, std::uint16_t bits,
                 std::uint32_t compression = 0) {
  DibLayout s;
  s.header_size = header_size;
  s.width = w;
  s.stored_height = 2 * h;
  s.bit_count = bits;
  s.compression = compression;
  return s;
}

struct FormCase {
  const char* what;
  DibLayout dib;
  std::vector<Px> expected;  // top row first
};

// None of these cases sets an AND mask, so the entry ends right after the colour data and the
// expected alpha comes from the pixel format alone.
std::vector<FormCase> form_cases() {
  std::vector<FormCase> cases;
  // The layout is copied into the list, and each case starts by assigning a fresh layout to s, so
  // no palette, mask or colour count leaks from one case into the next.
  auto add = [&](const char* what, DibLayout s, std::vector<Px> expected) {
    cases.push_back({what, s, expected});
  };
  DibLayout s;

  // The leftmost pixel is the highest bit. The first stored row, 10, gives p1, p0 and is the
  // bottom one; the second, 01, gives p0, p1 and comes first in the expected list.
  s = layout(12, 2, 2, 1);
  s.palette = palette({p0, p1}, 3, 2);
  s.pixels = rows({{0b1000'0000}, {0b0100'0000}});  // bottom row first
  add("12-byte header, 1-bit palette", s, {p0, p1, p1, p0});

  // The 12-byte header has no colours-used field, so the table must be full length: 16 entries of
  // 3 bytes. The high half of a byte is the left pixel, so 0x21 is p2, p1.
  s = layout(12, 2, 2, 4);
  s.palette = palette({p0, p1, p2}, 3, 16);
  s.pixels = rows({{0x21}, {0x02}});
  add("12-byte header, 4-bit palette", s, {p0, p2, p2, p1});

  s = layout(12, 2, 2, 8);
  s.palette = palette({p0, p1, p2}, 3, 256);
  s.pixels = rows({{1, 2}, {0, 1}});
  add("12-byte header, 8-bit palette", s, {p0, p1, p1, p2});

  s = layout(12, 2, 1, 24);
  s.pixels = rows({{30, 20, 10, 60, 50, 40}});
  add("12-byte header, 24-bit", s, {p0, p1});

  s = layout(40, 2, 2, 1);
  s.palette = palette({p0, p1}, 4, 2);
  s.pixels = rows({{0b1000'0000}, {0b0100'0000}});
  add("1-bit palette", s, {p0, p1, p1, p0});

  // Width 3 leaves one unused pair of bits in the byte. 0b1110'0100 reads as 3, 2, 1 and then a 0
  // that lies past the row and is ignored.
  s = layout(40, 3, 2, 2);
  s.palette = palette({p0, p1, p2, p3}, 4, 4);
  s.pixels = rows({{0b1110'0100}, {0b0001'1000}});
  add("2-bit palette", s, {p0, p1, p2, p3, p2, p1});

  // Only three entries are stored, so the pixels must be found 12 bytes after the header. Index 5
  // in 0x25 points past the table and is expected as opaque black instead of an error.
  s = layout(40, 2, 2, 4);
  s.colours_used = 3;
  s.palette = palette({p0, p1, p2}, 4, 3);
  s.pixels = rows({{0x25}, {0x01}});
  add("4-bit palette of 3 colours, an index past them black", s, {p0, p1, p2, black});

  // With a colour count of 0 the table has all 256 entries. Index 255 hits a zero padding entry
  // whose reserved byte is 0x77, and the expected alpha is still 255.
  s = layout(40, 2, 2, 8);
  s.palette = palette({p0, p1, p2, p3}, 4, 256);
  s.pixels = rows({{3, 255}, {0, 2}});
  add("8-bit palette, full length", s, {p0, p2, p3, {0, 0, 0, 255}});

  // Pixels are little-endian words, and channels are scaled to 8 bits with rounding. 0x0200 is
  // green 16 of 31, 16 * 255 / 31 = 131.6, so 132; 0x0001 is blue 1 of 31, so 8. 0x801F shows the
  // top bit changing nothing.
  s = layout(40, 2, 2, 16);
  s.pixels = rows({{0x00, 0x7C, 0x00, 0x02}, {0x01, 0x00, 0x1F, 0x80}});
  add("16-bit 5-5-5, top bit unused", s,
      {{0, 0, 8, 255}, {0, 0, 255, 255}, {255, 0, 0, 255}, {0, 132, 0, 255}});

  s = layout(40, 2, 2, 16);
  s.colours_used = 300;  // an optional colour table, skipped
  // The filler is non-zero, so a decoder that took the table for pixel data would give visibly
  // wrong colours.
  s.palette = Bytes(300 * 4, 0xEE);
  s.pixels = rows({{0x00, 0x7C, 0x00, 0x7C}, {0x1F, 0x00, 0x1F, 0x00}});
  add("16-bit with a 300-entry table before the pixels", s,
      {{0, 0, 255, 255}, {0, 0, 255, 255}, {255, 0, 0, 255}, {255, 0, 0, 255}});

  s = layout(40, 2, 1, 24);
  s.pixels = rows({{30, 20, 10, 60, 50, 40}});
  add("24-bit", s, {p0, p1});

  s = layout(40, 2, 1, 32);
  s.pixels = rows({{30, 20, 10, 0x80, 60, 50, 40, 0x00}});
  add("32-bit, alpha as stored", s, {{10, 20, 30, 0x80}, {40, 50, 60, 0}});

  s = layout(40, 3, 2, 8, 1);
  s.colours_used = 4;
  s.palette = palette({p0, p1, p2, p3}, 4, 4);
  // The bottom row is a run of two 1s and a run of one 2, then 0, 0 ends the line. The literal
  // holds three indices and a padding byte, because literals are padded to 16 bits.
  s.pixels = {2, 1, 1, 2, 0, 0, /* literal */ 0, 3, 0, 1, 2, 0, /* end */ 0, 1};
  add("RLE8", s, {p0, p1, p2, p1, p1, p2});

  s = layout(40, 4, 2, 4, 2);
  s.colours_used = 3;
  s.palette = palette({p0, p1, p2}, 4, 3);
  // The run of 4 alternates the two halves of 0x12, giving 1, 2, 1, 2. The delta moves one pixel
  // right and none up, which leaves the top-left pixel unwritten. The literal's three indices, 2,
  // 0, 1, fill two bytes and need no padding.
  s.pixels = {4, 0x12, 0, 0, /* delta */ 0, 2, 1, 0, /* literal */ 0, 3, 0x20, 0x10, /* end */ 0, 1};
  add("RLE4, a skipped pixel black", s, {black, p2, p0, p1, p1, p2, p1, p2});

  s = layout(40, 2, 2, 16, 3);
  // make_dib writes the first three masks after a 40-byte header when compression is 3. Green has
  // six bits here, so 0x0400 is 32 of 63, 32 * 255 / 63 = 129.5, which rounds to 130.
  s.masks = {0xF800, 0x07E0, 0x001F, 0};
  s.pixels = rows({{0x00, 0xF8, 0xE0, 0x07}, {0x00, 0x04, 0x01, 0x00}});
  add("bit fields 16 (5-6-5), masks after a 40-byte header", s,
      {{0, 130, 0, 255}, {0, 0, 8, 255}, {255, 0, 0, 255}, {0, 255, 0, 255}});

  s = layout(40, 1, 1, 32, 3);
  s.masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0};
  s.pixels = {30, 20, 10, 0x12};
  add("bit fields 32, no alpha mask: opaque", s, {{10, 20, 30, 255}});

  s = layout(52, 1, 1, 32, 3);
  // Red and blue are swapped against the usual order, so the first stored byte, 30, must come out
  // as red. A decoder that assumed blue first would fail.
  s.masks = {0x000000FF, 0x0000FF00, 0x00FF0000, 0};
  s.pixels = {30, 20, 10, 0x12};
  add("bit fields 32, masks inside a 52-byte header", s, {{30, 20, 10, 255}});

  s = layout(56, 2, 1, 32, 3);
  s.masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
  s.pixels = {30, 20, 10, 0x40, 60, 50, 40, 0xFF};
  add("bit fields 32 with the alpha mask of a 56-byte header", s, {{10, 20, 30, 0x40}, {40, 50, 60, 255}});

  s = layout(108, 2, 1, 16, 3);
  // The word 0x8F00 has alpha 8 of 15, which scales to 136, and red 15 of 15, which scales to 255.
  s.masks = {0x0F00, 0x00F0, 0x000F, 0xF000};
  s.pixels = rows({{0x0F, 0xF0, 0x00, 0x8F}});
  add("bit fields 16 (4-4-4-4) in a 108-byte header", s, {{0, 0, 255, 255}, {255, 0, 0, 136}});

  s = layout(124, 1, 1, 32);
  s.masks = {0x1, 0x2, 0x4, 0x8};  // ignored without bit-field compression
  s.pixels = {30, 20, 10, 0x99};
  add("32-bit in a 124-byte header", s, {{10, 20, 30, 0x99}});

  s = layout(40, 2, 2, 24);
  s.stored_height = -4;
  s.pixels = rows({{30, 20, 10, 30, 20, 10}, {60, 50, 40, 60, 50, 40}});  // top row first
  add("top-down 24-bit", s, {p0, p0, p1, p1});

  s = layout(40, 1, 2, 32, 3);
  s.stored_height = -4;
  s.masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0};
  s.pixels = {30, 20, 10, 0, 60, 50, 40, 0};
  add("top-down bit fields", s, {p0, p1});
  return cases;
}

TEST(IconDib, DecodesEveryHeaderSizeAndForm) {
  for (const FormCase& c : form_cases()) {
    const auto image = decode(c.dib);
    // ASSERT leaves the test at the first case that fails to decode, since the checks below
    // dereference the image.
    ASSERT_TRUE(image) << c.what << ": " << reason_of(image);
    EXPECT_EQ(image->width, static_cast<std::uint32_t>(c.dib.width)) << c.what;
    EXPECT_EQ(image->height, picture_height(c.dib)) << c.what;
    EXPECT_EQ(image->pixels, flat(c.expected)) << c.what;
  }
}

TEST(IconDib, RejectsHeadersAndFormsOutsideTheRules) {
  struct Case {
    const char* what;
    DibLayout dib;
    const char* reason;
  };
  std::vector<Case> cases;
  // Each case changes a valid base picture, 2 x 2 at 24 bits, whose rows of 6 bytes pad to 8 and
  // so need exactly 16 bytes of pixels. Only the change can then cause the rejection.
  auto add = [&](const char* what, auto change, const char* reason) {
    DibLayout s = layout(40, 2, 2, 24);
    s.pixels = Bytes(16, 0);
    change(s);
    cases.push_back({what, s, reason});
  };
  add(
      "header size 11", [](DibLayout& s) { s.header_size = 11; }, "unsupported DIB header size");
  add(
      "header size 39", [](DibLayout& s) { s.header_size = 39; }, "unsupported DIB header size");
  add(
      "header size 64", [](DibLayout& s) { s.header_size = 64; }, "unsupported DIB header size");
  // make_dib cuts the header to header_size bytes, so here none of it remains. The size field is
  // then read from the first four pixel bytes, which are also zero.
  add(
      "header size 0", [](DibLayout& s) { s.header_size = 0; }, "unsupported DIB header size");
  add(
      "12-byte header, 2-bit", [](DibLayout& s) { s.header_size = 12, s.bit_count = 2; },
      "bit count not allowed with a 12-byte DIB header");
  add(
      "12-byte header, 32-bit", [](DibLayout& s) { s.header_size = 12, s.bit_count = 32; },
      "bit count not allowed with a 12-byte DIB header");
  add(
      "12-byte header, planes 0", [](DibLayout& s) { s.header_size = 12, s.planes = 0; }, "DIB planes not 1");
  add(
      "planes 2", [](DibLayout& s) { s.planes = 2; }, "DIB planes not 1");
  add(
      "negative width", [](DibLayout& s) { s.width = -2; }, "negative DIB width");
  add(
      "width 65536", [](DibLayout& s) { s.width = 65536; }, "DIB width or height above 65535");
  // Half of this would be 32768 picture rows, so the limit has to be applied to the stored height,
  // before halving.
  add(
      "height 65536", [](DibLayout& s) { s.stored_height = 65536; }, "DIB width or height above 65535");
  add(
      "height -2^31", [](DibLayout& s) { s.stored_height = std::numeric_limits<std::int32_t>::min(); },
      "DIB height out of range");
  add(
      "width 0", [](DibLayout& s) { s.width = 0; }, "DIB width or height zero");
  add(
      "height 0", [](DibLayout& s) { s.stored_height = 0; }, "DIB width or height zero");
  // Halving 1 leaves 0 picture rows, while the entry's height byte 0 stands for 256, so the
  // mismatch with the entry is what gets reported.
  add(
      "height 1: no picture rows", [](DibLayout& s) { s.stored_height = 1; },
      "payload dimensions differ from the entry's");
  add(
      "top-down RLE8", [](DibLayout& s) { s.stored_height = -4, s.bit_count = 8, s.compression = 1; },
      "top-down DIB with run-length compression");
  add(
      "top-down RLE4", [](DibLayout& s) { s.stored_height = -4, s.bit_count = 4, s.compression = 2; },
      "top-down DIB with run-length compression");
  // Pairs are compression first, then bit count. 0x10000 with 32 bits catches a compression field
  // cut to 16 bits: it would turn into 0, an accepted form whose 2 x 2 pixels need exactly the 16
  // bytes present.
  const std::vector<std::pair<std::uint32_t, std::uint16_t>> bad_forms = {
      {0, 0},  {0, 3},  {0, 48}, {1, 4},   {1, 24},  {2, 8},   {3, 24},      {3, 8},
      {4, 24}, {5, 24}, {6, 32}, {11, 32}, {12, 32}, {13, 32}, {0x10000, 32}};
  for (const auto& [compression, bits] : bad_forms) {
    add(
        "compression and bit count pair",
        [=](DibLayout& s) { s.compression = compression, s.bit_count = bits; },
        "unsupported DIB compression and bit count");
  }
  add(
      "colours used above 2^bits", [](DibLayout& s) { s.bit_count = 1, s.colours_used = 3; },
      "colours-used count above 2^bit count");
  // At 8 bits with a colour count of 0 the palette needs 256 * 4 = 1024 bytes, and only 100 follow
  // the header.
  add(
      "palette cut short", [](DibLayout& s) { s.bit_count = 8, s.pixels = Bytes(100, 0); },
      "palette runs past end of file");
  add(
      "pixels cut short", [](DibLayout& s) { s.pixels = Bytes(15, 0); }, "pixel data runs past end of file");
  // Shows that the shared base does not cause the rejections above. Four 32-bit pixels use up the
  // 16 bytes, and masks that are all zero are accepted.
  add(
      "control: bit fields after a 40-byte header, masks present",
      [](DibLayout& s) { s.bit_count = 32, s.compression = 3, s.masks = {}; }, "decoded");
  for (const Case& c : cases) EXPECT_EQ(reason_of(decode(c.dib)), c.reason) << c.what;

  // The header itself cut short: the payload ends inside it.
  Bytes cut = test::make_dib(layout(40, 2, 2, 24));
  cut.resize(20);
  EXPECT_EQ(reason_of(decode_icon_image(test::make_ico({{2, 2, 1, 32, cut}}))), "DIB header truncated");
  Bytes no_masks = test::make_dib(layout(40, 2, 2, 32, 3));
  // Keeps the 40-byte header and one of the three 4-byte masks.
  no_masks.resize(44);
  EXPECT_EQ(reason_of(decode_icon_image(test::make_ico({{2, 2, 1, 32, no_masks}}))),
            "bit-field masks run past end of file");
}

// Colours used may be anything up to 2 to the power of the bit count, for
// every form: the header alone decides, and where the table is small enough to
// store, the whole picture decodes with the pixels found right after it.
TEST(IconDib, ColoursUsedUpToTwoToTheBitCountIsAcceptedAndOneMoreIsNot) {
  struct Form {
    std::uint32_t compression;
    std::uint16_t bits;
    Bytes pixels;  // one pixel: palette index 0, or blue
    Px expected;
    std::array<std::uint32_t, 4> masks = {};
  };
  constexpr Px blue{0, 0, 255, 255};
  const Bytes index_0 = rows({{0}});
  const std::vector<Form> forms = {
      {0, 1, index_0, p1},
      {0, 2, index_0, p1},
      {0, 4, index_0, p1},
      {0, 8, index_0, p1},
      {0, 16, rows({{0x1F, 0x00}}), blue},
      {0, 24, rows({{255, 0, 0}}), blue},
      {0, 32, {255, 0, 0, 255}, blue},
      {1, 8, {1, 0, 0, 1}, p1},     // a run of one index 0, end of bitmap
      {2, 4, {1, 0x00, 0, 1}, p1},  // the same in RLE4
      {3, 16, rows({{0x1F, 0x00}}), blue, {0xF800, 0x07E0, 0x001F, 0}},
      {3, 32, {255, 0, 0, 0}, blue, {0x00FF0000, 0x0000FF00, 0x000000FF, 0}},
  };
  // A stored table of that many entries is decoded whole only up to this
  // size; past it (24 and 32 bits) the header's verdict is the check.
  constexpr std::uint64_t largest_stored_table = 65537;
  constexpr char too_many[] = "colours-used count above 2^bit count";
  for (const Form& form : forms) {
    const std::uint64_t full = std::uint64_t{1} << form.bits;
    // For 1 bit this tries 0, 1, 2 and 3, of which only 3 is rejected. For 32 bits only 0 and 2^32
    // - 1 fit the field, so that form has no rejected case.
    for (const std::uint64_t used : {std::uint64_t{0}, full - 1, full, full + 1}) {
      if (used > std::numeric_limits<std::uint32_t>::max()) continue;  // 2^32 does not fit the field
      SCOPED_TRACE("compression " + std::to_string(form.compression) + ", " + std::to_string(form.bits) +
                   " bits, colours used " + std::to_string(used));
      DibLayout s = layout(40, 1, 1, form.bits, form.compression);
      s.colours_used = static_cast<std::uint32_t>(used);
      s.masks = form.masks;
      const bool accepted = used <= full;

      // Palette and pixels are not set yet, so these bytes end with the header and any bit-field
      // masks. read_dib_header has to reach its verdict without looking for the table.
      const Bytes header = test::make_dib(s);
      MemorySource source(header);
      ByteReader reader(source);
      const auto read = read_dib_header(reader);
      if (!accepted) {
        EXPECT_EQ(read ? std::string_view("accepted") : read.error().reason, too_many);
        // The same file lacks its palette and pixels too, so the count must be checked before
        // either is looked for, or another reason would come back.
        EXPECT_EQ(reason_of(decode(s)), too_many);
        continue;
      }
      if (!read) {
        ADD_FAILURE() << read.error().reason;
        continue;
      }
      // A count of 0 means a full table up to 8 bits and no table above that: 16 entries at 4
      // bits, none at 24. A non-zero count is taken as it is.
      const std::uint64_t stored = used != 0 ? used : form.bits <= 8 ? full : 0;
      EXPECT_EQ(read->palette_entries, stored);
      // A full 24-bit table would take 2^24 * 4 bytes, 64 MiB. The 24-bit and 32-bit forms are
      // still decoded whole once, with a count of 0 and no table.
      if (stored > largest_stored_table) continue;

      s.palette = palette({p1}, 4, static_cast<std::size_t>(stored));
      s.pixels = form.pixels;
      const auto image = decode(s);
      EXPECT_EQ(reason_of(image), "decoded");
      if (image) {
        EXPECT_EQ(image->pixels, flat({form.expected}));
      }
    }
  }
}

TEST(IconDib, RunLengthDataThatBreaksTheRulesFails) {
  struct Case {
    const char* what;
    std::uint32_t compression;
    std::int32_t width, height;
    Bytes data;
    const char* reason;
  };
  // The position may reach the edge but not pass it. In a 2 x 2 picture a delta to (2, 2) is
  // accepted, while 3 in either direction fails. Likewise one end of line after the last row is
  // allowed, but a second one or a run after it is an error. Pixels left unwritten are black, so a
  // lone end of bitmap decodes.
  const std::vector<Case> cases = {
      {"run past the row", 1, 2, 2, {3, 0, 0, 1}, "RLE run overflows row"},
      {"two runs past the row", 1, 2, 2, {1, 0, 2, 0, 0, 1}, "RLE run overflows row"},
      {"literal past the row", 1, 2, 2, {0, 3, 1, 1, 1, 0, 0, 1}, "RLE literal overflows row"},
      {"RLE4 run past the row", 2, 2, 2, {3, 0x11, 0, 1}, "RLE run overflows row"},
      {"delta right of the picture", 1, 2, 2, {0, 2, 3, 0, 0, 1}, "RLE delta moves outside the picture"},
      {"delta above the picture", 1, 2, 2, {0, 2, 0, 3, 0, 1}, "RLE delta moves outside the picture"},
      {"end of line after the last row", 1, 2, 1, {0, 0, 0, 0, 0, 1}, "RLE data past the last row"},
      {"run after the last row", 1, 2, 1, {0, 0, 1, 0, 0, 1}, "RLE run overflows row"},
      {"no end of bitmap", 1, 2, 2, {2, 0, 0, 0}, "RLE data ends before end of bitmap"},
      {"literal cut short", 1, 4, 2, {0, 3, 1}, "RLE data ends before end of bitmap"},
      {"delta cut short", 1, 2, 2, {0, 2, 1}, "RLE data ends before end of bitmap"},
      {"only an end of bitmap: all black", 1, 2, 2, {0, 1}, "decoded"},
      {"a delta to the very end", 1, 2, 2, {0, 2, 2, 2, 0, 1}, "decoded"},
  };
  for (const Case& c : cases) {
    DibLayout s = layout(40, c.width, c.height, c.compression == 1 ? 8 : 4, c.compression);
    s.colours_used = 1;
    s.palette = palette({p1}, 4, 1);
    s.pixels = c.data;
    EXPECT_EQ(reason_of(decode(s)), c.reason) << c.what;
  }
}

// A 3 x 2 24-bit picture of p0 with a 2-row AND mask (4 bytes a row).
DibLayout masked_picture() {
  // Colour rows are 9 bytes padded to 12, so the payload is 40 + 24 + 8 = 72 bytes and the mask
  // begins at 64.
  DibLayout s = layout(40, 3, 2, 24);
  s.pixels = rows({{30, 20, 10, 30, 20, 10, 30, 20, 10}, {30, 20, 10, 30, 20, 10, 30, 20, 10}});
  // Bottom row first; bits past the width (here the low five) are ignored.
  s.and_mask = {0b1010'0000, 0, 0, 0, 0b0101'1111, 0xFF, 0xFF, 0xFF};
  return s;
}

TEST(IconDibMask, SetBitsMakeTransparentWhenTheEntryCoversTheMask) {
  const DibLayout s = masked_picture();
  const auto image = decode(s);
  ASSERT_TRUE(image) << reason_of(image);
  const Px clear{10, 20, 30, 0};
  // The bottom mask row 101 clears the outer pixels and the top row 010 clears the middle one.
  // Clearing sets only alpha to 0; the colour stays.
  EXPECT_EQ(image->pixels, flat({p0, clear, p0, clear, p0, clear}));

  // Bytes past the mask are ignored.
  const auto longer = decode(s, static_cast<std::uint32_t>(test::make_dib(s).size() + 10), 10);
  ASSERT_TRUE(longer) << reason_of(longer);
  EXPECT_EQ(longer->pixels, image->pixels);
}

TEST(IconDibMask, SizeFieldDecidesWhetherTheMaskIsRead) {
  DibLayout s = masked_picture();
  // This is 72 - 8 = 64, the size of an entry that stops right before the mask. With exactly this
  // size the picture stays opaque, although the mask bytes are still in the file.
  const auto colour_end = static_cast<std::uint32_t>(test::make_dib(s).size() - s.and_mask.size());
  const auto exact = decode(s, colour_end);
  ASSERT_TRUE(exact) << reason_of(exact);
  EXPECT_EQ(exact->pixels, flat({p0, p0, p0, p0, p0, p0}));

  // Sizes 68 and 71 fall between no mask at 64 and the whole mask at 72. A partial mask is an
  // error and is not treated as absent.
  EXPECT_EQ(reason_of(decode(s, colour_end + 4)), "entry ends inside the AND mask");
  EXPECT_EQ(reason_of(decode(s, colour_end + 7)), "entry ends inside the AND mask");
  // The file holds all the pixels here; it is the entry's size, one byte short, that rejects them.
  EXPECT_EQ(reason_of(decode(s, colour_end - 1)), "entry ends inside the pixel data");
  EXPECT_EQ(reason_of(decode(s, 0)), "entry ends inside the pixel data");

  // The size promises a mask the file does not hold.
  s.and_mask.resize(5);
  // The entry claims 72 bytes but the file has 5 of the 8 mask bytes, so the reason names the end
  // of the file, not the end of the entry.
  EXPECT_EQ(reason_of(decode(s, colour_end + 8)), "AND mask runs past end of file");
}

// A set mask bit forces alpha to 0, and a clear bit leaves it alone: stored alpha 0x00 is not
// raised to opaque, and 0x80 stays as it is.
TEST(IconDibMask, ClearBitsKeepTheDecodedAlpha) {
  DibLayout s = layout(40, 3, 1, 32);
  s.pixels = {30, 20, 10, 0x00, 30, 20, 10, 0x80, 30, 20, 10, 0xFF};
  s.and_mask = {0, 0, 0, 0};
  const auto unchanged = decode(s);
  ASSERT_TRUE(unchanged) << reason_of(unchanged);
  EXPECT_EQ(unchanged->pixels, flat({{10, 20, 30, 0x00}, {10, 20, 30, 0x80}, {10, 20, 30, 0xFF}}));

  s.and_mask = {0b0100'0000, 0, 0, 0};
  const auto masked = decode(s);
  ASSERT_TRUE(masked) << reason_of(masked);
  EXPECT_EQ(masked->pixels, flat({{10, 20, 30, 0x00}, {10, 20, 30, 0x00}, {10, 20, 30, 0xFF}}));
}

TEST(IconDibMask, MaskRowsRunBottomUpEvenForTopDownPictures) {
  DibLayout s = layout(40, 1, 2, 24);
  s.stored_height = -4;
  s.pixels = rows({{30, 20, 10}, {60, 50, 40}});  // top row first
  s.and_mask = {0x80, 0, 0, 0, 0, 0, 0, 0};       // the first mask row: the bottom picture row
  const auto image = decode(s);
  ASSERT_TRUE(image) << reason_of(image);
  EXPECT_EQ(image->pixels, flat({p0, {40, 50, 60, 0}}));
}

TEST(IconDibMask, RunLengthPicturesTakeTheMaskAfterTheirData) {
  DibLayout s = layout(40, 2, 1, 8, 1);
  s.colours_used = 1;
  s.palette = palette({p1}, 4, 1);
  // The compressed length cannot be worked out from the dimensions, and make_dib writes 0 as the
  // image size, so the mask's start is known only from where the end-of-bitmap marker, 0, 1, was
  // read. Mask byte 0x40 then clears the second pixel.
  s.pixels = {2, 0, 0, 1};
  s.and_mask = {0x40, 0, 0, 0};
  const auto image = decode(s);
  ASSERT_TRUE(image) << reason_of(image);
  EXPECT_EQ(image->pixels, flat({p1, {40, 50, 60, 0}}));
}

}  // namespace
}  // namespace korvex
