// The WebView2 loader library, loaded when the web view is created: the one
// beside the executable, never one found on the search path. Loading it late
// keeps it out of the import table, so a missing loader is a web-view failure
// like any other, not a process that cannot start.
#pragma once

#include <expected>

#include "browser/control/web_view_error.h"
#include "browser/control/webview2.h"

namespace korvex {

using CreateEnvironmentWithOptions = decltype(&CreateCoreWebView2EnvironmentWithOptions);

// Loaded once and pinned: it stays loaded until the process is gone.
[[nodiscard]] std::expected<CreateEnvironmentWithOptions, WebViewError> webview2_loader();

}  // namespace korvex
