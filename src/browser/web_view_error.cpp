#include <cstdio>

#include "browser/web_view_error.h"
#include "shell/text.h"

namespace korvex {

std::string WebViewError::debug() const {
  if (kind_ == Kind::WaitCancelled) return "WebView2Error(TaskCanceled)";
  char code[16];
  std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(code_));
  return std::string("WebView2Error(WindowsError(Error { code: HRESULT(") + code +
         "), message: " + debug_form(message_) + " }))";
}

}  // namespace korvex
