/*
 * Wraps WebView2's callback-style creation of the environment and the controller, so that a caller
 * gets either the object or an error. start_creation passes in a completion handler that stores
 * the outcome in a pending result, and wait_for gives that result to await_completion. For the
 * environment these are two separate calls, so the caller can work in between; create_controller
 * does both at once. A creation that fails to start returns its error without waiting.
 */
#include "browser/control/web_view_runtime.h"

#include "browser/control/await_completion.h"
#include "shell/com_object.h"
#include "browser/control/web_view_error.h"
#include "browser/control/web_view_loader.h"

namespace korvex {
namespace {

using Microsoft::WRL::ComPtr;

// What a completion handler delivers: its failure code, or the object it must
// deliver (a success without one is E_POINTER).
template <typename T>
std::expected<ComPtr<T>, WebViewError> delivered(HRESULT code, T* object) {
  if (FAILED(code)) return std::unexpected(failure_from_hresult(code));
  if (object == nullptr) return std::unexpected(failure_from_hresult(E_POINTER));
  // The pointer is only lent for the length of the handler call; this ComPtr adds the reference
  // that keeps the object alive afterwards.
  return ComPtr<T>(object);
}

// Starts the creation with a handler that fills the pending result.
template <typename Handler, typename T, typename Start>
std::expected<Pending<ComPtr<T>>, WebViewError> start_creation(Start start) {
  auto pending = make_pending<ComPtr<T>>();
  // The handler holds its own copy of `pending`, because it may run after this function has
  // returned.
  const auto handler = make_callback<Handler>([pending](HRESULT code, T* object) {
    *pending = delivered(code, object);
    // S_OK even when the creation failed: the failure is already in the pending result, where the
    // waiter finds it.
    return S_OK;
  });
  if (auto started = check(start(handler.Get())); !started)
    return std::unexpected(std::move(started.error()));
  return pending;
}

template <typename T>
std::expected<ComPtr<T>, WebViewError> wait_for(
    const std::expected<Pending<ComPtr<T>>, WebViewError>& started, const WaitCancel& cancel) {
  // Copies the error, as the request is const and stays usable for its owner.
  if (!started) return std::unexpected(started.error());
  return await_completion(*started, cancel);
}

template <typename Handler, typename T, typename Start>
std::expected<ComPtr<T>, WebViewError> create_and_wait(Start start, const WaitCancel& cancel) {
  // `start` is called before the wait begins and is not kept, so the callers' lambdas may capture
  // their locals by reference.
  return wait_for(start_creation<Handler, T>(start), cancel);
}

using ControllerHandler = ICoreWebView2CreateCoreWebView2ControllerCompletedHandler;

std::expected<ComPtr<ICoreWebView2Controller>, WebViewError> create_with_options(
    ICoreWebView2Environment10* environment, HWND container, const WaitCancel& cancel) {
  ComPtr<ICoreWebView2ControllerOptions> options;
  if (auto made = check(environment->CreateCoreWebView2ControllerOptions(&options)); !made) {
    return std::unexpected(std::move(made.error()));
  }
  if (options == nullptr) return std::unexpected(failure_from_hresult(E_POINTER));
  // The options are set before the creation call, which takes them as its argument; a failure here
  // means that no controller is asked for.
  if (auto put = check(options->put_IsInPrivateModeEnabled(FALSE)); !put)
    return std::unexpected(std::move(put.error()));
  return create_and_wait<ControllerHandler, ICoreWebView2Controller>(
      [&](ControllerHandler* handler) {
        return environment->CreateCoreWebView2ControllerWithOptions(container, options.Get(), handler);
      },
      cancel);
}

}  // namespace

EnvironmentRequest request_environment(ICoreWebView2EnvironmentOptions* options) {
  using Handler = ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler;
  auto create = webview2_loader();
  // A loader failure travels inside the request, so a caller that does not check it gets it from
  // await_environment.
  if (!create) return std::unexpected(std::move(create.error()));
  return start_creation<Handler, ICoreWebView2Environment>(
      [&](Handler* handler) { return (*create)(nullptr, L"", options, handler); });
}

std::expected<ComPtr<ICoreWebView2Environment>, WebViewError> await_environment(
    const EnvironmentRequest& request, const WaitCancel& cancel) {
  return wait_for(request, cancel);
}

std::expected<ComPtr<ICoreWebView2Controller>, WebViewError> create_controller(
    ICoreWebView2Environment* environment, HWND container, const WaitCancel& cancel) {
  ComPtr<ICoreWebView2Environment10> environment10;
  // The query serves as the version test: an environment without this interface gets its
  // controller by the plain call below, without options.
  if (SUCCEEDED(environment->QueryInterface(IID_PPV_ARGS(&environment10)))) {
    return create_with_options(environment10.Get(), container, cancel);
  }
  return create_and_wait<ControllerHandler, ICoreWebView2Controller>(
      [&](ControllerHandler* handler) {
        return environment->CreateCoreWebView2Controller(container, handler);
      },
      cancel);
}

}  // namespace korvex
