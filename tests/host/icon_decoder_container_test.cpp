// The ICO container: opening, the extension, the directory, the entry choice,
// the size limit and the dimension match; plus the reader and CRC underneath.
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>

#include "icon/byte_reader.h"
#include "icon/checked.h"
#include "icon/ico_reader.h"
#include "icon/icon_decoder.h"
#include "icon/icon_image.h"
#include "icon/png_crc.h"
#include "icon_decoder_fixtures.h"

namespace korvex {
namespace {

using test::Bytes;
using test::IcoEntry;
using test::reason_of;

// A 2x2 24-bit DIB with no mask: every pixel (1, 2, 3).
Bytes small_dib(std::int32_t w = 2, std::int32_t h = 2) {
  test::DibLayout s;
  s.width = w;
  // A DIB inside an icon stores twice the picture's height, because the field counts the colour
  // rows and the mask rows together.
  s.stored_height = 2 * h;
  s.bit_count = 24;
  // DIB rows are padded to a multiple of four bytes: a width of 2 needs 6 bytes and takes 8.
  const std::size_t stride = (static_cast<std::size_t>(w) * 3 + 3) / 4 * 4;
  for (std::int32_t y = 0; y < h; ++y) {
    // The file order is blue, green, red, so these bytes decode to red 1, green 2, blue 3.
    for (std::int32_t x = 0; x < w; ++x) s.pixels.insert(s.pixels.end(), {3, 2, 1});
    s.pixels.resize(static_cast<std::size_t>(y + 1) * stride, 0);
  }
  return test::make_dib(s);
}

// The last two fields stay 0, so such an entry suits only checks that never go to a payload, as
// choose_entry and check_picture_size are used here.
IconDirEntry dir_entry(std::uint8_t w, std::uint8_t h, std::uint16_t bits) {
  return {w, h, 0, 0, 1, bits, 0, 0};
}

// The expected picks fit a scan that starts with the last entry as its choice and moves only to a
// strictly better one. That is why the last of two equal entries wins when it ends the list, while
// the earliest wins when a weaker entry follows.
TEST(IconEntryChoice, PicksByBitCountThenAreaWithTheTieBreaks) {
  struct Case {
    const char* what;
    std::vector<IconDirEntry> entries;
    std::size_t chosen;
  };
  const std::vector<Case> cases = {
      {"single entry", {dir_entry(16, 16, 32)}, 0},
      {"two equal: the last wins", {dir_entry(48, 48, 32), dir_entry(48, 48, 32)}, 1},
      {"two equal before a weaker last: the earliest wins",
       {dir_entry(48, 48, 32), dir_entry(48, 48, 32), dir_entry(0, 0, 8)},
       0},
      {"bit count 0 loses to any bit count", {dir_entry(0, 0, 0), dir_entry(16, 16, 4)}, 1},
      {"bit count 0 loses also when last", {dir_entry(16, 16, 4), dir_entry(0, 0, 0)}, 0},
      {"higher bit count beats larger area", {dir_entry(0, 0, 24), dir_entry(16, 16, 32)}, 1},
      {"equal bits: larger area", {dir_entry(32, 32, 32), dir_entry(0, 0, 32), dir_entry(16, 16, 32)}, 1},
      {"0 counts as 256 in the area", {dir_entry(255, 255, 32), dir_entry(0, 1, 32)}, 0},
      {"area, not width", {dir_entry(64, 1, 32), dir_entry(8, 16, 32)}, 1},
      {"a later equal entry does not replace an earlier pick",
       {dir_entry(16, 16, 8), dir_entry(64, 64, 32), dir_entry(64, 64, 32), dir_entry(16, 16, 8)},
       1},
  };
  for (const Case& c : cases) EXPECT_EQ(choose_entry(c.entries), c.chosen) << c.what;
}

// The 256 x 256 picture is the one decoded, wherever it sits in the directory.
TEST(IconEntryChoice, SevenImageIconDecodesTheLargestInEveryOrder) {
  const std::vector<std::uint32_t> sizes = {0, 128, 64, 48, 32, 24, 16};
  // Each rotation moves the stored 0, which means 256, to another place: index 0 at first, index 6
  // after one step, until it has been in all seven.
  for (std::size_t rotation = 0; rotation < sizes.size(); ++rotation) {
    std::vector<IcoEntry> entries;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      const std::uint32_t stored = sizes[(i + rotation) % sizes.size()];
      if (stored == 0) {
        // All entries claim 32 bits, so the area alone decides. The PNG is filled with 7 and the
        // bitmaps with 1, 2, 3, so the pixel comparison shows which payload was decoded.
        entries.push_back({0, 0, 1, 32, test::rgba_png(256, 256, Bytes(256 * 256 * 4, 7))});
      } else {
        entries.push_back({static_cast<std::uint8_t>(stored), static_cast<std::uint8_t>(stored), 1, 32,
                           small_dib(static_cast<std::int32_t>(stored), static_cast<std::int32_t>(stored))});
      }
    }
    const auto image = decode_icon_image(test::make_ico(entries));
    ASSERT_TRUE(image) << reason_of(image);
    EXPECT_EQ(image->width, 256u);
    EXPECT_EQ(image->height, 256u);
    EXPECT_EQ(image->pixels, Bytes(256 * 256 * 4, 7)) << "rotation " << rotation;
  }
}

TEST(IconDirectory, RejectsBrokenDirectories) {
  const Bytes good = test::make_ico({{2, 2, 1, 24, small_dib()}});
  // Each case changes its own copy of a valid icon, so one broken field explains the refusal. The
  // entry starts at byte 6: planes are at 10, the bit count at 12 and the offset at 18 to 21, so
  // 0x10 in byte 21 points far past the end.
  auto with = [&](auto change) {
    Bytes b = good;
    change(b);
    return b;
  };
  struct Case {
    const char* what;
    Bytes file;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"empty file", {}, "file shorter than the icon header"},
      {"five bytes", {0, 0, 1, 0, 1}, "file shorter than the icon header"},
      {"no entries", {0, 0, 1, 0, 0, 0}, "icon has no entries"},
      {"ten entries, one stored", with([](Bytes& b) { b[4] = 10; }), "directory runs past end of file"},
      {"entry cut short", Bytes(good.begin(), good.begin() + 20), "directory runs past end of file"},
      {"planes 257", with([](Bytes& b) { b[10] = 1, b[11] = 1; }), "entry planes or bit count above 256"},
      {"bit count 257", with([](Bytes& b) { b[12] = 1, b[13] = 1; }), "entry planes or bit count above 256"},
      {"offset past the end", with([](Bytes& b) { b[21] = 0x10; }), "entry offset past end of file"},
      {"payload under 8 bytes", with([](Bytes& b) { b.resize(22 + 7); }), "payload shorter than 8 bytes"},
  };
  for (const Case& c : cases) EXPECT_EQ(reason_of(decode_icon_image(c.file)), c.reason) << c.what;
}

