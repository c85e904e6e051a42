// The two asynchronous creations of the browser control: its environment and
// its controller. The environment is asked for early and waited for later; the
// controller is waited for at once.
#pragma once

#include <windows.h>
#include <wrl/client.h>

#include <expected>

#include "browser/control/await_completion.h"
#include "browser/control/web_view_error.h"
#include "browser/control/webview2.h"

namespace korvex {

// The environment asked for: the failure of loading the loader or of the call,
// or where the completion handler leaves the environment.
using EnvironmentRequest =
    std::expected<Pending<Microsoft::WRL::ComPtr<ICoreWebView2Environment>>, WebViewError>;

// The browser profile comes from WEBVIEW2_USER_DATA_FOLDER: the folder argument
// is empty. Returns without waiting: the browser starts while the caller goes on.
[[nodiscard]] EnvironmentRequest request_environment(ICoreWebView2EnvironmentOptions* options);
// The request's failure, or the environment once its handler has run.
[[nodiscard]] std::expected<Microsoft::WRL::ComPtr<ICoreWebView2Environment>, WebViewError> await_environment(
    const EnvironmentRequest& request, const WaitCancel& cancel = {});

// With private mode off where the environment has controller options.
[[nodiscard]] std::expected<Microsoft::WRL::ComPtr<ICoreWebView2Controller>, WebViewError> create_controller(
    ICoreWebView2Environment* environment, HWND container, const WaitCancel& cancel = {});

}  // namespace korvex
