/*
 * Turns a WebViewError into text: debug() formats the failure itself, and failure_notice() sets
 * that between an opening sentence chosen by stage and, for a few system codes, a remedy.
 */
#include "browser/web_view/web_view_error.h"

#include <string_view>

#include "browser/web_view/recovery_policy.h"
#include "shell/text.h"

namespace korvex {

std::string WebViewError::debug() const {
  if (kind_ == Kind::WaitCancelled) return "WebView2Error(TaskCanceled)";
  if (kind_ == Kind::BrowserProcessFailed) {
    // For this kind code_ holds a process-failure kind, not an HRESULT, so it is named instead of
    // printed in hex.
    return "WebView2Error(BrowserProcessFailed(" + process_failed_kind_name(code_) + "))";
  }
  return "WebView2Error(WindowsError(Error { code: HRESULT(0x" +
         hex_digits(static_cast<std::uint32_t>(code_), 8, true) + "), message: " + debug_form(message_) +
         " }))";
}

namespace {

// Takes the code unsigned because these values do not fit a signed 32-bit integer; an empty view
// means there is no advice.
std::string_view remedy_for(std::uint32_t code) {
  switch (code) {
    case 0x80070002:  // the loader found no runtime that accepts the target version
      return "Install the Microsoft Edge WebView2 Runtime, then start Korvex again.";
    case 0x8007007E:  // WebView2Loader.dll is not beside the program
    case 0x8007007F:  // ... or lacks its entry point
    case 0x800700C1:  // ... or is no loadable library
      return "Reinstall Korvex: its WebView2Loader.dll is missing or damaged.";
    default: return {};
  }
}

}  // namespace

std::string failure_notice(const WebViewError& error, FailureStage stage) {
  std::string text = stage == FailureStage::Starting
                         ? "The browser component could not be started."
                         : "The browser component stopped and could not be restarted.";
  text += "\n\n" + error.debug();
  const std::string_view remedy = remedy_for(static_cast<std::uint32_t>(error.code()));
  // The kind is tested too, since a process-failure code is no HRESULT and must not select a
  // remedy.
  if (error.kind() == WebViewError::Kind::SystemFailure && !remedy.empty()) {
    text += "\n\n";
    text += remedy;
  }
  return text;
}

}  // namespace korvex
