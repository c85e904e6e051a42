// From inflated PNG scanlines to RGBA: the pass layout, filter reconstruction
// and expansion of the three forms that give 8-bit RGBA, a row at a time as the
// stream is inflated.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "icon/decode_result.h"
#include "icon/icon_image.h"
#include "icon/png_decoder.h"
#include "icon/rgba.h"

namespace korvex {

// One pass of the picture (the only one without interlacing): its pixels sit
// at (x0 + i * dx, y0 + j * dy).
struct PngPass {
  std::uint32_t x0, y0, dx, dy;
  std::uint32_t width, height;  // 0 when the picture is too small for this pass
  std::size_t row_bytes;        // without the filter byte
};

struct PngLayout {
  std::array<PngPass, 7> passes;
  std::size_t pass_count;
  std::size_t total_bytes;  // inflated size, filter bytes included
  unsigned filter_stride;   // bytes between a byte and the one its filters predict from
};

// Nothing when a size overflows.
[[nodiscard]] std::optional<PngLayout> png_layout(const PngImageHeader& header);

// What expansion needs besides the samples: the palette with tRNS alpha, or
// the truecolour key that tRNS makes transparent.
struct PngColours {
  Palette palette = black_palette();
  bool has_key = false;
  std::array<std::uint16_t, 3> key{};
};

// Takes the inflated stream piece by piece and rebuilds the picture from it, so
// the stream is never held whole: a picture at the size limit needs the
// picture's memory, not twice that. Without interlacing each row is inflated
// into the end of its own picture row, unfiltered there against the row above
// and expanded in place once the row below has used it; interlaced rows pass
// through two rows of scratch. The header is one of the accepted forms.
class PngRows {
 public:
  // `image` has its size; `layout` and `colours` outlive this object.
  PngRows(const PngLayout& layout, const PngImageHeader& header, const PngColours& colours, RgbaImage& image);

  // The next bytes of the inflated stream, never more than the layout's total.
  void consume(std::span<const std::uint8_t> bytes);

  // Once the whole stream was consumed: the first filter failure, if any. A
  // bad filter stops the work at once but is reported only here, after the
  // stream's own checks.
  [[nodiscard]] Decoded<void> finish() const;

 private:
  [[nodiscard]] std::uint8_t* stored_row(std::uint32_t row);
  void end_row();
  void expand(const std::uint8_t* line, std::uint32_t row);
  void skip_empty_passes();

  const PngLayout& layout_;
  const PngImageHeader& header_;
  const PngColours& colours_;
  RgbaImage& image_;
  const bool in_picture_;              // rows stored in the picture itself, not in `scratch_`
  std::vector<std::uint8_t> scratch_;  // interlaced: two rows of the widest pass
  std::size_t pass_ = 0;
  std::uint32_t row_ = 0;   // in the current pass
  std::size_t filled_ = 0;  // bytes of the current row after its filter byte
  bool have_filter_ = false;
  std::uint8_t filter_ = 0;
  std::optional<DecodeFailure> failure_;
};

}  // namespace korvex
