// The pixel work behind the window icon: the checks on the picture, the AND
// mask and the channel swap, all without a system call.
#include "icon/app_icon_pixels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "icon/app_icon_error.h"

namespace korvex {
namespace {

using Kind = IconError::Kind;

TEST(IconPixelsCheck, ReportsTheFirstFailingCheckWithWhatItCarries) {
  struct Case {
    std::uint32_t width, height;
    std::size_t bytes;
    IconError expected;
  };
  // clang-format off
  const Case cases[] = {
      // The dimensions are looked at before the byte count.
      {0, 0, 0, {.kind = Kind::ZeroDimension, .width = 0, .height = 0}},
      {0, 7, 15, {.kind = Kind::ZeroDimension, .width = 0, .height = 7}},
      {3, 0, 12, {.kind = Kind::ZeroDimension, .width = 3, .height = 0}},
      {2, 2, 15, {.kind = Kind::ByteCountNotMultipleOfFour, .byte_count = 15}},
      {2, 2, 12, {.kind = Kind::PixelCountMismatch, .width = 2, .height = 2,
                  .pixel_count = 4, .supplied_pixels = 3}},
      {2, 2, 20, {.kind = Kind::PixelCountMismatch, .width = 2, .height = 2,
                  .pixel_count = 4, .supplied_pixels = 5}},
      // 65536 * 65536 wraps to 0 in 32 bits, which would match an empty buffer.
      {65536, 65536, 0, {.kind = Kind::PixelCountMismatch, .width = 65536, .height = 65536,
                         .pixel_count = 1ull << 32, .supplied_pixels = 0}},
      {0xFFFFFFFF, 0xFFFFFFFF, 4, {.kind = Kind::PixelCountMismatch, .width = 0xFFFFFFFF,
                                   .height = 0xFFFFFFFF, .pixel_count = 0xFFFFFFFE00000001ull,
                                   .supplied_pixels = 1}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << ", " << c.bytes << " bytes");
    const auto error = check_icon_pixels(c.width, c.height, c.bytes);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->kind, c.expected.kind);
    EXPECT_EQ(error->width, c.expected.width);
    EXPECT_EQ(error->height, c.expected.height);
    EXPECT_EQ(error->byte_count, c.expected.byte_count);
    EXPECT_EQ(error->pixel_count, c.expected.pixel_count);
    EXPECT_EQ(error->supplied_pixels, c.expected.supplied_pixels);
  }
}

TEST(IconPixelsCheck, AcceptsFourBytesForEveryPixel) {
  EXPECT_FALSE(check_icon_pixels(1, 1, 4).has_value());
  EXPECT_FALSE(check_icon_pixels(2, 3, 24).has_value());
  EXPECT_FALSE(check_icon_pixels(256, 256, 256 * 256 * 4).has_value());
}

// A picture whose pixels are all opaque black except for the given alphas.
std::vector<std::uint8_t> picture(std::uint32_t width, std::uint32_t height,
                                  std::vector<std::pair<std::size_t, std::uint8_t>> alphas) {
  std::vector<std::uint8_t> rgba(std::size_t{width} * height * 4, 0);
  for (std::size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
  for (const auto& [pixel, alpha] : alphas) rgba[pixel * 4 + 3] = alpha;
  return rgba;
}

TEST(AndMask, OneBitAPixelRowsTopDownPaddedTo16BitsSetBelowFullAlpha) {
  struct Case {
    const char* name;
    std::uint32_t width, height;
    std::vector<std::pair<std::size_t, std::uint8_t>> alphas;
    std::vector<std::uint8_t> mask;
  };
  const Case cases[] = {
      {"1x1 opaque: one row of two clear bytes", 1, 1, {}, {0x00, 0x00}},
      {"1x1 alpha 254", 1, 1, {{0, 254}}, {0x80, 0x00}},
      {"1x1 alpha 0", 1, 1, {{0, 0}}, {0x80, 0x00}},
      // The leftmost pixel is the most significant bit; bits past the width stay clear.
      {"3x1, rightmost transparent", 3, 1, {{2, 0}}, {0x20, 0x00}},
      {"16x1, first and last", 16, 1, {{0, 128}, {15, 1}}, {0x80, 0x01}},
      {"17x1 needs a second 16-bit unit", 17, 1, {{16, 0}}, {0x00, 0x00, 0x80, 0x00}},
      // The first mask row is the top picture row.
      {"2x3, top-left and bottom-right", 2, 3, {{0, 0}, {5, 0}}, {0x80, 0x00, 0x00, 0x00, 0x40, 0x00}},
      {"9x2, second row pixel 8", 9, 2, {{9 + 8, 10}}, {0x00, 0x00, 0x00, 0x80}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(and_mask_row_bytes(c.width), c.mask.size() / c.height);
    EXPECT_EQ(build_and_mask(picture(c.width, c.height, c.alphas), c.width, c.height), c.mask);
  }
}

TEST(AndMask, CornersOfALargePictureAreSetAndTheRestClear) {
  const std::uint32_t size = 256;
  const std::size_t last = size - 1;
  const auto mask = build_and_mask(
      picture(size, size, {{0, 0}, {last, 0}, {last * size, 0}, {last * size + last, 0}}), size, size);
  ASSERT_EQ(mask.size(), 32u * 256u);
  std::vector<std::uint8_t> expected(mask.size(), 0);
  expected[0] = 0x80;
  expected[31] = 0x01;
  expected[last * 32] = 0x80;
  expected[last * 32 + 31] = 0x01;
  EXPECT_EQ(mask, expected);
}

TEST(AndMask, NeverReadsPastAShortBuffer) {
  // Two pixels where 2x2 are claimed: only what exists is looked at.
  const std::vector<std::uint8_t> rgba = {0, 0, 0, 0, 0, 0, 0, 255};
  EXPECT_EQ(build_and_mask(rgba, 2, 2), (std::vector<std::uint8_t>{0x80, 0x00, 0x00, 0x00}));
}

TEST(ChannelSwap, ExchangesRedAndBlueAndKeepsGreenAndAlpha) {
  std::vector<std::uint8_t> pixels = {1, 2, 3, 4, 10, 20, 30, 0, 255, 128, 0, 77};
  swap_red_and_blue(pixels);
  EXPECT_EQ(pixels, (std::vector<std::uint8_t>{3, 2, 1, 4, 30, 20, 10, 0, 0, 128, 255, 77}));
}

}  // namespace
}  // namespace korvex
