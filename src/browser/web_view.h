// The embedded browser control that fills the main window.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "browser/web_view_error.h"
#include "window/main_window.h"

namespace korvex {

class WebViewHost {
 public:
  struct State;
  explicit WebViewHost(std::shared_ptr<State> state) : state_(std::move(state)) {}

 private:
  std::shared_ptr<State> state_;
};

[[nodiscard]] std::expected<WebViewHost, WebViewError> create_web_view(const MainWindow& window,
                                                                      std::wstring_view start_address);

}  // namespace korvex
