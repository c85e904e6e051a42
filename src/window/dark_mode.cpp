/*
 * Opts the process and its windows in to dark mode through uxtheme functions found by ordinal, and
 * sets a window's frame colour through dwmapi. The system version, read from ntdll, decides
 * whether uxtheme is loaded at all and which signature ordinal 135 is given. Both sets of
 * functions live in function-local statics, filled on first use and then shared by later calls.
 * Where dark mode is unavailable, the public functions do nothing or answer light.
 */
#include "window/dark_mode.h"

#include <cstdint>

#include "shell/system_library.h"

namespace korvex {
namespace {

using RtlGetVersionFunction = LONG(WINAPI*)(RTL_OSVERSIONINFOW*);
using RefreshColorPolicyFunction = void(WINAPI*)();                   // ordinal 104
using ShouldAppsUseDarkModeFunction = BOOLEAN(WINAPI*)();             // ordinal 132
using AllowDarkModeForWindowFunction = BOOLEAN(WINAPI*)(HWND, BOOL);  // ordinal 133
using AllowDarkModeForAppFunction = BOOLEAN(WINAPI*)(BOOL);           // ordinal 135, before 18362
using SetPreferredAppModeFunction = int(WINAPI*)(std::uint8_t);       // ordinal 135, 18362 on
using DwmSetWindowAttributeFunction = HRESULT(WINAPI*)(HWND, DWORD, LPCVOID, DWORD);

struct DarkMode {
  SystemVersion version;
  bool available = false;
  // Kept beside the pointers looked up in it, which are valid only while it stays loaded.
  SystemLibrary uxtheme;
  SystemFunction<RefreshColorPolicyFunction> refresh_color_policy;
  SystemFunction<ShouldAppsUseDarkModeFunction> should_apps_use_dark_mode;
  SystemFunction<AllowDarkModeForWindowFunction> allow_for_window;
  // At most one of this and `set_preferred_app_mode` is ever set, as both come from the same
  // ordinal.
  SystemFunction<AllowDarkModeForAppFunction> allow_for_app;
  SystemFunction<SetPreferredAppModeFunction> set_preferred_app_mode;
};

// Asks ntdll because RtlGetVersion reports the real version, whatever the program's manifest
// declares. Gives a default SystemVersion when the function is missing or fails.
SystemVersion read_system_version() {
  const SystemLibrary ntdll = SystemLibrary::load(L"ntdll.dll");
  const auto rtl_get_version = ntdll.function<RtlGetVersionFunction>("RtlGetVersion");
  RTL_OSVERSIONINFOW info{};
  // The call reads this size to learn which structure it was given, so it must be set first.
  info.dwOSVersionInfoSize = sizeof info;
  if (!rtl_get_version || rtl_get_version(&info) != 0) return {};
  return {info.dwMajorVersion, info.dwMinorVersion, info.dwBuildNumber};
}

DarkMode load_dark_mode() {
  DarkMode mode;
  mode.version = read_system_version();
  mode.available = dark_mode_available(mode.version);
  if (!mode.available) return mode;  // nothing of uxtheme is ever called then
  mode.uxtheme = SystemLibrary::load(L"uxtheme.dll");
  mode.refresh_color_policy = mode.uxtheme.unnamed_function<RefreshColorPolicyFunction>(104);
  mode.should_apps_use_dark_mode = mode.uxtheme.unnamed_function<ShouldAppsUseDarkModeFunction>(132);
  mode.allow_for_window = mode.uxtheme.unnamed_function<AllowDarkModeForWindowFunction>(133);
  // One export, two signatures: which one depends on the build.
  if (app_dark_mode_argument(mode.version.build) == AppDarkModeArgument::AllowDarkMode) {
    // The pointer type has to match the build: this function takes a mode number, the older one a
    // BOOL. The other member stays missing, so opt_app_in_to_dark_mode can simply test both.
    mode.set_preferred_app_mode = mode.uxtheme.unnamed_function<SetPreferredAppModeFunction>(135);
  } else {
    mode.allow_for_app = mode.uxtheme.unnamed_function<AllowDarkModeForAppFunction>(135);
  }
  return mode;
}

// The first caller does the loading, and other threads arriving meanwhile wait for it.
const DarkMode& dark_mode() {
  static const DarkMode mode = load_dark_mode();
  return mode;
}

// dwmapi is not one of the system's known DLLs: imported, a copy planted beside
// the program would be loaded before main. Looked up when a frame is first themed.
struct FrameAttributes {
  // Must stay declared before `set`, whose initialiser looks the function up in it.
  SystemLibrary dwmapi = SystemLibrary::load(L"dwmapi.dll");
  SystemFunction<DwmSetWindowAttributeFunction> set =
      dwmapi.function<DwmSetWindowAttributeFunction>("DwmSetWindowAttribute");
};

const FrameAttributes& frame_attributes() {
  static const FrameAttributes attributes;
  return attributes;
}

// A failed query counts as high contrast being off.
bool high_contrast_on() {
  HIGHCONTRASTA setting{};
  setting.cbSize = sizeof setting;
  if (!SystemParametersInfoA(SPI_GETHIGHCONTRAST, sizeof setting, &setting, 0)) return false;
  return (setting.dwFlags & HCF_HIGHCONTRASTON) != 0;
}

SystemThemeSetting system_theme_setting(const DarkMode& mode) {
  SystemThemeSetting setting;
  // Without the function, `apps_use_dark` keeps its default.
  if (mode.should_apps_use_dark_mode) setting.apps_use_dark = mode.should_apps_use_dark_mode() != 0;
  setting.high_contrast = high_contrast_on();
  return setting;
}

}  // namespace

void opt_app_in_to_dark_mode() {
  const DarkMode& mode = dark_mode();
  if (!mode.available) return;
  if (mode.set_preferred_app_mode) mode.set_preferred_app_mode(preferred_app_mode_allow_dark);
  if (mode.allow_for_app) mode.allow_for_app(TRUE);
  // Comes last, so that the refresh runs with the new mode already in place.
  if (mode.refresh_color_policy) mode.refresh_color_policy();
}

void allow_dark_mode_for_window(HWND window) {
  const DarkMode& mode = dark_mode();
  if (mode.available && mode.allow_for_window) mode.allow_for_window(window, TRUE);
}

// Returns the theme decided on, even when the frame attribute is missing or could not be set.
// Without dark mode the answer is light, whatever the preferences say, and the frame is left
// alone.
WindowTheme apply_window_theme(HWND window, std::optional<WindowTheme> window_preference,
                               std::optional<WindowTheme> loop_preference) {
  const DarkMode& mode = dark_mode();
  if (!mode.available) return WindowTheme::Light;
  // The system is asked only when no preference decides.
  const SystemThemeSetting system =
      window_preference || loop_preference ? SystemThemeSetting{} : system_theme_setting(mode);
  // `true` stands for dark mode being available, which the early return above has settled. With
  // either preference present, `system` holds only defaults.
  const WindowTheme theme = decide_theme(true, window_preference, loop_preference, system);
  const BOOL dark = theme == WindowTheme::Dark ? TRUE : FALSE;
  // A frame that keeps its colour is no reason to fail.
  if (const auto& set_attribute = frame_attributes().set) {
    // The attribute's number depends on the build. The value is passed by address with its size,
    // so `dark` has to be a BOOL and not a one-byte bool.
    set_attribute(window, dark_mode_attribute(mode.version.build), &dark, DWORD{sizeof dark});
  }
  return theme;
}

}  // namespace korvex
