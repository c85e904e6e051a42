#include <cstdio>

#include "browser/recovery_policy.h"
#include "browser/web_view_error.h"
#include "shell/text.h"

namespace korvex {

std::string WebViewError::debug() const {
  if (kind_ == Kind::WaitCancelled) return "WebView2Error(TaskCanceled)";
  if (kind_ == Kind::BrowserProcessFailed) {
    return "WebView2Error(BrowserProcessFailed(" + process_failed_kind_name(code_) + "))";
  }
  char code[16];
  std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(code_));
  return std::string("WebView2Error(WindowsError(Error { code: HRESULT(") + code +
         "), message: " + debug_form(message_) + " }))";
}

}  // namespace korvex