// Cursors keep their hotspot in planes and bit count; up to 256 they pass.
TEST(IconDirectory, DecodesCursorsAndAnEntryThatIsNotChosenStillCounts) {
  // Type 2 marks a cursor, and 256 in both fields is the highest value that still passes.
  const auto cursor = decode_icon_image(test::make_ico({{2, 2, 256, 256, small_dib()}}, 2));
  ASSERT_TRUE(cursor) << reason_of(cursor);
  EXPECT_EQ(cursor->width, 2u);

  // The first entry would win with 24 bits against 1, yet 300 planes in the second refuse the
  // whole file. The range check must therefore cover entries that are not chosen.
  const Bytes bad_other = test::make_ico({{2, 2, 1, 24, small_dib()}, {2, 2, 300, 1, small_dib()}});
  EXPECT_EQ(reason_of(decode_icon_image(bad_other)), "entry planes or bit count above 256");
}

TEST(IconPictureSize, LimitAndDimensionMatch) {
  struct Case {
    std::uint32_t width, height;
    std::uint8_t entry_width, entry_height;
    const char* reason;  // nullptr: passes
  };
  // An entry byte of 0 is expected to accept 256 and anything larger, as 512 and 11585 show, but
  // not 255. A non-zero byte has to equal the payload's dimension. The size cases sit on both
  // sides of 512 MiB, which is 8192 * 16384 * 4.
  const std::vector<Case> cases = {
      {11586, 11586, 0, 0, "picture above the 512 MiB limit"},  // 536,941,584 bytes
      {11585, 11585, 0, 0, nullptr},                            // 536,848,900 bytes
      {8192, 16384, 0, 0, nullptr},                             // exactly 512 MiB
      {8192, 16385, 0, 0, "picture above the 512 MiB limit"},
      {0xFFFFFFFF, 0xFFFFFFFF, 0, 0, "picture above the 512 MiB limit"},  // overflows 64 bits
      {256, 256, 128, 128, "payload dimensions differ from the entry's"},
      {512, 512, 0, 0, nullptr},
      {512, 16, 0, 16, nullptr},
      {16, 512, 16, 16, "payload dimensions differ from the entry's"},
      {255, 256, 0, 0, "payload dimensions differ from the entry's"},
      {48, 48, 48, 48, nullptr},
  };
  for (const Case& c : cases) {
    const auto ok = check_picture_size(c.width, c.height, dir_entry(c.entry_width, c.entry_height, 32));
    if (c.reason == nullptr) {
      EXPECT_TRUE(ok) << c.width << "x" << c.height;
    } else {
      // The assertion stops the test here on an unexpected pass, since reading error() of a result
      // that holds no error is undefined.
      ASSERT_FALSE(ok) << c.width << "x" << c.height;
      EXPECT_EQ(ok.error().reason, c.reason);
    }
  }
}

