/*
 * Works out the window's sizes, position, style words and theme from the arguments alone, keeping
 * no state between calls. A DPI becomes a scale factor, which turns a logical size into physical
 * pixels; an outer size too big for the monitor is then cut down and moved. The style, show and
 * packed words are read from the same WindowFlags, so they agree only when computed from the same
 * flags.
 */
#include "window/window_decisions.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

namespace korvex {
namespace {

// A side of 801 at scale 1.5 is 1201.5 and becomes 1202.
std::int32_t physical_length(double logical, double scale_factor) {
  const double rounded = std::round(logical * scale_factor);  // halves away from zero
  if (!(rounded > 0)) return 0;                               // also NaN
  const double unsigned_limit = 4294967295.0;
  const double limited = rounded < unsigned_limit ? rounded : unsigned_limit;
  constexpr double signed_limit = std::numeric_limits<std::int32_t>::max();
  // Limited before the cast, because converting a double outside the 32-bit range is undefined. An
  // infinite length ends as 2147483647.
  return static_cast<std::int32_t>(limited < signed_limit ? limited : signed_limit);
}

}  // namespace

double scale_factor_for_dpi(std::uint32_t dpi) {
  // The cast comes first to avoid integer division: 120 DPI gives 1.25, not 1.
  return static_cast<double>(dpi) / default_dpi;
}

bool is_valid_scale_factor(double scale_factor) {
  return std::isnormal(scale_factor) && scale_factor > 0;
}

std::uint32_t dpi_or_default(std::uint32_t dpi) {
  return dpi == 0 ? default_dpi : dpi;
}

PhysicalSize physical_size(LogicalSize size, double scale_factor) {
  return {physical_length(size.width, scale_factor), physical_length(size.height, scale_factor)};
}

namespace {

// The start on one axis that keeps `length` inside [low, high), moving as little as possible.
std::int32_t start_inside(std::int32_t start, std::int32_t length, std::int32_t low, std::int32_t high) {
  // The outer max lets the low edge win. With start 1500 and length 800 in [0, 1920), the start
  // becomes 1120.
  return std::max(low, std::min(start, high - length));
}

}  // namespace

std::optional<ScreenRect> fit_into_work_area(ScreenRect placed, PhysicalSize outer, ScreenRect work_area) {
  const std::int32_t work_width = work_area.right - work_area.left;
  const std::int32_t work_height = work_area.bottom - work_area.top;
  // Only the size is tested, not the position. Once one side is too long, the other may be moved
  // as well.
  if (outer.width <= work_width && outer.height <= work_height) return std::nullopt;
  const std::int32_t width = std::min(outer.width, work_width);
  const std::int32_t height = std::min(outer.height, work_height);
  const std::int32_t left = start_inside(placed.left, width, work_area.left, work_area.right);
  const std::int32_t top = start_inside(placed.top, height, work_area.top, work_area.bottom);
  return ScreenRect{left, top, left + width, top + height};
}

std::uint32_t window_style(const WindowFlags& flags) {
  using namespace style_bits;
  const WindowAttributes& a = flags.attributes;
  std::uint32_t style = caption | system_menu | clip_siblings;
  if (a.resizable) style |= thick_frame;
  if (a.minimizable) style |= minimize_box;
  if (a.maximizable) style |= maximize_box;
  if (flags.shown) style |= visible;
  return style;
}

std::uint32_t extended_window_style(const WindowFlags& flags) {
  using namespace style_bits;
  std::uint32_t style = ex_window_edge | ex_accept_files;
  // A window without an owner gets its own taskbar button.
  if (!flags.attributes.has_owner) style |= ex_app_window;
  return style;
}

int show_command(const WindowFlags& flags) {
  // Focus counts only for a shown window; a hidden one gets the hide command either way.
  if (!flags.shown) return style_bits::show_hide;
  return flags.attributes.focused ? style_bits::show_show : style_bits::show_no_activate;
}

std::uint32_t packed_state_flags(const WindowFlags& flags) {
  const WindowAttributes& a = flags.attributes;
  // The order here is the bit layout, from resizable in bit 0 to shown in bit 7. The default flags
  // give 63, and 191 once shown.
  const bool bits[] = {a.resizable, a.minimizable, a.maximizable, a.closable,
                       a.visible,   a.focused,     a.has_owner,   flags.shown};
  std::uint32_t packed = 0;
  for (std::uint32_t i = 0; i < std::size(bits); ++i) packed |= static_cast<std::uint32_t>(bits[i]) << i;
  return packed;
}

bool dark_mode_available(const SystemVersion& version) {
  // Windows 11 also reports version 10.0, with higher build numbers, so it passes.
  return version.major == 10 && version.minor == 0 && version.build >= 17763;
}

std::uint32_t dark_mode_attribute(std::uint32_t build) {
  return build >= 18986 ? 20 : 19;
}

AppDarkModeArgument app_dark_mode_argument(std::uint32_t build) {
  return build >= 18362 ? AppDarkModeArgument::AllowDarkMode : AppDarkModeArgument::AllowBool;
}

WindowTheme decide_theme(bool dark_available, std::optional<WindowTheme> window_preference,
                         std::optional<WindowTheme> loop_preference, const SystemThemeSetting& system) {
  if (!dark_available) return WindowTheme::Light;
  if (window_preference) return *window_preference;
  if (loop_preference) return *loop_preference;
  // A missing setting counts as light. High contrast overrules the system's dark setting, but not
  // a preference, which has returned above.
  const bool dark = system.apps_use_dark.value_or(false) && !system.high_contrast;
  return dark ? WindowTheme::Dark : WindowTheme::Light;
}

}  // namespace korvex
