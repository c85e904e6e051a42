// The handlers of the browser control's events. Registrations are never
// removed: the control lives as long as the process.
#pragma once

#include <windows.h>

#include <expected>

#include "browser/control/web_view_error.h"
#include "browser/control/webview2.h"

namespace korvex {

// window.close() destroys the container, new windows are refused, downloads
// go to the proposed file without the control's dialog.
[[nodiscard]] std::expected<void, WebViewError> add_page_handlers(ICoreWebView2* web_view, HWND container);

// Messages the pages post through "ipc" are dropped.
[[nodiscard]] std::expected<void, WebViewError> add_web_message_handler(ICoreWebView2* web_view);

}  // namespace korvex