// A PNG header that promises a picture at the limit fails on its missing data, quickly.
TEST(IconPictureSize, LargePngUnderZeroEntryKeepsItsSize) {
  const auto big =
      decode_icon_image(test::ico_of_png(test::rgba_png(512, 300, Bytes(512 * 300 * 4, 9)), 512, 300));
  ASSERT_TRUE(big) << reason_of(big);
  EXPECT_EQ(big->width, 512u);
  EXPECT_EQ(big->height, 300u);

  // The chunks are well formed, so only the amount of image data is wrong. One row of 11585 pixels
  // at four bytes, plus its filter byte, already needs 46341 bytes, and the stream unpacks to 64.
  Bytes huge = test::png_signature_bytes;
  test::append(huge, test::png_chunk("IHDR", test::ihdr_data(11585, 11585, 8, 6)));
  test::append(huge, test::png_chunk("IDAT", test::zlib_compress(Bytes(64, 0))));
  test::append(huge, test::png_chunk("IEND", {}));
  EXPECT_EQ(reason_of(decode_icon_image(test::ico_of_png(huge, 256, 256))),
            "image data too short for the picture");
}

TEST(LoadIconImage, ExtensionDecidesAndOpeningComesFirst) {
  const test::TempDir dir;
  const Bytes icon = test::make_ico({{2, 2, 1, 24, small_dib()}});
  struct Case {
    const char* name;
    const char* reason;
  };
  // Every name gets the same valid icon, so the name alone decides the outcome. Case does not
  // matter, only the text after the last dot counts, and a dot in a folder's name is not the
  // file's extension.
  const std::vector<Case> cases = {
      {"app.ico", "decoded"},
      {"APP.ICO", "decoded"},
      {"app.IcO", "decoded"},
      {"several.dots.ico", "decoded"},
      {".ico", "decoded"},  // the text after the last dot
      {"app.icon", "no decoder for the file's extension"},
      {"app.png", "no decoder for the file's extension"},
      {"app", "no decoder for the file's extension"},
      {"app.ico.bak", "no decoder for the file's extension"},
      {"app.", "no decoder for the file's extension"},
      {"folder.ico/app", "no decoder for the file's extension"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(reason_of(load_icon_image(dir.write(c.name, icon))), c.reason) << c.name;
  }
  EXPECT_EQ(reason_of(load_icon_image((dir.path() / "missing.ico").string())), "open failed");
  // A missing file with an unsupported extension still reports the failed opening, which shows
  // that the file is opened before its extension is judged.
  EXPECT_EQ(reason_of(load_icon_image((dir.path() / "missing.png").string())), "open failed");
  EXPECT_EQ(reason_of(load_icon_image((dir.path() / "no-folder" / "app.ico").string())), "open failed");
  // create_directories does not fail when the folder is already there, so the earlier folder.ico
  // case does no harm.
  std::filesystem::create_directories(dir.path() / "folder.ico");
  // A folder has a supported extension but cannot be read as a file. The kind and the stored
  // system error are checked here instead of the reason text.
  const auto folder = load_icon_image((dir.path() / "folder.ico").string());
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().kind, IconImageError::Kind::OpenFailed);
  EXPECT_TRUE(folder.error().open_error);
  // An empty file does open, so it fails later, in the decoder, for want of a header.
  EXPECT_EQ(reason_of(load_icon_image(dir.write("empty.ico", {}))), "file shorter than the icon header");
}

#ifdef __linux__
// The iterator holds a descriptor of its own while it lists the folder. It is part of every count,
// so it cancels out when two counts are compared.
std::size_t open_descriptors() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

TEST(LoadIconImage, ClosesTheFileOnEveryPath) {
  const test::TempDir dir;
  // The four files take the four ways out: a decoded icon, a decoder refusal, a refused extension
  // and a failed opening. They are written before the first count, so the writing cannot affect
  // the comparison.
  const std::vector<std::string> files = {
      dir.write("good.ico", test::make_ico({{2, 2, 1, 24, small_dib()}})),
      dir.write("bad.ico", {0, 0, 1, 0, 0, 0}),
      dir.write("good.png", test::make_ico({{2, 2, 1, 24, small_dib()}})),
      (dir.path() / "missing.ico").string(),
  };
  const std::size_t before = open_descriptors();
  for (const std::string& file : files) (void)load_icon_image(file);
  EXPECT_EQ(open_descriptors(), before);
}
#endif

