// The main window's decisions that need no system call: sizes from DPI, style
// words from the attributes, the dark-mode rules by system build, the theme.
// Portable, so they are tested on the host.
#pragma once

#include <cstdint>
#include <optional>

namespace korvex {

struct LogicalSize {
  double width = 0;
  double height = 0;
};

struct PhysicalSize {
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool operator==(const PhysicalSize&) const = default;
};

inline constexpr std::uint32_t default_dpi = 96;

// The DPI divided by 96.
[[nodiscard]] double scale_factor_for_dpi(std::uint32_t dpi);
// Only a positive, finite, normal scale factor can size a window.
[[nodiscard]] bool is_valid_scale_factor(double scale_factor);
// A DPI query that answers 0 means the default.
[[nodiscard]] std::uint32_t dpi_or_default(std::uint32_t dpi);

// Each side times the scale, rounded half away from zero, limited to
// 0 ... 4294967295 and then to the signed 32-bit range.
[[nodiscard]] PhysicalSize physical_size(LogicalSize size, double scale_factor);

// A rectangle on the screen, in physical pixels; right and bottom are outside it.
struct ScreenRect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
  bool operator==(const ScreenRect&) const = default;
};

// Where the window goes when its outer size, as asked for, does not fit the
// work area of its monitor: each side that is too long becomes as long as
// the work area, and the window is moved only as far as needed to lie inside
// it. Nothing when the size fits: the window stays as the system placed it.
[[nodiscard]] std::optional<ScreenRect> fit_into_work_area(ScreenRect placed, PhysicalSize outer,
                                                           ScreenRect work_area);

// What the window is allowed and asked to do; the defaults are the program's.
struct WindowAttributes {
  bool resizable = true;
  bool minimizable = true;
  bool maximizable = true;
  bool closable = true;
  bool visible = true;  // shown at the end of creation
  bool focused = true;  // shown activated
  bool has_owner = false;
};

// The window's current state as the toolkit tracks it.
struct WindowFlags {
  WindowAttributes attributes;
  bool shown = false;
};

[[nodiscard]] std::uint32_t window_style(const WindowFlags& flags);
[[nodiscard]] std::uint32_t extended_window_style(const WindowFlags& flags);
// The ShowWindow command that brings the window to its flags' visibility.
[[nodiscard]] int show_command(const WindowFlags& flags);
// The 32-bit form kept in the window's user-data slot.
[[nodiscard]] std::uint32_t packed_state_flags(const WindowFlags& flags);

// Portable copies of the system's numbers, checked against <windows.h> where it is included.
namespace style_bits {
inline constexpr std::uint32_t visible = 0x10000000;          // WS_VISIBLE
inline constexpr std::uint32_t clip_siblings = 0x04000000;    // WS_CLIPSIBLINGS
inline constexpr std::uint32_t caption = 0x00C00000;          // WS_CAPTION
inline constexpr std::uint32_t system_menu = 0x00080000;      // WS_SYSMENU
inline constexpr std::uint32_t thick_frame = 0x00040000;      // WS_THICKFRAME
inline constexpr std::uint32_t minimize_box = 0x00020000;     // WS_MINIMIZEBOX
inline constexpr std::uint32_t maximize_box = 0x00010000;     // WS_MAXIMIZEBOX
inline constexpr std::uint32_t ex_window_edge = 0x00000100;   // WS_EX_WINDOWEDGE
inline constexpr std::uint32_t ex_accept_files = 0x00000010;  // WS_EX_ACCEPTFILES
inline constexpr std::uint32_t ex_app_window = 0x00040000;    // WS_EX_APPWINDOW
inline constexpr int show_hide = 0;                           // SW_HIDE
inline constexpr int show_no_activate = 4;                    // SW_SHOWNOACTIVATE
inline constexpr int show_show = 5;                           // SW_SHOW
}  // namespace style_bits

struct SystemVersion {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t build = 0;
};

// Dark frames exist from Windows 10 build 17763 on.
[[nodiscard]] bool dark_mode_available(const SystemVersion& version);
// DWMWA_USE_IMMERSIVE_DARK_MODE moved from 19 to 20 with build 18986.
[[nodiscard]] std::uint32_t dark_mode_attribute(std::uint32_t build);

// The application-wide opt-in (uxtheme ordinal 135) changed its argument with build 18362:
// a BOOL before, a one-byte mode from then on.
enum class AppDarkModeArgument { AllowBool, AllowDarkMode };
[[nodiscard]] AppDarkModeArgument app_dark_mode_argument(std::uint32_t build);
inline constexpr std::uint8_t preferred_app_mode_allow_dark = 1;

enum class WindowTheme { Light, Dark };

// What the system says when no preference decides.
struct SystemThemeSetting {
  std::optional<bool> apps_use_dark;  // nothing when the query is missing
  bool high_contrast = false;
};

// The window's preference, else the loop's, else the system's setting; light
// whenever dark frames are not available.
[[nodiscard]] WindowTheme decide_theme(bool dark_available, std::optional<WindowTheme> window_preference,
                                       std::optional<WindowTheme> loop_preference,
                                       const SystemThemeSetting& system);

}  // namespace korvex
