#include "browser/web_view.h"

#include <wrl/client.h>

#include "browser/configure_web_view.h"
#include "browser/environment_options.h"
#include "browser/follow_main_window.h"
#include "browser/web_view_container.h"
#include "browser/web_view_runtime.h"

namespace korvex {

using Microsoft::WRL::ComPtr;

// Declared in this order so that the container, which takes the control with
// it, goes last.
struct WebViewHost::State {
  HWND parent = nullptr;
  ContainerWindow container;
  ComPtr<ICoreWebView2Environment> environment;
  ComPtr<ICoreWebView2Controller> controller;
  ComPtr<ICoreWebView2> web_view;
};

WebViewHost::WebViewHost(std::unique_ptr<State> state) : state_(std::move(state)) {}
WebViewHost::WebViewHost(WebViewHost&&) noexcept = default;
WebViewHost& WebViewHost::operator=(WebViewHost&&) noexcept = default;
WebViewHost::~WebViewHost() = default;

struct WebViewStart::State {
  ComPtr<ICoreWebView2EnvironmentOptions> options;  // held until the environment has come
  EnvironmentRequest environment;
};

WebViewStart::WebViewStart(std::unique_ptr<State> state) : state_(std::move(state)) {}
WebViewStart::WebViewStart(WebViewStart&&) noexcept = default;
WebViewStart& WebViewStart::operator=(WebViewStart&&) noexcept = default;
WebViewStart::~WebViewStart() = default;

WebViewStart start_web_view() {
  // The thread may have joined already; it never leaves, since the process ends instead.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  ComPtr<ICoreWebView2EnvironmentOptions> options = make_environment_options();
  options->put_Language(user_interface_language().c_str());
  EnvironmentRequest environment = request_environment(options.Get());
  return WebViewStart(std::make_unique<WebViewStart::State>(std::move(options), std::move(environment)));
}

std::expected<WebViewHost, WebViewError> create_web_view(const MainWindow& window,
                                                         std::wstring_view start_address) {
  return create_web_view(window, start_address, start_web_view());
}

std::expected<WebViewHost, WebViewError> create_web_view(const MainWindow& window,
                                                         std::wstring_view start_address,
                                                         WebViewStart started) {
  auto state = std::make_unique<WebViewHost::State>();
  state->parent = window.handle();
  auto container = create_container(state->parent);
  if (!container) return std::unexpected(std::move(container.error()));
  state->container = std::move(*container);

  auto environment = await_environment(started.state_->environment);
  if (!environment) return std::unexpected(std::move(environment.error()));
  state->environment = std::move(*environment);

  auto controller = create_controller(state->environment.Get(), state->container.handle());
  if (!controller) return std::unexpected(std::move(controller.error()));
  state->controller = std::move(*controller);

  auto web_view =
      configure_web_view(state->controller.Get(), {state->parent, state->container.handle()}, start_address);
  if (!web_view) return std::unexpected(std::move(web_view.error()));
  state->web_view = std::move(*web_view);

  if (auto fitted = fit_to_main_window(state->parent, state->container.handle(), state->controller.Get());
      !fitted) {
    return std::unexpected(std::move(fitted.error()));
  }
  return WebViewHost(std::move(state));
}

}  // namespace korvex
