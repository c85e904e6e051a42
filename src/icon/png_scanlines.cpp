/*
 * Turns the inflated bytes of a PNG into RGBA rows. png_layout works out the passes, their row
 * sizes and the total beforehand; decode_png uses the result for the inflater and for PngRows.
 * consume gathers a filter byte and a row from pieces of any size, and end_row undoes the filter,
 * expands the pixels and moves on to the next row or pass. Rows are gathered in the picture itself
 * or in a scratch buffer, as in_picture_ says. A bad filter type is kept in failure_ until finish
 * reports it.
 */
#include "icon/png_scanlines.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "icon/checked.h"

namespace korvex {
namespace {

// Pixel (i, j) of a pass belongs at column x0 + i * dx and row y0 + j * dy of the picture.
struct PassGrid {
  std::uint32_t x0, y0, dx, dy;
};
constexpr std::array<PassGrid, 7> adam7{
    {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}}};
constexpr PassGrid progressive{0, 0, 1, 1};

unsigned samples_per_pixel(std::uint8_t colour_type) {
  switch (colour_type) {
    case png_truecolour: return 3;
    case png_greyscale_alpha: return 2;
    case png_truecolour_alpha: return 4;
    default: return 1;  // greyscale, indexed
  }
}

// Counts the positions start, start + step and so on below size, rounding up: size 20, start 4,
// step 8 gives 23 / 8 = 2, columns 4 and 12. The comparison keeps the unsigned subtraction from
// wrapping when the picture ends before the pass starts.
std::uint32_t pass_extent(std::uint32_t size, std::uint32_t start, std::uint32_t step) {
  return size > start ? (size - start + step - 1) / step : 0;
}

// Picks whichever of left (a), above (b) and upper left (c) is closest to a + b - c, with ties
// going to a, then b. For 10, 20 and 15 the estimate is 15, so c is taken.
std::uint8_t paeth(int a, int b, int c) {
  const int pa = std::abs(b - c);
  const int pb = std::abs(a - c);
  const int pc = std::abs(a + b - 2 * c);
  if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(a);
  return static_cast<std::uint8_t>(pb <= pc ? b : c);
}

void unfilter_sub(std::uint8_t* cur, std::size_t n, unsigned bpp) {
  // Runs forwards because each byte needs its left neighbour already restored. The cast keeps the
  // sum modulo 256: 200 + 100 gives 44.
  for (std::size_t i = bpp; i < n; ++i) cur[i] = static_cast<std::uint8_t>(cur[i] + cur[i - bpp]);
}

void unfilter_up(std::uint8_t* cur, const std::uint8_t* prior, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) cur[i] = static_cast<std::uint8_t>(cur[i] + prior[i]);
}

void unfilter_average(std::uint8_t* cur, const std::uint8_t* prior, std::size_t n, unsigned bpp) {
  const std::size_t lead = std::min<std::size_t>(bpp, n);
  for (std::size_t i = 0; i < lead; ++i) cur[i] = static_cast<std::uint8_t>(cur[i] + (prior[i] >> 1));
  for (std::size_t i = lead; i < n; ++i) {
    // The two bytes are added as int, so 255 + 255 halves to 255 and loses no carry.
    cur[i] = static_cast<std::uint8_t>(cur[i] + ((cur[i - bpp] + prior[i]) >> 1));
  }
}

void unfilter_paeth(std::uint8_t* cur, const std::uint8_t* prior, std::size_t n, unsigned bpp) {
  const std::size_t lead = std::min<std::size_t>(bpp, n);
  // The first pixel has nothing to its left. With a and c zero, Paeth comes out as the byte above.
  for (std::size_t i = 0; i < lead; ++i) cur[i] = static_cast<std::uint8_t>(cur[i] + prior[i]);
  for (std::size_t i = lead; i < n; ++i) {
    cur[i] = static_cast<std::uint8_t>(cur[i] + paeth(cur[i - bpp], prior[i], prior[i - bpp]));
  }
}

// `prior` must be unfiltered already but not yet expanded, as the filters work on stored bytes.
Decoded<void> unfilter_row(std::uint8_t filter, std::uint8_t* cur, const std::uint8_t* prior, std::size_t n,
                           unsigned bpp) {
  switch (filter) {
    case 0: return {};
    case 1: unfilter_sub(cur, n, bpp); return {};
    case 2: unfilter_up(cur, prior, n); return {};
    case 3: unfilter_average(cur, prior, n, bpp); return {};
    case 4: unfilter_paeth(cur, prior, n, bpp); return {};
    default: return decode_failure("unknown PNG filter type");
  }
}

