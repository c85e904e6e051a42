// The window icon made from RGBA pixels: what Windows holds after CreateIcon,
// and when the shared handle lets it go.
#include "icon/app_icon.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <thread>
#include <vector>

namespace korvex {
namespace {

// Two groups of tests check icons from both ends. The CreateAppIcon tests pass small RGBA pictures
// to create_app_icon and read the icon's bitmaps back through GDI, so they compare with what
// Windows stored and not with the input. The ownership tests hand raw handles to AppIcon::adopt
// together with count_destroy, which records releases in two globals shared by the tests, so a
// test that counts sets the total to zero first. The last test joins the two by asking Windows
// whether a created handle still answers after each release.
RgbaImage opaque_picture(std::uint32_t width, std::uint32_t height, std::uint8_t r, std::uint8_t g,
                         std::uint8_t b) {
  RgbaImage image{width, height, {}};
  // One factor is widened before the product is taken; in 32 bits 65536 x 65536 would wrap to 0
  // and leave the picture empty.
  for (std::uint64_t i = 0; i < std::uint64_t{width} * height; ++i)
    image.pixels.insert(image.pixels.end(), {r, g, b, 255});
  return image;
}

// The two bitmaps GetIconInfo hands out, which the caller must delete.
struct IconBitmaps {
  // Must stay declared before valid: members are initialised in this order, so the zeroing comes
  // first and GetIconInfo then fills the handles. When that call fails, the null handles make the
  // destructor skip both deletes.
  ICONINFO info{};
  bool valid = false;
  explicit IconBitmaps(HICON icon) : valid(GetIconInfo(icon, &info) != FALSE) {}
  ~IconBitmaps() {
    if (info.hbmColor) DeleteObject(info.hbmColor);
    if (info.hbmMask) DeleteObject(info.hbmMask);
  }
  // A copy would delete the same two bitmaps a second time.
  IconBitmaps(const IconBitmaps&) = delete;
  IconBitmaps& operator=(const IconBitmaps&) = delete;
};

BITMAP bitmap_info(HBITMAP bitmap) {
  BITMAP info{};
  GetObjectW(bitmap, sizeof info, &info);
  return info;
}

// The bitmap's bits as the system keeps them: rows top to bottom, each padded to 16 bits.
std::vector<std::uint8_t> bitmap_bits(HBITMAP bitmap) {
  const BITMAP info = bitmap_info(bitmap);
  // bmWidthBytes is the padded row length: a mask 1 pixel wide takes 2 bytes a row, one 256 wide
  // takes 32.
  std::vector<std::uint8_t> bits(static_cast<std::size_t>(info.bmWidthBytes) *
                                 static_cast<std::size_t>(info.bmHeight));
  const LONG copied = GetBitmapBits(bitmap, static_cast<LONG>(bits.size()), bits.data());
  // The call returns the number of bytes it copied, 0 on failure, so a failed read ends as an
  // empty vector that no expected value matches.
  bits.resize(static_cast<std::size_t>(copied));
  return bits;
}

// A colour bitmap's pixels as 32-bit blue, green, red, alpha, rows top to bottom.
std::vector<std::uint8_t> colour_pixels(HBITMAP bitmap, int width, int height) {
  BITMAPINFO request{};
  request.bmiHeader.biSize = sizeof request.bmiHeader;
  request.bmiHeader.biWidth = width;
  // A negative height asks for rows from the top down; a positive one would return the last row
  // first and turn every y in the tests upside down.
  request.bmiHeader.biHeight = -height;
  request.bmiHeader.biPlanes = 1;
  request.bmiHeader.biBitCount = 32;
  request.bmiHeader.biCompression = BI_RGB;
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  // GetDIBits needs a device context even for a bitmap that is not selected into one; the screen's
  // serves and has to be given back.
  HDC screen = GetDC(nullptr);
  const int rows =
      GetDIBits(screen, bitmap, 0, static_cast<UINT>(height), pixels.data(), &request, DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  // A partial read counts as none, so callers see a wrong size and never compare rows left at
  // zero.
  if (rows != height) pixels.clear();
  return pixels;
}

TEST(CreateAppIcon, ReportsMalformedPicturesBeforeAskingTheSystem) {
  using Kind = IconError::Kind;
  struct Case {
    const char* name;
    RgbaImage image;
    Kind kind;
  };
  // The cases also fix which fault is named when several apply: a zero width wins although 8 bytes
  // are two whole pixels, and 15 bytes are reported as a broken pixel before the count is
  // compared. 12 bytes are whole pixels, but 3 where 2x2 needs 4.
  const Case cases[] = {
      {"0x0", {0, 0, {}}, Kind::ZeroDimension},
      {"width 0 with bytes", {0, 2, std::vector<std::uint8_t>(8)}, Kind::ZeroDimension},
      {"2x2 with 15 bytes", {2, 2, std::vector<std::uint8_t>(15)}, Kind::ByteCountNotMultipleOfFour},
      {"2x2 with 12 bytes", {2, 2, std::vector<std::uint8_t>(12)}, Kind::PixelCountMismatch},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto icon = create_app_icon(c.image);
    ASSERT_FALSE(icon.has_value());
    EXPECT_EQ(icon.error().kind, c.kind);
  }
}

TEST(CreateAppIcon, OneOpaquePixelGivesOneMaskRowOfClearBits) {
  const auto icon = create_app_icon(opaque_picture(1, 1, 10, 20, 30));
  ASSERT_TRUE(icon.has_value()) << icon.error().system_code;
  IconBitmaps bitmaps(icon->handle());
  ASSERT_TRUE(bitmaps.valid);
  EXPECT_TRUE(bitmaps.info.fIcon);
  ASSERT_NE(bitmaps.info.hbmColor, nullptr);
  const BITMAP mask = bitmap_info(bitmaps.info.hbmMask);
  EXPECT_EQ(mask.bmWidth, 1);
  EXPECT_EQ(mask.bmHeight, 1);
  EXPECT_EQ(mask.bmBitsPixel, 1);
  // One pixel needs one bit, but the row is padded to 16, hence two bytes. A clear bit means the
  // pixel is drawn.
  EXPECT_EQ(bitmap_bits(bitmaps.info.hbmMask), (std::vector<std::uint8_t>{0x00, 0x00}));
  // Red 10, green 20, blue 30 come back with red and blue swapped, since Windows keeps blue first.
  EXPECT_EQ(colour_pixels(bitmaps.info.hbmColor, 1, 1), (std::vector<std::uint8_t>{30, 20, 10, 255}));
}

TEST(CreateAppIcon, TransparentCornersKeepTheirAlphaAndAreMasked) {
  const int size = 256;
  RgbaImage image = opaque_picture(size, size, 200, 100, 50);
  const auto set_alpha = [&](int x, int y, std::uint8_t alpha) {
    // Alpha is the fourth byte of a pixel. For x 128, y 3 the index is (3 * 256 + 128) * 4 + 3 =
    // 3587.
    image.pixels[(static_cast<std::size_t>(y) * size + static_cast<std::size_t>(x)) * 4 + 3] = alpha;
  };
  // Clears a 3x3 block in each corner; size - 1 - x and size - 1 - y mirror the top left one.
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 3; ++x) {
      set_alpha(x, y, 0);
      set_alpha(size - 1 - x, y, 0);
      set_alpha(x, size - 1 - y, 0);
      set_alpha(size - 1 - x, size - 1 - y, 0);
    }
  }
  set_alpha(128, 3, 128);  // a soft edge: masked, and its alpha kept in the colour bits

