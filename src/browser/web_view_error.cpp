/*
 * Formats a WebViewError for diagnosis: a fixed string for a cancelled wait, otherwise the code's
 * 32 bits in hex and the message.
 */
#include "browser/web_view_error.h"

#include "shell/text.h"

namespace korvex {

std::string WebViewError::debug() const {
  if (kind_ == Kind::WaitCancelled) return "WebView2Error(TaskCanceled)";
  return "WebView2Error(WindowsError(Error { code: HRESULT(0x" +
         hex_digits(static_cast<std::uint32_t>(code_), 8, true) + "), message: " + debug_form(message_) +
         " }))";
}

}  // namespace korvex
