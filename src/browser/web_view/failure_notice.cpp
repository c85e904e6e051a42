/*
 * Turns a failure and its stage into one error box with only OK.
 */
#include "browser/web_view/failure_notice.h"

#include "shell/wide.h"
#include "window/modal_box.h"

namespace korvex {

void show_failure_notice(HWND owner, const WebViewError& error, FailureStage stage) {
  // Owns the characters while the box is open.
  const std::wstring text = to_wide(failure_notice(error, stage));
  (void)show_modal_box(owner, text.c_str(), L"Korvex", MB_OK | MB_ICONERROR);
}

}  // namespace korvex
