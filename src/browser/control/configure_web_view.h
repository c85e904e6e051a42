// The control room: making the browser control (the environment's options,
// the loader, the container, creation and its waits) and setting it up;
// nothing here knows the control's life or the offline page.
//
// Setting up the web view of a new controller: settings, event handlers, the
// document script, the first navigation, the main-window hook, visibility
// and focus.
#pragma once

#include <windows.h>
#include <wrl/client.h>

#include <expected>
#include <string_view>

#include "browser/control/await_completion.h"
#include "browser/control/web_view_error.h"
#include "browser/control/webview2.h"

namespace korvex {

// The handlers a web view gets for its navigations, from whoever follows
// them; registered before the first navigation, so that its failure is seen too.
struct NavigationHandlers {
  Microsoft::WRL::ComPtr<ICoreWebView2NavigationStartingEventHandler> starting;
  Microsoft::WRL::ComPtr<ICoreWebView2NavigationCompletedEventHandler> completed;
};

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