  const auto icon = create_app_icon(std::move(image));
  ASSERT_TRUE(icon.has_value()) << icon.error().system_code;
  IconBitmaps bitmaps(icon->handle());
  ASSERT_TRUE(bitmaps.valid);

  const auto colour = colour_pixels(bitmaps.info.hbmColor, size, size);
  // Stops here after a failed read, because the pixel lambda below indexes without a bounds check.
  ASSERT_EQ(colour.size(), std::size_t{size} * size * 4);
  const auto pixel = [&](int x, int y) {
    const auto* p = &colour[(static_cast<std::size_t>(y) * size + static_cast<std::size_t>(x)) * 4];
    return std::vector<std::uint8_t>(p, p + 4);
  };
  const auto mask = bitmap_bits(bitmaps.info.hbmMask);
  // 256 pixels make 32 bytes a row, already a multiple of 16 bits, so there is no padding: 8192
  // bytes in all.
  ASSERT_EQ(mask.size(), std::size_t{size} * size / 8);
  const auto masked = [&](int x, int y) {
    // The leftmost pixel sits in the highest bit of its byte. For x 128, y 3 that is byte 3 * 32 +
    // 16 = 112, bit 0x80.
    return (mask[static_cast<std::size_t>(y) * (size / 8) + static_cast<std::size_t>(x / 8)] &
            (0x80 >> (x % 8))) != 0;
  };

