// The fixed values the browser control is created with. Portable.
#pragma once

namespace korvex {

// Three browser features off by name; media may play, with sound, without a user gesture.
inline constexpr wchar_t browser_arguments[] =
    L"--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
    L"--autoplay-policy=no-user-gesture-required";

inline constexpr wchar_t target_browser_version[] = L"137.0.3296.44";

// Every page gets a read-only "ipc" object that forwards to WebView2's web messaging.
inline constexpr wchar_t document_script[] =
    L"Object.defineProperty(window, 'ipc', { value: Object.freeze({ postMessage: s=> "
    L"window.chrome.webview.postMessage(s) }) });";

}  // namespace korvex
