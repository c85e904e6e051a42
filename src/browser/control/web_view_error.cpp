#include "browser/control/web_view_error.h"

#include <utility>

#include "browser/control/process_failed_kind.h"
#include "browser/control/web_view_values.h"
#include "shell/text.h"

namespace korvex {

std::string WebViewError::debug() const {
  if (kind_ == Kind::WaitCancelled) return "WebView2Error(TaskCanceled)";
  if (kind_ == Kind::BrowserProcessFailed) {
    return "WebView2Error(BrowserProcessFailed(" + process_failed_kind_name(code_) + "))";
  }
  return "WebView2Error(WindowsError(Error { code: HRESULT(0x" +
         hex_digits(static_cast<std::uint32_t>(code_), 8, true) + "), message: " + debug_form(message_) +
         " }))";
}

bool profile_held_by_another_browser(const WebViewError& error) {
  return error.kind() == WebViewError::Kind::SystemFailure && error.made_in_environment() &&
         static_cast<std::uint32_t>(error.code()) == 0x8007139F;
}

namespace {

constexpr char repair_advice[] =
    "Start Korvex again. If this keeps happening, repair the Microsoft Edge WebView2 Runtime: in Settings, "
    "open Apps, choose Microsoft Edge WebView2 Runtime, then Modify and Repair.";

enum class Cause { RuntimeMissing, RuntimeTooOld, ProfileInUse, LoaderMissing, Other };

Cause cause_of(const WebViewError& error) {
  if (error.kind() != WebViewError::Kind::SystemFailure) return Cause::Other;
  if (profile_held_by_another_browser(error)) return Cause::ProfileInUse;
  switch (static_cast<std::uint32_t>(error.code())) {
    case 0x80070002:
      // The loader found no runtime that accepts the target version: none, or an older one.
      return error.older_runtime() ? Cause::RuntimeTooOld : Cause::RuntimeMissing;
    case 0x8007007E:  // WebView2Loader.dll is not beside the program
    case 0x8007007F:  // ... or lacks its entry point
    case 0x800700C1:  // ... or is no loadable library
      return Cause::LoaderMissing;
    default: return Cause::Other;
  }
}

// What happened, in the user's words, and what to do about it.
std::pair<std::string, std::string> explanation(Cause cause, FailureStage stage,
                                                const std::optional<std::string>& browser_folder,
                                                const WebViewError& error) {
  switch (cause) {
    case Cause::RuntimeTooOld: {
      std::string what = std::string("Korvex needs version ") + target_browser_version_text +
                         " or later of the Microsoft Edge WebView2 Runtime, and this computer has version " +
                         error.older_runtime().value_or("?") + ". Korvex will close.";
      if (browser_folder) {
        return {std::move(what),
                "Put a newer runtime in the folder that the WEBVIEW2_BROWSER_EXECUTABLE_FOLDER "
                "environment variable names (" +
                    *browser_folder + "), or remove the variable, then start Korvex again."};
      }
      return {std::move(what),
              "Update the runtime from Microsoft, then start Korvex again. Open the download page in your "
              "browser now?"};
    }
    case Cause::ProfileInUse:
      return {
          "Another Korvex window is still using a different version of the Microsoft Edge WebView2 "
          "Runtime, and the two cannot share your Korvex profile. Korvex will close.",
          "Close every Korvex window, then start Korvex again."};
    case Cause::RuntimeMissing:
      if (browser_folder) {
        return {
            "Korvex could not find the Microsoft Edge WebView2 Runtime in the folder that the "
            "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER environment variable names: " +
                *browser_folder + ". Korvex will close.",
            "Put the runtime in that folder, or remove the variable so that Korvex uses the installed "
            "runtime, then start Korvex again."};
      }
      return {"Korvex needs the Microsoft Edge WebView2 Runtime, which is not installed. Korvex will close.",
              "Install the runtime from Microsoft, then start Korvex again. Open the download page in your "
              "browser now?"};
    case Cause::LoaderMissing:
      return {"A file that Korvex needs, WebView2Loader.dll, is missing or damaged. Korvex will close.",
              "Reinstall Korvex, then start it again."};
    case Cause::Other: break;
  }
  if (stage == FailureStage::Running) {
    return {"The browser inside Korvex stopped and could not be started again. Korvex will close.",
            repair_advice};
  }
  return {"Korvex could not start its browser. Korvex will close.", repair_advice};
}

}  // namespace

FailureNotice failure_notice(const WebViewError& error, FailureStage stage,
                             const std::optional<std::string>& browser_folder) {
  const Cause cause = cause_of(error);
  const auto [what, advice] = explanation(cause, stage, browser_folder, error);
  return {what + "\n\n" + advice + "\n\nDetails: " + error.debug(),
          (cause == Cause::RuntimeMissing || cause == Cause::RuntimeTooOld) && !browser_folder};
}

}  // namespace korvex