  for (const auto& [x, y] : {std::pair{0, 0}, {2, 2}, {size - 1, 0}, {0, size - 1}, {size - 1, size - 1}}) {
    SCOPED_TRACE(testing::Message() << "corner pixel " << x << "," << y);
    EXPECT_EQ(pixel(x, y)[3], 0);
    EXPECT_TRUE(masked(x, y));
  }
  // Blue, green, red in the system's order; alpha untouched.
  EXPECT_EQ(pixel(128, 128), (std::vector<std::uint8_t>{50, 100, 200, 255}));
  EXPECT_FALSE(masked(128, 128));
  // The first pixel diagonally outside the cleared block, so a mask shifted by one would show
  // here.
  EXPECT_FALSE(masked(3, 3));
  EXPECT_EQ(pixel(128, 3)[3], 128);
  EXPECT_TRUE(masked(128, 3));
}

// Atomic because the last release, and with it count_destroy, may happen on whichever thread lets
// go last.
std::atomic<int> destroyed{0};
std::atomic<HICON> last_destroyed{nullptr};
// Stands in for the normal release function, yet still destroys the icon so that the tests leak no
// handles.
void count_destroy(HICON icon) {
  destroyed.fetch_add(1);
  last_destroyed.store(icon);
  DestroyIcon(icon);
}

HICON small_system_icon() {
  // Mask rows are padded to 16 bits, so one pixel takes two bytes; the colour row below is one
  // 32-bit pixel.
  const std::uint8_t and_bits[2] = {0, 0};
  const std::uint8_t xor_bits[4] = {1, 2, 3, 255};
  return CreateIcon(nullptr, 1, 1, 1, 32, and_bits, xor_bits);
}

TEST(AppIcon, CopiesShareOneIconDestroyedOnceAtTheLastRelease) {
  destroyed = 0;
  HICON raw = small_system_icon();
  ASSERT_NE(raw, nullptr);
  std::optional<AppIcon> first = AppIcon::adopt(raw, &count_destroy);
  std::optional<AppIcon> second = *first;
  // Holds an icon of its own, so the assignment below has something to release: the count goes to
  // 1 and the handle destroyed is not raw.
  std::optional<AppIcon> third = AppIcon::adopt(small_system_icon(), &count_destroy);
  *third = *second;  // assigning a copy releases what it held before
  EXPECT_EQ(destroyed, 1);
  EXPECT_NE(last_destroyed.load(), raw);
  EXPECT_EQ(first->handle(), raw);
  EXPECT_EQ(second->handle(), raw);
  EXPECT_EQ(third->handle(), raw);

  *first = *first;
  // Moving takes the share along and leaves the source with a null handle. From here moved also
  // owns raw, which is why resetting the three others leaves the count at 1.
  AppIcon moved = std::move(*second);
  EXPECT_EQ(second->handle(), nullptr);
  EXPECT_EQ(moved.handle(), raw);
  first.reset();
  second.reset();
  third.reset();
  EXPECT_EQ(destroyed, 1) << "destroyed while a copy was still held";
  { AppIcon last = std::move(moved); }
  EXPECT_EQ(destroyed, 2);
  EXPECT_EQ(last_destroyed.load(), raw);
}

TEST(AppIcon, CopiesReleasedOnManyThreadsDestroyTheIconOnce) {
  destroyed = 0;
  std::optional<AppIcon> icon = AppIcon::adopt(small_system_icon(), &count_destroy);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // Each closure gets its copy on this thread before the original is reset, so the icon stays
    // owned while the workers copy and release it 1000 times each.
    threads.emplace_back([copy = *icon] {
      for (int i = 0; i < 1000; ++i) {
        AppIcon again = copy;
        (void)again.handle();
      }
    });
  }
  icon.reset();
  // The count is final only after every thread has ended and dropped its copy.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(destroyed, 1);
}

TEST(AppIcon, TheCreatedIconLivesUntilItsLastCopyIsReleased) {
  auto created = create_app_icon(opaque_picture(16, 16, 1, 2, 3));
  ASSERT_TRUE(created.has_value());
  // A bare handle that owns nothing, kept to ask about the icon after its owners are gone.
  const HICON handle = created->handle();
  std::optional<AppIcon> window_copy = *created;
  std::optional<AppIcon> taskbar_copy = *created;
  { AppIcon dropped = std::move(*created); }
  window_copy.reset();
  // GetIconInfo serves as the probe: it succeeds while the icon exists and fails once the last
  // copy has destroyed it. The temporary frees the bitmaps it received.
  EXPECT_TRUE(IconBitmaps(handle).valid);
  taskbar_copy.reset();
  EXPECT_FALSE(IconBitmaps(handle).valid);
}

}  // namespace
}  // namespace korvex
