// The two asynchronous creations of the browser control: its environment and
// its controller. Each waits for its completion handler.
#pragma once

#include <windows.h>
#include <wrl/client.h>

#include <expected>

#include "browser/web_view_error.h"
#include "browser/webview2.h"

namespace korvex {

// The browser profile comes from WEBVIEW2_USER_DATA_FOLDER: the folder argument is empty.
[[nodiscard]] std::expected<Microsoft::WRL::ComPtr<ICoreWebView2Environment>, WebViewError>
create_environment(ICoreWebView2EnvironmentOptions* options);

// With private mode off where the environment has controller options.
[[nodiscard]] std::expected<Microsoft::WRL::ComPtr<ICoreWebView2Controller>, WebViewError> create_controller(
    ICoreWebView2Environment* environment, HWND container);

}  // namespace korvex
