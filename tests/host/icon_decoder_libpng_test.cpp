// Differential test of the icon decoder's PNG path against libpng, the
// reference decoder. Host only: this file is compiled only when CMake finds
// libpng and the build is not a cross build (tests/host/CMakeLists.txt).
//
// PNGs of every colour type, bit depth and interlace method are written by
// libpng, then decoded by ours and by libpng with expansion (palette to RGB,
// tRNS to alpha, depths below 8 to 8). Ours must accept exactly the pictures
// that expand to 8-bit RGBA, and give libpng's pixels for them.
#include <gtest/gtest.h>
#include <png.h>

#include <csetjmp>
#include <string>

#include "icon/icon_image.h"
#include "icon_decoder_fixtures.h"

namespace korvex {
namespace {

using test::Bytes;

struct PngForm {
  std::uint32_t width, height;
  int colour_type;
  int depth;
  bool interlaced;
  bool transparency;
  int palette_size;  // indexed only

  std::string name() const {
    return "colour type " + std::to_string(colour_type) + ", depth " + std::to_string(depth) + ", " +
           std::to_string(width) + "x" + std::to_string(height) + (interlaced ? ", interlaced" : "") +
           (transparency ? ", tRNS" : "") +
           (colour_type == 3 ? ", palette " + std::to_string(palette_size) : "");
  }
};

int channels(int colour_type) {
  switch (colour_type) {
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGBA: return 4;
    default: return 1;
  }
}

// The rule under test, stated once: only 8-bit RGBA after expansion.
bool expands_to_rgba8(const PngForm& f) {
  if (f.depth == 16) return false;
  switch (f.colour_type) {
    case PNG_COLOR_TYPE_RGBA: return true;
    case PNG_COLOR_TYPE_RGB:
    case PNG_COLOR_TYPE_PALETTE: return f.transparency;
    default: return false;
  }
}

// Packed sample rows; palette indices stay inside the palette. Pixel 0 is
// also the transparent key, so keyed pixels occur.
std::vector<Bytes> sample_rows(const PngForm& f, std::uint32_t seed) {
  Bytes random = test::pseudo_random_bytes(std::size_t{f.width} * f.height * 8, seed);
  const std::size_t row_bytes = (std::size_t{f.width} * channels(f.colour_type) * f.depth + 7) / 8;
  std::vector<Bytes> rows;
  std::size_t next = 0;
  for (std::uint32_t y = 0; y < f.height; ++y) {
    Bytes row(row_bytes, 0);
    if (f.colour_type == PNG_COLOR_TYPE_PALETTE || f.depth < 8) {
      const int per_byte = 8 / f.depth;
      const int limit = f.colour_type == PNG_COLOR_TYPE_PALETTE ? f.palette_size : 1 << f.depth;
      for (std::uint32_t x = 0; x < f.width; ++x) {
        const int value = random[next++] % limit;
        const int shift = 8 - f.depth * (static_cast<int>(x % per_byte) + 1);
        row[x / per_byte] = static_cast<std::uint8_t>(row[x / per_byte] | (value << shift));
      }
    } else {
      for (std::uint8_t& b : row) b = random[next++];
    }
    rows.push_back(row);
  }
  // Every third row repeats the first pixel, so the key colour shows up.
  const std::size_t pixel_bytes = static_cast<std::size_t>(channels(f.colour_type) * f.depth / 8);
  if (pixel_bytes > 0) {
    for (std::size_t y = 0; y < rows.size(); y += 3) {
      for (std::size_t i = 0; i < pixel_bytes && i < rows[y].size(); ++i) rows[y][i] = rows[0][i];
    }
  }
  return rows;
}

png_color_16 key_of(const PngForm& f, const Bytes& first_row) {
  png_color_16 key{};
  if (f.colour_type != PNG_COLOR_TYPE_GRAY && f.colour_type != PNG_COLOR_TYPE_RGB) return key;
  auto sample = [&](int i) -> png_uint_16 {
    if (f.depth == 16) return static_cast<png_uint_16>((first_row[2 * i] << 8) | first_row[2 * i + 1]);
    if (f.depth == 8) return first_row[i];
    return static_cast<png_uint_16>(first_row[0] >> (8 - f.depth));
  };
  if (f.colour_type == PNG_COLOR_TYPE_GRAY) {
    key.gray = sample(0);
  } else {
    key.red = sample(0), key.green = sample(1), key.blue = sample(2);
  }
  return key;
}

void on_error(png_structp png, png_const_charp message) {
  ADD_FAILURE() << "libpng: " << message;
  png_longjmp(png, 1);
}
void on_warning(png_structp, png_const_charp) {}
void append_output(png_structp png, png_bytep data, png_size_t size) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + size);
}
void no_flush(png_structp) {}

// Everything with a destructor is made by the caller: a longjmp out of here skips no destructor.
bool write_with_libpng(const PngForm& f, png_bytepp rows, const png_color* palette, const png_byte* alpha,
                       const png_color_16* key, Bytes* out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, on_error, on_warning);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, out, append_output, no_flush);
  png_set_IHDR(png, info, f.width, f.height, f.depth, f.colour_type,
               f.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (f.colour_type == PNG_COLOR_TYPE_PALETTE) png_set_PLTE(png, info, palette, f.palette_size);
  if (f.transparency && f.colour_type == PNG_COLOR_TYPE_PALETTE) {
    png_set_tRNS(png, info, alpha, f.palette_size > 1 ? f.palette_size - 1 : 1, nullptr);  // one entry short
  } else if (f.transparency) {
    png_set_tRNS(png, info, nullptr, 0, key);
  }
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);  // exercise every filter the writer picks
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

