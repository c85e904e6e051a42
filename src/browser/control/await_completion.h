// Waiting for a WebView2 completion handler: the thread's messages are
// dispatched until the handler has delivered its result.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "browser/control/web_view_error.h"

namespace korvex {

// Where a completion handler leaves its result; shared with the handler, which
// may still run after a cancelled wait.
template <typename T>
using Pending = std::shared_ptr<std::optional<std::expected<T, WebViewError>>>;

template <typename T>
Pending<T> make_pending() {
  return std::make_shared<std::optional<std::expected<T, WebViewError>>>();
}

// Says whether a wait must end without its result: the program has decided
// to end, or what is waited for can no longer come. Empty: never.
using WaitCancel = std::function<bool()>;

// Looks at `cancel`, then at `arrived`, before taking each message; either
// ends the wait, `cancel` as cancelled. A quit message cancels the wait too
// and is consumed.
[[nodiscard]] std::expected<void, WebViewError> dispatch_until(const std::function<bool()>& arrived,
                                                               const WaitCancel& cancel = {});

template <typename T>
[[nodiscard]] std::expected<T, WebViewError> await_completion(const Pending<T>& pending,
                                                              const WaitCancel& cancel = {}) {
  if (auto waited = dispatch_until([&] { return pending->has_value(); }, cancel); !waited) {
    return std::unexpected(std::move(waited.error()));
  }
  return std::move(**pending);
}

}  // namespace korvex
