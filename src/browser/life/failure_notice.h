// The failure of the browser control, shown to a user who has no console.
#pragma once

#include <windows.h>

#include "browser/control/web_view_error.h"

namespace korvex {

// A modal message box owned by `owner`; returns when the user closes it. For
// a missing runtime it asks, Yes or No, whether to open the runtime's download
// page, and opens it in the default browser on Yes.
void show_failure_notice(HWND owner, const WebViewError& error, FailureStage stage);

}  // namespace korvex
