// The shipped artwork through the program's own decoder: of the seven images in
// assets/app.ico, the 256-pixel PNG is the one the window gets, and every other
// one, PNG or bitmap, decodes too.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "icon/icon_image.h"

namespace korvex {
namespace {

TEST(ShippedArtwork, DecoderChoosesTheLargestImage) {
  const auto image = load_icon_image(std::string(KORVEX_TEST_SOURCE_DIR) + "/assets/app.ico");
  ASSERT_TRUE(image.has_value()) << image.error().reason;
  ASSERT_EQ(image->width, 256u);
  ASSERT_EQ(image->height, 256u);
  ASSERT_EQ(image->pixels.size(), 256u * 256u * 4u);

  // Pixels are stored row by row from the top, four bytes each in the order red, green, blue,
  // alpha, so index 3 is alpha and index 2 is blue.
  const auto pixel = [&](std::size_t x, std::size_t y) {
    const std::uint8_t* p = &image->pixels[(y * 256 + x) * 4];
    return std::array<std::uint8_t, 4>{p[0], p[1], p[2], p[3]};
  };
  for (const auto& [x, y] : {std::pair{0, 0}, {255, 0}, {0, 255}, {255, 255}}) {
    EXPECT_EQ(pixel(x, y)[3], 0) << "corner " << x << "," << y << " is transparent";
  }
  EXPECT_EQ(pixel(87, 128), (std::array<std::uint8_t, 4>{255, 255, 255, 255})) << "the letter's stem";
  const auto tile = pixel(128, 33);
  EXPECT_EQ(tile[3], 255) << "the tile above the letter";
  EXPECT_GT(tile[2], tile[0]) << "more blue than red";
}

// The top byte is cast before its shift so that a value of 0x80 or more does not land in the sign
// bit of an int. The caller must make sure that at + 3 is inside the buffer.
std::uint32_t le32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
         static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

// Each image alone, as a file of one entry, so that the decoder takes that one.
TEST(ShippedArtwork, EveryImageDecodesToItsSizeWithClearCornersAndAWhiteStem) {
  std::ifstream file(std::string(KORVEX_TEST_SOURCE_DIR) + "/assets/app.ico", std::ios::binary);
  const std::vector<std::uint8_t> ico{std::istreambuf_iterator<char>(file), {}};
  // The header and seven entries take 118 bytes. This check comes first because the count and
  // every directory field are then read without further bounds checks.
  ASSERT_GE(ico.size(), 6u + 7u * 16u);
  ASSERT_EQ(ico[4], 7);
  for (std::size_t i = 0; i < 7; ++i) {
    const std::size_t entry = 6 + 16 * i;
    // An entry stores its width in one byte, so 256 is written as 0.
    const std::uint32_t size = ico[entry] == 0 ? 256 : ico[entry];
    SCOPED_TRACE(size);
    const std::uint32_t length = le32(ico, entry + 8);
    const std::uint32_t offset = le32(ico, entry + 12);
    // The sum is made in size_t so that it cannot wrap in 32 bits on a 64-bit build; the copy of
    // the payload below relies on this range.
    ASSERT_LE(std::size_t{offset} + length, ico.size());
    std::vector<std::uint8_t> single{0, 0, 1, 0, 1, 0};
    // Only the first 12 bytes of the entry are kept. The last four hold the offset in the original
    // file, which would be wrong here.
    single.insert(single.end(), ico.begin() + static_cast<std::ptrdiff_t>(entry),
                  ico.begin() + static_cast<std::ptrdiff_t>(entry + 12));
    single.insert(single.end(), {6 + 16, 0, 0, 0});  // the payload right after the one entry
    single.insert(single.end(), ico.begin() + offset, ico.begin() + offset + length);

    const auto image = decode_icon_image(single);
    ASSERT_TRUE(image.has_value()) << image.error().reason;
    ASSERT_EQ(image->width, size);
    ASSERT_EQ(image->height, size);
    const auto alpha = [&](std::uint32_t x, std::uint32_t y) {
      return image->pixels[(y * size + x) * 4 + 3];
    };
    EXPECT_EQ(alpha(0, 0), 0);
    EXPECT_EQ(alpha(size - 1, size - 1), 0);
    // This is the middle row, 34 hundredths of the way across, multiplied before dividing to keep
    // precision. Size 16 gives column 5 of row 8; size 256 gives column 87 of row 128, the stem
    // pixel of the test above.
    const std::uint8_t* stem = &image->pixels[((size / 2) * size + size * 34 / 100) * 4];
    EXPECT_EQ((std::array<std::uint8_t, 4>{stem[0], stem[1], stem[2], stem[3]}),
              (std::array<std::uint8_t, 4>{255, 255, 255, 255}));
  }
}

}  // namespace
}  // namespace korvex
