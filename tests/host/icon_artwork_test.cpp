// The shipped artwork through the program's own decoder: of the seven images in
// assets/app.ico, the 256-pixel PNG is the one the window gets.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <utility>

#include "icon/icon_image.h"

namespace korvex {
namespace {

TEST(ShippedArtwork, DecoderChoosesTheLargestImage) {
  const auto image = load_icon_image(std::string(KORVEX_TEST_SOURCE_DIR) + "/assets/app.ico");
  ASSERT_TRUE(image.has_value()) << image.error().reason;
  ASSERT_EQ(image->width, 256u);
  ASSERT_EQ(image->height, 256u);
  ASSERT_EQ(image->pixels.size(), 256u * 256u * 4u);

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

}  // namespace
}  // namespace korvex
