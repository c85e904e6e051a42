// Waiting for a WebView2 completion handler: the thread's messages are
// dispatched until the handler has delivered its result.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "browser/web_view/web_view_error.h"

namespace korvex {

// Where a completion handler leaves its result; shared with the handler, which
// may still run after a cancelled wait.
template <typename T>
using Pending = std::shared_ptr<std::optional<std::expected<T, WebViewError>>>;

template <typename T>
Pending<T> make_pending() {
  return std::make_shared<std::optional<std::expected<T, WebViewError>>>();
}

// Looks at `arrived` before taking each message; a quit message cancels the
// wait and is consumed.
[[nodiscard]] std::expected<void, WebViewError> dispatch_until(const std::function<bool()>& arrived);

template <typename T>
[[nodiscard]] std::expected<T, WebViewError> await_completion(const Pending<T>& pending) {
  if (auto waited = dispatch_until([&] { return pending->has_value(); }); !waited) {
    return std::unexpected(std::move(waited.error()));
  }
  return std::move(**pending);
}

}  // namespace korvex