Bytes write_png(const PngForm& f, std::vector<Bytes>& rows) {
  std::vector<png_bytep> pointers;
  for (Bytes& row : rows) pointers.push_back(row.data());
  std::vector<png_color> palette;
  std::vector<png_byte> alpha;
  for (int i = 0; i < 256; ++i) {
    palette.push_back(
        {static_cast<png_byte>(i * 7), static_cast<png_byte>(255 - i), static_cast<png_byte>(i * 3)});
    alpha.push_back(static_cast<png_byte>(i * 37));
  }
  const png_color_16 key = key_of(f, rows[0]);
  Bytes out;
  EXPECT_TRUE(write_with_libpng(f, pointers.data(), palette.data(), alpha.data(), &key, &out)) << f.name();
  return out;
}

struct LibpngPicture {
  bool rgba8 = false;
  std::uint32_t width = 0, height = 0;
  Bytes pixels;
};

struct MemoryInput {
  const Bytes* bytes;
  std::size_t at;
};
void read_input(png_structp png, png_bytep data, png_size_t size) {
  auto* in = static_cast<MemoryInput*>(png_get_io_ptr(png));
  if (in->at + size > in->bytes->size()) png_error(png, "read past the end");
  std::copy_n(in->bytes->data() + in->at, size, data);
  in->at += size;
}

bool read_with_libpng(MemoryInput* in, LibpngPicture* picture, std::vector<png_bytep>* rows) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, on_error, on_warning);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, in, read_input);
  png_read_info(png, info);
  png_set_expand(png);  // palette to RGB, tRNS to alpha, depths below 8 to 8; 16 bits stay
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  picture->width = png_get_image_width(png, info);
  picture->height = png_get_image_height(png, info);
  picture->rgba8 = png_get_color_type(png, info) == PNG_COLOR_TYPE_RGBA && png_get_bit_depth(png, info) == 8;
  const std::size_t row_bytes = png_get_rowbytes(png, info);
  picture->pixels.resize(row_bytes * picture->height);
  rows->clear();
  for (std::uint32_t y = 0; y < picture->height; ++y) rows->push_back(picture->pixels.data() + y * row_bytes);
  png_read_image(png, rows->data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

LibpngPicture read_png(const Bytes& png) {
  MemoryInput in{&png, 0};
  LibpngPicture picture;
  std::vector<png_bytep> rows;
  EXPECT_TRUE(read_with_libpng(&in, &picture, &rows));
  return picture;
}

std::vector<PngForm> every_form() {
  struct Kind {
    int colour_type;
    std::vector<int> depths;
    bool transparency_allowed;
  };
  const std::vector<Kind> kinds = {{PNG_COLOR_TYPE_GRAY, {1, 2, 4, 8, 16}, true},
                                   {PNG_COLOR_TYPE_RGB, {8, 16}, true},
                                   {PNG_COLOR_TYPE_PALETTE, {1, 2, 4, 8}, true},
                                   {PNG_COLOR_TYPE_GRAY_ALPHA, {8, 16}, false},
                                   {PNG_COLOR_TYPE_RGBA, {8, 16}, false}};
  // The last is wider than an entry can say, and its 8-bit RGB and RGBA streams
  // are longer than the inflater's window, so rows arrive split across pieces.
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes = {
      {1, 1}, {5, 3}, {17, 9}, {40, 33}, {290, 80}};
  std::vector<PngForm> forms;
  for (const Kind& k : kinds) {
    for (int depth : k.depths) {
      for (bool transparency : {false, true}) {
        if (transparency && !k.transparency_allowed) continue;
        for (bool interlaced : {false, true}) {
          for (const auto& [w, h] : sizes) {
            // Palettes of full length and of fewer colours than the depth allows.
            const int full = 1 << std::min(depth, 8);
            const int palette_size =
                k.colour_type == PNG_COLOR_TYPE_PALETTE && w % 2 == 1 ? full : std::max(1, full / 2 + 1);
            forms.push_back(
                {w, h, k.colour_type, depth, interlaced, transparency, std::min(palette_size, full)});
          }
        }
      }
    }
  }
  return forms;
}

TEST(IconPngAgainstLibpng, SameAcceptanceAndSamePixelsForEveryForm) {
  int accepted = 0;
  std::uint32_t seed = 1;
  for (const PngForm& form : every_form()) {
    std::vector<Bytes> rows = sample_rows(form, seed++);
    const Bytes png = write_png(form, rows);
    ASSERT_FALSE(png.empty()) << form.name();
    const LibpngPicture reference = read_png(png);
    const auto ours = decode_icon_image(test::ico_of_png(png, form.width, form.height));

    EXPECT_EQ(reference.rgba8, expands_to_rgba8(form)) << "the rule disagrees with libpng: " << form.name();
    ASSERT_EQ(ours.has_value(), expands_to_rgba8(form))
        << form.name() << ": " << (ours ? "accepted" : ours.error().reason);
    if (!ours) continue;
    ++accepted;
    EXPECT_EQ(ours->width, reference.width) << form.name();
    EXPECT_EQ(ours->height, reference.height) << form.name();
    EXPECT_EQ(ours->pixels, reference.pixels) << form.name();
  }
  EXPECT_GT(accepted, 40);  // the comparison ran for every accepted form, not for none
}

}  // namespace
}  // namespace korvex
