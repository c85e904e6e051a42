#include "browser/life/process_recovery.h"

#include <utility>

#include "browser/control/follow_main_window.h"
#include "browser/control/web_view_error.h"
#include "browser/control/web_view_runtime.h"
#include "browser/life/unresponsive_question.h"
#include "shell/com_object.h"
#include "shell/console.h"
#include "window/modal_box.h"

namespace korvex {
namespace {

using Microsoft::WRL::ComPtr;
using Act = LifeAction::Kind;
using Kind = LifeEvent::Kind;

// The kinds the program acts on, and the last one, as the SDK numbers them.
static_assert(static_cast<int>(ProcessFailedKind::BrowserProcessExited) ==
              COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
static_assert(static_cast<int>(ProcessFailedKind::RenderProcessExited) ==
              COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
static_assert(static_cast<int>(ProcessFailedKind::RenderProcessUnresponsive) ==
              COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE);
static_assert(static_cast<int>(ProcessFailedKind::UnknownProcessExited) ==
              COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED);

// The container is a window class of ours, so private messages are safe on
// it. Each carries the generation of the control it was posted for.
constexpr UINT recreate_message = WM_APP;
constexpr UINT reload_message = WM_APP + 1;
constexpr UINT ask_message = WM_APP + 2;

// The browser's own window, which had the focus, may have gone with its
// process; the main window then still is the thread's active window.
bool main_window_has_focus(HWND main_window) {
  const HWND focus = GetFocus();
  return GetActiveWindow() == main_window || focus == main_window ||
         (focus != nullptr && IsChild(main_window, focus));
}

}  // namespace

ProcessRecovery::ProcessRecovery(Token, ControlSetup setup) : setup_(std::move(setup)) {}

// The hooks go with their members; the container may be gone already (a page's window.close()).
ProcessRecovery::~ProcessRecovery() = default;

std::shared_ptr<ProcessRecovery> ProcessRecovery::prepare(ControlSetup setup,
                                                          ComPtr<ICoreWebView2Environment> environment) {
  auto recovery = std::make_shared<ProcessRecovery>(Token{}, std::move(setup));
  recovery->first_environment_ = std::move(environment);
  return recovery;
}

std::expected<void, WebViewError> ProcessRecovery::start() {
  // Before the control exists, so that a failure during creation's own waits is
  // not lost. They fail only for a window of another thread, which neither is.
  container_hook_ = WindowHook::install(
      setup_.windows.container,
      [this](HWND, UINT message, WPARAM wparam, LPARAM) { return on_container_message(message, wparam); });
  session_end_ = SessionEndWatch(setup_.windows.main_window, [this](const LifeEvent& event) { feed(event); });
  make(life_.generation());
  created_ = true;
  if (creation_failure_) return std::unexpected(std::move(*creation_failure_));
  // The program decided to end meanwhile: its loop ends it.
  if (life_.phase() == LifePhase::Ending) return std::unexpected(WebViewError::wait_cancelled());
  return {};
}

bool ProcessRecovery::over() const {
  const LifePhase phase = life_.phase();
  return phase == LifePhase::ClosedByPage || phase == LifePhase::Lost || phase == LifePhase::Ending;
}

// Only records and feeds: the actions post, so nothing modal runs inside the runtime's event.
HRESULT ProcessRecovery::on_process_failed(Generation generation, ICoreWebView2* sender,
                                           ICoreWebView2ProcessFailedEventArgs* args) {
  if (args == nullptr) return E_POINTER;
  COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
  if (const HRESULT read = args->get_ProcessFailedKind(&kind); FAILED(read)) return read;
  // A released control's late report: its browser is not this control's.
  if (sender != web_view_.Get()) return S_OK;
  feed(LifeEvent::failed(generation, static_cast<std::int32_t>(kind), LifeEvent::Clock::now()));
  return S_OK;
}

void ProcessRecovery::feed(const LifeEvent& event) {
  // An exit decided where nothing told the life (no event loop on this
  // thread) is news to it before anything else.
  if (event.kind != Kind::ExitDecided && ending() && life_.phase() != LifePhase::Ending) {
    carry_out(life_.on(LifeEvent::of(Kind::ExitDecided)));
  }
  carry_out(life_.on(event));
}

void ProcessRecovery::carry_out(const WebViewLife::Actions& actions) {
  for (const LifeAction& action : actions) {
    switch (action.kind) {
      case Act::Say: out_line(action.line); break;
      case Act::PostRecreation: post(recreate_message, action.generation); break;
      case Act::PostReload: post(reload_message, action.generation); break;
      case Act::PostQuestion: post(ask_message, action.generation); break;
      case Act::Reload: reload(action.generation); break;
      case Act::Ask: ask(action.generation); break;
      case Act::Make: make(action.generation); break;
      case Act::TakeDownQuestion: take_down_modal_box(); break;
      case Act::Lose: lose(*action.error); break;
    }
  }
}

// Waits for the runtime from the thread's own dispatch, where a close request
// ends the wait and the program, and a browser exit of this generation ends
// it so that the next one is made.
void ProcessRecovery::make(Generation generation) {
  const auto keep = shared_from_this();
  const bool take_focus = !created_ || main_window_has_focus(setup_.windows.main_window);
  const std::expected<void, WebViewError> made = make_control(generation, take_focus);
  if (made) {
    feed(LifeEvent::of(Kind::Made, generation));
    return;
  }
  const bool quit = made.error().kind() == WebViewError::Kind::WaitCancelled &&
                    !life_.making_abandoned(generation) && !ending();
  if (quit && created_) {
    // The wait took the event loop's quit message: handed back, and the loop ends the program.
    feed(LifeEvent::of(Kind::ExitDecided));
    PostQuitMessage(0);
    return;
  }
  feed(LifeEvent::make_failed(generation, made.error()));
}

std::expected<void, WebViewError> ProcessRecovery::make_control(Generation generation, bool take_focus) {
  const WebViewWindows& windows = setup_.windows;
  const WaitCancel cancel = [this, generation] { return life_.making_abandoned(generation) || ending(); };
  release_control();
  if (first_environment_ != nullptr) {
    environment_ = std::exchange(first_environment_, nullptr);
  } else {
    auto environment = await_environment(request_environment(setup_.options.Get()), cancel);
    if (!environment) return std::unexpected(std::move(environment.error()));
    environment_ = std::move(*environment);
  }
  auto controller = create_controller(environment_.Get(), windows.container, cancel);
  if (!controller) return std::unexpected(std::move(controller.error()));
  controller_ = std::move(*controller);
  auto web_view = web_view_of(controller_.Get());
  if (!web_view) return std::unexpected(std::move(web_view.error()));
  // Kept before the document script's wait: a report or a reload meanwhile is this page's.
  web_view_ = std::move(*web_view);
  // A control made again starts over: no page of ours, no retry due.
  const NavigationHandlers navigation =
      follow_page_ ? follow_page_(web_view_.Get(), generation) : NavigationHandlers{};
  // The web view holds the handler, and may outlive the host.
  const auto handler = make_callback<ICoreWebView2ProcessFailedEventHandler>(
      [weak = weak_from_this(), generation](ICoreWebView2* sender,
                                            ICoreWebView2ProcessFailedEventArgs* args) {
        const auto alive = weak.lock();
        return alive ? alive->on_process_failed(generation, sender, args) : S_OK;
      });
  if (auto configured = configure_web_view(controller_.Get(), web_view_.Get(), windows, setup_.start_address,
                                           handler.Get(), navigation, take_focus, cancel);
      !configured) {
    return configured;
  }
  return fit_to_main_window(windows.main_window, windows.container, controller_.Get());
}

// The control died with its browser process; the hook's reference goes too.
void ProcessRecovery::release_control() {
  if (controller_ == nullptr && web_view_ == nullptr) return;
  web_view_.Reset();
  controller_.Reset();
  environment_.Reset();
  follow_main_window(setup_.windows.main_window, nullptr);
}

bool ProcessRecovery::ending() const {
  return life_.phase() == LifePhase::Ending || (setup_.program_ending && setup_.program_ending());
}

void ProcessRecovery::post(UINT message, Generation generation) {
  if (!PostMessageW(setup_.windows.container, message, generation, 0)) {
    feed(LifeEvent::post_failed(generation, failure_from_last_error()));
  }
}

// A page that cannot be loaded again has lost its control: it is made again.
void ProcessRecovery::reload(Generation generation) {
  if (web_view_ == nullptr) return;
  if (FAILED(web_view_->Reload())) feed(LifeEvent::reload_failed(generation, LifeEvent::Clock::now()));
}

void ProcessRecovery::ask(Generation generation) {
  const auto keep = shared_from_this();
  const std::optional<bool> yes = ask_to_reload_unresponsive_page(setup_.windows.main_window);
  // Taken down: the page it asked about was made again, or lost, meanwhile.
  if (!yes) return;
  feed(LifeEvent::answered(generation, *yes, LifeEvent::Clock::now()));
}

void ProcessRecovery::lose(const WebViewError& error) {
  if (!created_) {
    creation_failure_ = error;  // the first creation fails with this
    return;
  }
  if (lost_) lost_(error);
}

std::optional<LRESULT> ProcessRecovery::on_container_message(UINT message, WPARAM wparam) {
  const auto generation = static_cast<Generation>(wparam);
  switch (message) {
    case recreate_message: feed(LifeEvent::of(Kind::RecreationDue, generation)); return 0;
    case reload_message: feed(LifeEvent::of(Kind::ReloadDue, generation)); return 0;
    case ask_message: feed(LifeEvent::of(Kind::QuestionDue, generation)); return 0;
    // The page's window.close(): the control goes with its container, and nothing comes back.
    case WM_DESTROY: feed(LifeEvent::of(Kind::PageClosed, life_.generation())); break;
    default: break;
  }
  return std::nullopt;
}

}  // namespace korvex