// Counts what the reader asks of its source.
class CountingSource final : public ByteSource {
 public:
  explicit CountingSource(std::span<const std::uint8_t> bytes) : inner_(bytes) {}
  std::uint64_t size() const override { return inner_.size(); }
  std::expected<std::size_t, SourceError> read_at(std::uint64_t offset,
                                                  std::span<std::uint8_t> out) override {
    ++reads;
    // This records the size asked for, not the size delivered, which tells a buffer fill of 8192
    // bytes from a read straight into a larger destination.
    largest = std::max(largest, out.size());
    return inner_.read_at(offset, out);
  }
  int reads = 0;
  std::size_t largest = 0;

 private:
  MemorySource inner_;
};

TEST(ByteReader, BuffersEightKilobytesAndSeeksWithinTheBuffer) {
  const Bytes data = test::pseudo_random_bytes(20000, 1);
  CountingSource source(data);
  ByteReader reader(source);
  std::array<std::uint8_t, 3> three{};
  ASSERT_TRUE(reader.read(three, "eof"));
  EXPECT_EQ(source.reads, 1);
  // Three bytes were wanted, but the reader asked for a full buffer, so later small reads nearby
  // cost nothing.
  EXPECT_EQ(source.largest, 8192u);
  ASSERT_TRUE(reader.seek(8000, "eof"));  // inside the buffer: no new read
  ASSERT_TRUE(reader.read(std::span(three).first(2), "eof"));
  EXPECT_EQ(source.reads, 1);
  // The position is 8002, so the buffer still holds 190 of the 400 bytes. The other 210 take one
  // more read, and the position ends at 8402.
  std::array<std::uint8_t, 400> across{};  // runs over the buffer's end
  ASSERT_TRUE(reader.read(across, "eof"));
  EXPECT_EQ(source.reads, 2);
  EXPECT_TRUE(std::equal(across.begin(), across.end(), data.begin() + 8002));
  EXPECT_EQ(reader.position(), 8402u);
  // A seek outside the buffer, then a read larger than it: straight into the destination.
  ASSERT_TRUE(reader.seek(100, "eof"));
  // The buffer was last filled from 8192 on, so offset 100 lies outside it. The 10000 bytes exceed
  // the buffer's size and must arrive in a single source read, leaving the position at 10100.
  std::vector<std::uint8_t> large(10000);
  ASSERT_TRUE(reader.read(large, "eof"));
  EXPECT_EQ(source.reads, 3);
  EXPECT_EQ(source.largest, 10000u);
  EXPECT_TRUE(std::equal(large.begin(), large.end(), data.begin() + 100));
  EXPECT_EQ(reader.position(), 10100u);
  ASSERT_TRUE(reader.read(three, "eof"));
  EXPECT_EQ(three[0], data[10100]);
  // Offset 19999 is the last byte: the seek succeeds, but a read of three bytes must fail rather
  // than return one.
  ASSERT_TRUE(reader.seek(19999, "eof"));
  EXPECT_FALSE(reader.read(three, "eof"));
  const auto past = reader.seek(20001, "past the end");
  ASSERT_FALSE(past);
  EXPECT_EQ(past.error().reason, "past the end");
}

TEST(PngCrc, MatchesZlibForEveryLengthAndSplit) {
  const Bytes data = test::pseudo_random_bytes(100, 2);
  for (std::size_t n = 0; n <= data.size(); ++n) {
    const auto expected = static_cast<std::uint32_t>(crc32(0, data.data(), static_cast<uInt>(n)));
    EXPECT_EQ(crc32_of(std::span(data).first(n)), expected) << n;
    Crc32 split;
    // Feeding the data in two parts must give the same CRC as feeding it at once. A length of 100
    // splits into 33 and 67; for lengths below 3 the first part is empty, so empty updates are
    // covered too.
    split.update(std::span(data).first(n / 3));
    split.update(std::span(data).first(n).subspan(n / 3));
    EXPECT_EQ(split.value(), expected) << n;
  }
}

TEST(CheckedArithmetic, OverflowIsNothing) {
  constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  EXPECT_EQ(checked_add(max - 1, 1), max);
  EXPECT_EQ(checked_add(max, 1), std::nullopt);
  // This product is 2^64 - 2^32 and just fits; the next one is exactly 2^64, the first value that
  // does not.
  EXPECT_EQ(checked_mul(0x1'0000'0000, 0xFFFF'FFFF), 0xFFFF'FFFF'0000'0000);
  EXPECT_EQ(checked_mul(0x1'0000'0000, 0x1'0000'0000), std::nullopt);
  EXPECT_EQ(checked_product(65535, 65535, 4), 17179344900u);
  // The first two factors still fit in 64 bits, as 0xFFFFFFFE00000001, and only the multiplication
  // by 4 overflows. Each step must therefore be checked, not just the first.
  EXPECT_EQ(checked_product(0xFFFF'FFFF, 0xFFFF'FFFF, 4), std::nullopt);
}

}  // namespace
}  // namespace korvex
