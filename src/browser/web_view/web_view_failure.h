// Failed calls of web-view creation as WebViewError values.
#pragma once

#include <windows.h>

#include <expected>

#include "browser/web_view_error.h"

namespace korvex {

// The code with the description of the error information the thread holds,
// or else the system's text for the code. Call it right after the failure.
[[nodiscard]] WebViewError failure_from_hresult(HRESULT code);
// The thread's last error, as an HRESULT with the system's text.
[[nodiscard]] WebViewError failure_from_last_error();

// Nothing for a success code, the failure otherwise.
[[nodiscard]] std::expected<void, WebViewError> check(HRESULT code);

}  // namespace korvex
