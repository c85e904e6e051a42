#include "icon/png_scanlines.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "icon/checked.h"

namespace korvex {
namespace {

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

std::uint32_t pass_extent(std::uint32_t size, std::uint32_t start, std::uint32_t step) {
  return size > start ? (size - start + step - 1) / step : 0;
}

std::uint8_t paeth(int a, int b, int c) {
  const int pa = std::abs(b - c);
  const int pb = std::abs(a - c);
  const int pc = std::abs(a + b - 2 * c);
  if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(a);
  return static_cast<std::uint8_t>(pb <= pc ? b : c);
}

void unfilter_sub(std::uint8_t* cur, std::size_t n, unsigned bpp) {
  for (std::size_t i = bpp; i < n; ++i) cur[i] = static_cast<std::uint8_t>(cur[i] + cur[i - bpp]);
}

void unfilter_up(std::uint8_t* cur, const std::uint8_t* prior, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) cur[i] = static_cast<std::uint8_t>(cur[i] + prior[i]);
}

void unfilter_average(std::uint8_t* cur, const std::uint8_t* prior, std::size_t n, unsigned bpp) {
  const std::size_t lead = std::min<std::size_t>(bpp, n);
  for (std::size_t i = 0; i < lead; ++i) cur[i] = static_cast<std::uint8_t>(cur[i] + (prior[i] >> 1));
  for (std::size_t i = lead; i < n; ++i) {
    cur[i] = static_cast<std::uint8_t>(cur[i] + ((cur[i - bpp] + prior[i]) >> 1));
  }
}

void unfilter_paeth(std::uint8_t* cur, const std::uint8_t* prior, std::size_t n, unsigned bpp) {
  const std::size_t lead = std::min<std::size_t>(bpp, n);
  for (std::size_t i = 0; i < lead; ++i) cur[i] = static_cast<std::uint8_t>(cur[i] + prior[i]);
  for (std::size_t i = lead; i < n; ++i) {
    cur[i] = static_cast<std::uint8_t>(cur[i] + paeth(cur[i - bpp], prior[i], prior[i - bpp]));
  }
}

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

void expand_truecolour_alpha(const std::uint8_t* line, const PngPass& pass, std::uint8_t* out_row) {
  if (pass.dx == 1) {
    std::memcpy(out_row, line, std::size_t{pass.width} * 4);
    return;
  }
  for (std::uint32_t x = 0; x < pass.width; ++x) {
    std::memcpy(out_row + (std::size_t{pass.x0} + std::size_t{x} * pass.dx) * 4, line + std::size_t{x} * 4,
                4);
  }
}

void expand_truecolour(const std::uint8_t* line, const PngPass& pass, const PngColours& colours,
                       std::uint8_t* out_row) {
  for (std::uint32_t x = 0; x < pass.width; ++x, line += 3) {
    const bool keyed = colours.has_key && line[0] == colours.key[0] && line[1] == colours.key[1] &&
                       line[2] == colours.key[2];
    store(out_row + (std::size_t{pass.x0} + std::size_t{x} * pass.dx) * 4,
          Rgba{line[0], line[1], line[2], static_cast<std::uint8_t>(keyed ? 0 : 255)});
  }
}

void expand_indexed(const std::uint8_t* line, const PngPass& pass, unsigned depth, const PngColours& colours,
                    std::uint8_t* out_row) {
  const unsigned per_byte = 8 / depth;
  const unsigned mask = (1u << depth) - 1;
  for (std::uint32_t x = 0; x < pass.width; ++x) {
    const unsigned shift = 8 - depth * (x % per_byte + 1);  // the leftmost pixel is in the high bits
    const unsigned index = (line[x / per_byte] >> shift) & mask;
    store(out_row + (std::size_t{pass.x0} + std::size_t{x} * pass.dx) * 4, colours.palette[index]);
  }
}

}  // namespace

std::optional<PngLayout> png_layout(const PngImageHeader& header) {
  const unsigned bits = samples_per_pixel(header.colour_type) * header.bit_depth;
  PngLayout layout{};
  layout.filter_stride = std::max(1u, bits / 8);
  const std::span<const PassGrid> grids =
      header.interlace != 0 ? std::span<const PassGrid>(adam7) : std::span<const PassGrid>(&progressive, 1);
  layout.pass_count = grids.size();
  std::uint64_t offset = 0;
  for (std::size_t i = 0; i < grids.size(); ++i) {
    const PassGrid& g = grids[i];
    const std::uint32_t width = pass_extent(header.width, g.x0, g.dx);
    const std::uint32_t height = pass_extent(header.height, g.y0, g.dy);
    const std::uint64_t row_bytes = (std::uint64_t{width} * bits + 7) / 8;
    const auto bytes =
        width == 0 || height == 0 ? std::optional<std::uint64_t>(0) : checked_mul(height, row_bytes + 1);
    const auto row_size = checked_size(row_bytes);
    const auto start = checked_size(offset);
    if (!bytes || !row_size || !start) return std::nullopt;
    layout.passes[i] = PngPass{g.x0, g.y0, g.dx, g.dy, width, height, *row_size, *start};
    const auto next = checked_add(offset, *bytes);
    if (!next) return std::nullopt;
    offset = *next;
  }
  const auto total = checked_size(offset);
  if (!total) return std::nullopt;
  layout.total_bytes = *total;
  return layout;
}

Decoded<void> reconstruct_pass(std::span<std::uint8_t> data, const PngPass& pass, unsigned filter_stride) {
  const std::vector<std::uint8_t> zero_row(pass.row_bytes);  // the row above the first
  const std::uint8_t* prior = zero_row.data();
  const std::size_t stride = pass.row_bytes + 1;
  for (std::uint32_t y = 0; y < pass.height; ++y) {
    std::uint8_t* line = data.data() + std::size_t{y} * stride;
    if (auto ok = unfilter_row(line[0], line + 1, prior, pass.row_bytes, filter_stride); !ok) return ok;
    prior = line + 1;
  }
  return {};
}

void expand_pass(std::span<const std::uint8_t> data, const PngPass& pass, const PngImageHeader& header,
                 const PngColours& colours, RgbaImage& image) {
  const std::size_t stride = pass.row_bytes + 1;
  const std::size_t out_stride = std::size_t{image.width} * 4;
  for (std::uint32_t y = 0; y < pass.height; ++y) {
    const std::uint8_t* line = data.data() + std::size_t{y} * stride + 1;
    std::uint8_t* out_row =
        image.pixels.data() + (std::size_t{pass.y0} + std::size_t{y} * pass.dy) * out_stride;
    switch (header.colour_type) {
      case png_truecolour_alpha: expand_truecolour_alpha(line, pass, out_row); break;
      case png_truecolour: expand_truecolour(line, pass, colours, out_row); break;
      default: expand_indexed(line, pass, header.bit_depth, colours, out_row); break;
    }
  }
}

}  // namespace korvex
