/*
 * Brings the browser control up in two steps: the runtime's environment is requested first, then a
 * container is made in the main window, the environment awaited and both given to ProcessRecovery,
 * which builds the control and keeps it going. The options travel from the first step into the
 * second, so that a control made again uses the same ones. A step that fails hands its error to
 * the caller, and the partly built state goes with the return.
 */
#include "browser/web_view/web_view.h"

#include <wrl/client.h>

#include "browser/web_view/environment_options.h"
#include "browser/web_view/process_recovery.h"
#include "browser/web_view/web_view_container.h"
#include "browser/web_view/web_view_runtime.h"

namespace korvex {

using Microsoft::WRL::ComPtr;

// Declared in this order so that the container, which takes the control with
// it, goes last.
struct WebViewHost::State {
  HWND parent = nullptr;
  ContainerWindow container;
  // The environment, controller and web view, made again when the browser process fails.
  std::shared_ptr<ProcessRecovery> control;
};

WebViewHost::WebViewHost(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defaulted here, where State is complete: unique_ptr has to be able to delete it.
WebViewHost::WebViewHost(WebViewHost&&) noexcept = default;
// The old State is deleted as a whole, so its control still goes before its container; moving
// member by member would replace the container first.
WebViewHost& WebViewHost::operator=(WebViewHost&&) noexcept = default;
WebViewHost::~WebViewHost() = default;

void WebViewHost::on_lost(std::function<void(const WebViewError&)> lost) {
  // A loss is told once, to the callback set at that moment, so set it before the thread
  // dispatches messages again.
  state_->control->on_lost(std::move(lost));
}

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
  // Comes before the request, which is made with these options.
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
                                                         WebViewStart started,
                                                         std::function<bool()> program_ending) {
  auto state = std::make_unique<WebViewHost::State>();
  state->parent = window.handle();
  auto container = create_container(state->parent);
  if (!container) return std::unexpected(std::move(container.error()));
  state->container = std::move(*container);

  // Passed without a move, since the control's own waits need it below.
  auto environment = await_environment(started.state_->environment, program_ending);
  if (!environment) return std::unexpected(std::move(environment.error()));

  // The address is copied out of the caller's view and the options gain a reference, because later
  // recreations use both after this call has returned.
  auto control = ProcessRecovery::create({{state->parent, state->container.handle()},
                                          std::wstring(start_address),
                                          started.state_->options,
                                          std::move(program_ending)},
                                         std::move(*environment));
  if (!control) return std::unexpected(std::move(control.error()));
  state->control = std::move(*control);
  return WebViewHost(std::move(state));
}

}  // namespace korvex
