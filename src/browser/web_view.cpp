#include "browser/web_view.h"

#include <wrl/client.h>

#include "browser/control/environment_options.h"
#include "browser/control/web_view_container.h"
#include "browser/control/web_view_runtime.h"
#include "browser/life/process_recovery.h"
#include "browser/offline/offline_page.h"
#include "window/event_loop.h"

namespace korvex {

using Microsoft::WRL::ComPtr;

// Declared in this order so that the container, which takes the control with
// it, goes last, and what reads the life goes before it.
struct WebViewHost::State {
  HWND parent = nullptr;
  ContainerWindow container;
  // The environment, controller and web view, made again when the browser process fails.
  std::shared_ptr<ProcessRecovery> control;
  // The page for a server that cannot be reached, for each control the life makes.
  std::shared_ptr<OfflinePage> offline;
  // The life hears of the program's end the moment it is decided.
  std::shared_ptr<void> exit_listener;
};

WebViewHost::WebViewHost(std::unique_ptr<State> state) : state_(std::move(state)) {}
WebViewHost::WebViewHost(WebViewHost&&) noexcept = default;
WebViewHost& WebViewHost::operator=(WebViewHost&&) noexcept = default;
WebViewHost::~WebViewHost() = default;

void WebViewHost::on_lost(std::function<void(const WebViewError&)> lost) {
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

namespace {

// The offline page reads what it needs of the control's life, and follows
// each control the life makes; the life is told of the program's end by the
// thread's event loop, if it has one. Neither room knows the other.
void join_the_rooms(WebViewHost::State& state, std::wstring_view start_address) {
  ProcessRecovery* const life = state.control.get();  // outlives the page: declared before it
  state.offline =
      OfflinePage::create(state.parent, std::wstring(start_address),
                          {[life] { return life->generation(); }, [life] { return life->over(); }});
  life->follow_pages(
      [page = std::weak_ptr<OfflinePage>(state.offline)](ICoreWebView2* web_view, Generation generation) {
        const auto alive = page.lock();
        return alive ? alive->follow(web_view, generation) : NavigationHandlers{};
      });
  if (const auto loop = event_loop_of_this_thread()) {
    state.exit_listener = loop->on_exit_decided([weak = std::weak_ptr<ProcessRecovery>(state.control)] {
      if (const auto alive = weak.lock()) alive->exit_decided();
    });
  }
}

}  // namespace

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
                                                         WebViewStart started,
                                                         std::function<bool()> program_ending) {
  auto state = std::make_unique<WebViewHost::State>();
  state->parent = window.handle();
  auto container = create_container(state->parent);
  if (!container) return std::unexpected(std::move(container.error()));
  state->container = std::move(*container);

  auto environment = await_environment(started.state_->environment, program_ending);
  if (!environment) return std::unexpected(std::move(environment.error()));

  state->control = ProcessRecovery::prepare({{state->parent, state->container.handle()},
                                             std::wstring(start_address),
                                             started.state_->options,
                                             std::move(program_ending)},
                                            std::move(*environment));
  join_the_rooms(*state, start_address);
  if (auto started_control = state->control->start(); !started_control) {
    return std::unexpected(std::move(started_control.error()));
  }
  return WebViewHost(std::move(state));
}

}  // namespace korvex
