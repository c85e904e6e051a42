#include "browser/control/await_completion.h"

#include <windows.h>

#include "browser/control/web_view_error.h"

namespace korvex {

std::expected<void, WebViewError> dispatch_until(const std::function<bool()>& arrived,
                                                 const WaitCancel& cancel) {
  for (;;) {
    if (cancel && cancel()) return std::unexpected(WebViewError::wait_cancelled());
    if (arrived()) return {};
    MSG message{};
    // Every window of the thread and the thread itself: the main window keeps
    // painting while creation waits.
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == -1) return std::unexpected(failure_from_last_error());
    if (got == 0) return std::unexpected(WebViewError::wait_cancelled());
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

}  // namespace korvex
