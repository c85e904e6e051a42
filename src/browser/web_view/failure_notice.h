// The failure of the browser control, shown to a user who has no console.
#pragma once

#include <windows.h>

#include "browser/web_view/web_view_error.h"

namespace korvex {

// A modal message box owned by `owner`; returns when the user closes it.
void show_failure_notice(HWND owner, const WebViewError& error, FailureStage stage);

// When the failure is a missing runtime, asks in a modal Yes/No box whether to
// open the runtime's download page, opens it in the default browser on Yes,
// and returns true. Otherwise shows nothing and returns false.
bool offer_runtime_download(HWND owner, const WebViewError& error, FailureStage stage);

}  // namespace korvex
