// Setting up the web view of a new controller: settings, event handlers, the
// document script, the first navigation, the main-window hook, visibility
// and focus.
#pragma once

#include <windows.h>
#include <wrl/client.h>

#include <expected>
#include <string_view>

#include "browser/web_view/await_completion.h"
#include "browser/web_view/offline_page.h"
#include "browser/web_view/web_view_error.h"
#include "browser/web_view/webview2.h"

namespace korvex {

struct WebViewWindows {
  HWND main_window = nullptr;
  HWND container = nullptr;
};

// The controller's web view.
[[nodiscard]] std::expected<Microsoft::WRL::ComPtr<ICoreWebView2>, WebViewError> web_view_of(
    ICoreWebView2Controller* controller);

// The program's answers to failed browser processes and to navigations that
// fail (`navigation`) are installed with the page handlers. A control made
// again takes the focus only where the main window has it (`take_focus`).
// `cancel` ends the wait for the document script.
[[nodiscard]] std::expected<void, WebViewError> configure_web_view(
    ICoreWebView2Controller* controller, ICoreWebView2* web_view, const WebViewWindows& windows,
    std::wstring_view start_address, ICoreWebView2ProcessFailedEventHandler* process_failed,
    const NavigationHandlers& navigation, bool take_focus, const WaitCancel& cancel);

}  // namespace korvex
