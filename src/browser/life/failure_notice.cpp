#include "browser/life/failure_notice.h"

#include <shellapi.h>

#include <optional>
#include <string>

#include "shell/environment.h"
#include "shell/wide.h"
#include "window/modal_box.h"

namespace korvex {
namespace {

// Microsoft's loader takes the runtime from this folder when the variable is
// set; it passes over an empty value as over none.
FailureNotice notice_for(const WebViewError& error, FailureStage stage) {
  std::optional<std::string> browser_folder;
  const auto folder = read_environment(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER");
  if (folder && !folder->empty()) {
    browser_folder = to_utf8_lossy(*folder);
  }
  return failure_notice(error, stage, browser_folder);
}

}  // namespace

void show_failure_notice(HWND owner, const WebViewError& error, FailureStage stage) {
  const FailureNotice notice = notice_for(error, stage);
  const std::wstring text = to_wide(notice.text);
  if (!notice.offers_download) {
    (void)show_modal_box(owner, text.c_str(), L"Korvex", MB_OK | MB_ICONERROR);
    return;
  }
  if (show_modal_box(owner, text.c_str(), L"Korvex", MB_YESNO | MB_ICONERROR) == IDYES) {
    // The shell hands the address to the user's default browser; nothing is left to do when it cannot.
    const std::wstring page = to_wide(runtime_download_page);
    ShellExecuteW(owner, L"open", page.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  }
}

}  // namespace korvex