// The first row of a pass predicts from a row of zeros: Up changes nothing,
// Paeth always picks the left byte (Sub), Average halves only the left byte.
Decoded<void> unfilter_first_row(std::uint8_t filter, std::uint8_t* cur, std::size_t n, unsigned bpp) {
  switch (filter) {
    case 0:
    case 2: return {};
    case 1:
    case 4: unfilter_sub(cur, n, bpp); return {};
    case 3:
      for (std::size_t i = bpp; i < n; ++i) cur[i] = static_cast<std::uint8_t>(cur[i] + (cur[i - bpp] >> 1));
      return {};
    default: return decode_failure("unknown PNG filter type");
  }
}

void expand_truecolour_alpha(const std::uint8_t* line, const PngPass& pass, std::uint8_t* out_row) {
  // Holds without interlacing and for the last Adam7 pass. Both start at column 0, so the line is
  // copied whole.
  if (pass.dx == 1) {
    std::memcpy(out_row, line, std::size_t{pass.width} * 4);
    return;
  }
  for (std::uint32_t x = 0; x < pass.width; ++x) {
    // In the pass with x0 = 4 and dx = 8, stored pixel 1 goes to column 12, byte 48 of the row.
    std::memcpy(out_row + (std::size_t{pass.x0} + std::size_t{x} * pass.dx) * 4, line + std::size_t{x} * 4,
                4);
  }
}

void expand_truecolour(const std::uint8_t* line, const PngPass& pass, const PngColours& colours,
                       std::uint8_t* out_row) {
  for (std::uint32_t x = 0; x < pass.width; ++x, line += 3) {
    // The key samples are 16 bits wide, so one above 255 matches no pixel.
    const bool keyed = colours.has_key && line[0] == colours.key[0] && line[1] == colours.key[1] &&
                       line[2] == colours.key[2];
    // The Rgba value is complete before store writes it, which matters when line and out_row
    // overlap.
    store(out_row + (std::size_t{pass.x0} + std::size_t{x} * pass.dx) * 4,
          Rgba{line[0], line[1], line[2], static_cast<std::uint8_t>(keyed ? 0 : 255)});
  }
}

void expand_indexed(const std::uint8_t* line, const PngPass& pass, unsigned depth, const PngColours& colours,
                    std::uint8_t* out_row) {
  const unsigned per_byte = 8 / depth;
  const unsigned mask = (1u << depth) - 1;
  for (std::uint32_t x = 0; x < pass.width; ++x) {
    // At depth 2 a byte holds 4 pixels: pixel 5 is in byte 1, and its shift is 8 - 2 * 2 = 4.
    const unsigned shift = 8 - depth * (x % per_byte + 1);  // the leftmost pixel is in the high bits
    const unsigned index = (line[x / per_byte] >> shift) & mask;
    store(out_row + (std::size_t{pass.x0} + std::size_t{x} * pass.dx) * 4, colours.palette[index]);
  }
}

}  // namespace

std::optional<PngLayout> png_layout(const PngImageHeader& header) {
  const unsigned bits = samples_per_pixel(header.colour_type) * header.bit_depth;
  PngLayout layout{};
  // The distance to the byte the filters call left. Pixels smaller than a byte use 1, since bits /
  // 8 would be 0.
  layout.filter_stride = std::max(1u, bits / 8);
  const std::span<const PassGrid> grids =
      header.interlace != 0 ? std::span<const PassGrid>(adam7) : std::span<const PassGrid>(&progressive, 1);
  layout.pass_count = grids.size();
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < grids.size(); ++i) {
    const PassGrid& g = grids[i];
    const std::uint32_t width = pass_extent(header.width, g.x0, g.dx);
    const std::uint32_t height = pass_extent(header.height, g.y0, g.dy);
    // Rounded up to whole bytes: 5 pixels of 4 bits take (20 + 7) / 8 = 3.
    const std::uint64_t row_bytes = (std::uint64_t{width} * bits + 7) / 8;
    const auto bytes =
        width == 0 || height == 0 ? std::optional<std::uint64_t>(0) : checked_mul(height, row_bytes + 1);
    const auto row_size = checked_size(row_bytes);
    if (!bytes || !row_size) return std::nullopt;
    layout.passes[i] = PngPass{g.x0, g.y0, g.dx, g.dy, width, height, *row_size};
    const auto next = checked_add(total, *bytes);
    if (!next) return std::nullopt;
    total = *next;
  }
  const auto total_size = checked_size(total);
  if (!total_size) return std::nullopt;
  layout.total_bytes = *total_size;
  return layout;
}

