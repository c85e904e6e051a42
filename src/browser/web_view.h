// The embedded browser control that fills the main window.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string_view>

#include "browser/web_view_error.h"
#include "window/main_window.h"

namespace korvex {

// The container window in the main window and the browser control in it.
// Kept until the process ends; it is never released on the normal path.
class WebViewHost {
 public:
  struct State;
  explicit WebViewHost(std::unique_ptr<State> state);
  WebViewHost(WebViewHost&&) noexcept;
  WebViewHost& operator=(WebViewHost&&) noexcept;
  ~WebViewHost();

  // The control comes back by itself when the browser's processes fail; `lost`
  // is called once if it cannot: they failed too often, or making it again failed.
  void on_lost(std::function<void(const WebViewError&)> lost);

 private:
  std::unique_ptr<State> state_;
};

// Main thread only. Dispatches the thread's messages while it waits for the
// browser runtime, so the main window's procedure and hooks run meanwhile.
[[nodiscard]] std::expected<WebViewHost, WebViewError> create_web_view(const MainWindow& window,
                                                                       std::wstring_view start_address);

}  // namespace korvex
