// Drops the page does not handle itself make the browser go to what was
// dropped: a file would replace the web application, and what was not
// saved in it would be gone, with no way back.
#pragma once

#include <expected>

#include "browser/control/web_view_error.h"
#include "browser/control/webview2.h"

namespace korvex {

// Every top-level navigation to a file: address is cancelled; the page stays
// where it is. A page that handles drops itself still gets them.
[[nodiscard]] std::expected<void, WebViewError> add_navigation_guard(ICoreWebView2* web_view);

}  // namespace korvex
