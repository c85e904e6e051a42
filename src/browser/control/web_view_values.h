// The fixed values the browser control is created with. Portable.
#pragma once

#include <cstddef>

namespace korvex {

// Three browser features off by name; media may play, with sound, without a user gesture.
inline constexpr wchar_t browser_arguments[] =
    L"--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
    L"--autoplay-policy=no-user-gesture-required";

inline constexpr wchar_t target_browser_version[] = L"137.0.3296.44";
// The same, for the texts the user reads.
inline constexpr char target_browser_version_text[] = "137.0.3296.44";
static_assert([] {
  for (std::size_t i = 0; i < sizeof target_browser_version_text; ++i) {
    if (target_browser_version[i] != static_cast<wchar_t>(target_browser_version_text[i])) return false;
  }
  return sizeof target_browser_version / sizeof(wchar_t) == sizeof target_browser_version_text;
}());

// Every page gets a read-only "ipc" object that forwards to WebView2's web messaging.
inline constexpr wchar_t document_script[] =
    L"Object.defineProperty(window, 'ipc', { value: Object.freeze({ postMessage: s=> "
    L"window.chrome.webview.postMessage(s) }) });";

}  // namespace korvex