PngRows::PngRows(const PngLayout& layout, const PngImageHeader& header, const PngColours& colours,
                 RgbaImage& image)
    : layout_(layout),
      header_(header),
      colours_(colours),
      image_(image),
      in_picture_(layout.pass_count == 1 && layout.passes[0].row_bytes <= std::size_t{image.width} * 4) {
  if (!in_picture_) {
    std::size_t widest = 0;
    for (std::size_t i = 0; i < layout.pass_count; ++i) widest = std::max(widest, layout.passes[i].row_bytes);
    // Two rows, because a filter needs the row before as well as the current one.
    scratch_.resize(2 * widest);
  }
  skip_empty_passes();
}

// Without interlacing, row r lies in the last bytes of picture row r. Its
// expansion then runs forwards in place: a pixel of at most 3 stored bytes
// grows to 4, so each is read before its bytes are written, and no write
// reaches a byte still to be read.
std::uint8_t* PngRows::stored_row(std::uint32_t row) {
  // Even rows use the first half and odd rows the second, so the prior row is still there without
  // being copied.
  if (!in_picture_) return scratch_.data() + (row % 2) * (scratch_.size() / 2);
  const std::size_t out_stride = std::size_t{image_.width} * 4;
  // A truecolour row of 10 pixels stores 30 of its 40 bytes, so row 0 starts at byte 10.
  return image_.pixels.data() + (std::size_t{row} + 1) * out_stride - layout_.passes[pass_].row_bytes;
}

void PngRows::expand(const std::uint8_t* line, std::uint32_t row) {
  const PngPass& pass = layout_.passes[pass_];
  std::uint8_t* out_row =
      image_.pixels.data() + (std::size_t{pass.y0} + std::size_t{row} * pass.dy) * image_.width * 4;
  if (line == out_row) return;  // 8-bit RGBA in place: the row is the picture already
  switch (header_.colour_type) {
    case png_truecolour_alpha: expand_truecolour_alpha(line, pass, out_row); break;
    case png_truecolour: expand_truecolour(line, pass, colours_, out_row); break;
    default: expand_indexed(line, pass, header_.bit_depth, colours_, out_row); break;
  }
}

// Keeps pass_ on a pass that has pixels, or at pass_count. An empty pass has no bytes in the
// stream, so stopping at one would take the next pass's filter byte for its own.
void PngRows::skip_empty_passes() {
  while (pass_ < layout_.pass_count &&
         (layout_.passes[pass_].width == 0 || layout_.passes[pass_].height == 0))
    ++pass_;
}

void PngRows::end_row() {
  const PngPass& pass = layout_.passes[pass_];
  std::uint8_t* line = stored_row(row_);
  const auto ok =
      row_ == 0 ? unfilter_first_row(filter_, line, pass.row_bytes, layout_.filter_stride)
                : unfilter_row(filter_, line, stored_row(row_ - 1), pass.row_bytes, layout_.filter_stride);
  if (!ok) {
    // Nothing is advanced here; consume drops all further bytes once failure_ is set.
    failure_ = ok.error();
    return;
  }
  if (!in_picture_) {
    expand(line, row_);
  } else {
    // A row in the picture is the prior of the next one, so it is expanded one row late.
    if (row_ > 0) expand(stored_row(row_ - 1), row_ - 1);
    // The last row is the prior of none, so it need not wait.
    if (row_ + 1 == pass.height) expand(line, row_);
  }
  filled_ = 0;
  have_filter_ = false;
  if (++row_ == pass.height) {
    row_ = 0;
    ++pass_;
    skip_empty_passes();
  }
}

void PngRows::consume(std::span<const std::uint8_t> bytes) {
  // Bytes after the last pass are dropped here; Inflater is what reports surplus data.
  while (!bytes.empty() && !failure_ && pass_ < layout_.pass_count) {
    if (!have_filter_) {
      filter_ = bytes.front();
      have_filter_ = true;
      bytes = bytes.subspan(1);
      // Back to the loop test, as the piece may end right after the filter byte.
      continue;
    }
    const std::size_t row_bytes = layout_.passes[pass_].row_bytes;
    // With 40 of 64 bytes filled and 100 on hand, 24 are taken and the other 76 go to the
    // following rows.
    const std::size_t n = std::min(row_bytes - filled_, bytes.size());
    std::memcpy(stored_row(row_) + filled_, bytes.data(), n);
    filled_ += n;
    bytes = bytes.subspan(n);
    if (filled_ == row_bytes) end_row();
  }
}

Decoded<void> PngRows::finish() const {
  if (failure_) return std::unexpected(*failure_);
  // Reached when fewer rows came in than the layout holds.
  if (pass_ < layout_.pass_count) return decode_failure("image data shorter than the picture");
  return {};
}

}  // namespace korvex
