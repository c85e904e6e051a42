// Keeping the browser control in step with the main window.
#pragma once

#include <windows.h>

#include <expected>

#include "browser/control/web_view_error.h"
#include "browser/control/webview2.h"

namespace korvex {

// Installs the hook on the main window, with a reference of its own to the
// controller. It sees the window's messages before the window procedure,
// and stays as long as the window. Installed again, it lets go of the
// controller it held and follows the new one; with no controller it holds
// none and does nothing.
void follow_main_window(HWND main_window, ICoreWebView2Controller* controller);

// Sizes the control and its container to the main window's client area.
[[nodiscard]] std::expected<void, WebViewError> fit_to_main_window(HWND main_window, HWND container,
                                                                   ICoreWebView2Controller* controller);

}  // namespace korvex
