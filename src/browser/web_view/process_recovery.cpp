#include "browser/web_view/process_recovery.h"

#include <commctrl.h>

#include <utility>

#include "browser/web_view/com_object.h"
#include "browser/web_view/follow_main_window.h"
#include "browser/web_view/unresponsive_question.h"
#include "browser/web_view/web_view_error.h"
#include "browser/web_view/web_view_runtime.h"
#include "shell/console.h"

namespace korvex {
namespace {

using Microsoft::WRL::ComPtr;

// The kinds the program acts on, and the last one, as the SDK numbers them.
static_assert(static_cast<int>(ProcessFailedKind::BrowserProcessExited) ==
              COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
static_assert(static_cast<int>(ProcessFailedKind::RenderProcessExited) ==
              COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
static_assert(static_cast<int>(ProcessFailedKind::RenderProcessUnresponsive) ==
              COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE);
static_assert(static_cast<int>(ProcessFailedKind::UnknownProcessExited) ==
              COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED);

// The container is a window class of ours, so private messages are safe on it.
constexpr UINT recreate_message = WM_APP;
constexpr UINT reload_message = WM_APP + 1;
constexpr UINT ask_message = WM_APP + 2;
constexpr UINT_PTR hook_id = 1;
constexpr UINT_PTR question_hook_id = 2;

// The browser's own window, which had the focus, may have gone with its
// process; the main window then still is the thread's active window.
bool main_window_has_focus(HWND main_window) {
  const HWND focus = GetFocus();
  return GetActiveWindow() == main_window || focus == main_window ||
         (focus != nullptr && IsChild(main_window, focus));
}

}  // namespace

ProcessRecovery::ProcessRecovery(Token, ControlSetup setup) : setup_(std::move(setup)) {}

ProcessRecovery::~ProcessRecovery() {
  // The container may be gone already (a page's window.close()); then this fails harmlessly.
  RemoveWindowSubclass(setup_.windows.container, container_hook, hook_id);
}

std::expected<std::shared_ptr<ProcessRecovery>, WebViewError> ProcessRecovery::create(
    ControlSetup setup, ComPtr<ICoreWebView2Environment> environment) {
  auto recovery = std::make_shared<ProcessRecovery>(Token{}, std::move(setup));
  // The web view holds the handler, and may outlive the host.
  recovery->handler_ = make_callback<ICoreWebView2ProcessFailedEventHandler>(
      [weak = std::weak_ptr(recovery)](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
        const auto alive = weak.lock();
        return alive ? alive->on_process_failed(args) : S_OK;
      });
  recovery->offline_ = OfflinePage::create(recovery->setup_.windows.main_window,
                                           recovery->setup_.start_address, recovery->setup_.program_ending);
  // Before the control exists, so that a failure during creation's own waits is
  // not lost. It fails only for a window of another thread, which the container never is.
  SetWindowSubclass(recovery->setup_.windows.container, container_hook, hook_id,
                    reinterpret_cast<DWORD_PTR>(recovery.get()));
  if (auto made = recovery->create_first(std::move(environment)); !made) {
    return std::unexpected(std::move(made.error()));
  }
  recovery->live_ = true;
  recovery->run_deferred();
  return recovery;
}

std::expected<void, WebViewError> ProcessRecovery::create_first(
    ComPtr<ICoreWebView2Environment> environment) {
  running_ = true;
  std::expected<void, WebViewError> made = create_control(std::move(environment), true);
  if (!made && restart_ && !gone_ && !ending()) {
    // The browser exited under the creation: once more, in the same container.
    restart_ = false;
    restarted_ = true;
    made = make_control_again(true);
  }
  running_ = false;
  if (creation_failure_) return std::unexpected(std::move(*creation_failure_));
  return made;
}

std::expected<void, WebViewError> ProcessRecovery::create_control(
    ComPtr<ICoreWebView2Environment> environment, bool take_focus) {
  const WebViewWindows& windows = setup_.windows;
  const WaitCancel cancel = [this] { return wait_cancelled(); };
  environment_ = std::move(environment);
  auto controller = create_controller(environment_.Get(), windows.container, cancel);
  if (!controller) return std::unexpected(std::move(controller.error()));
  controller_ = std::move(*controller);
  auto web_view = web_view_of(controller_.Get());
  if (!web_view) return std::unexpected(std::move(web_view.error()));
  // Kept before the document script's wait: a reload asked for meanwhile goes to this page.
  web_view_ = std::move(*web_view);
  // A control made again starts over: no page of ours, no retry due.
  const NavigationHandlers navigation = offline_->follow(web_view_.Get());
  if (auto configured = configure_web_view(controller_.Get(), web_view_.Get(), windows, setup_.start_address,
                                           handler_.Get(), navigation, take_focus, cancel);
      !configured) {
    return configured;
  }
  return fit_to_main_window(windows.main_window, windows.container, controller_.Get());
}

std::expected<void, WebViewError> ProcessRecovery::make_control_again(bool take_focus) {
  // The control died with its browser process; the hook's reference goes too.
  web_view_.Reset();
  controller_.Reset();
  environment_.Reset();
  follow_main_window(setup_.windows.main_window, nullptr);
  auto environment =
      await_environment(request_environment(setup_.options.Get()), [this] { return wait_cancelled(); });
  if (!environment) return std::unexpected(std::move(environment.error()));
  return create_control(std::move(*environment), take_focus);
}

bool ProcessRecovery::ending() const {
  return setup_.program_ending && setup_.program_ending();
}

// A creation's waits end when the program ends, when the control is lost, and
// when the browser process they wait on has exited.
bool ProcessRecovery::wait_cancelled() const {
  return gone_ || restart_ || ending();
}

HRESULT ProcessRecovery::on_process_failed(ICoreWebView2ProcessFailedEventArgs* args) {
  if (args == nullptr) return E_POINTER;
  COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
  if (const HRESULT read = args->get_ProcessFailedKind(&kind); FAILED(read)) return read;
  respond(static_cast<std::int32_t>(kind));
  return S_OK;
}

// Only records and posts: no modal UI and no waiting inside the runtime's event.
void ProcessRecovery::respond(std::int32_t kind) {
  if (gone_ || ending()) return;
  const Recovery recovery = recovery_for(kind);
  if (recovery == Recovery::Recreate) {
    if (told_ || restart_) return;  // the same loss, told twice
    if (!live_ && restarted_) {
      lose(WebViewError::browser_process_failed(kind));  // the first creation does not start over twice
      return;
    }
  }
  const Response response = policy_.respond(kind, FailurePolicy::Clock::now());
  if (response == Response::Nothing) return;
  if (response == Response::Lose) {
    lose(WebViewError::browser_process_failed(kind));
    return;
  }
  out_line(recovery_line(kind));
  switch (response) {
    case Response::Reload: post(reload_message); break;
    case Response::Ask: post(ask_message); break;
    default:
      // A creation under way waits on the dead browser: its wait ends and it starts over.
      if (running_) {
        restart_ = true;
      } else {
        told_ = true;
        // A reload that failed for the same loss may have asked for the recreation already.
        if (!pending_) request_recreation();
      }
      break;
  }
}

void ProcessRecovery::post(UINT message) {
  if (!PostMessageW(setup_.windows.container, message, 0, 0)) lose(failure_from_last_error());
}

// Not from inside the runtime's event: the old control is released and a new
// one waited for from the thread's own dispatch, where a close request ends
// the wait and the program.
void ProcessRecovery::request_recreation() {
  pending_ = true;
  post(recreate_message);
}

void ProcessRecovery::recreate() {
  if (gone_) return;
  if (running_ || !live_) {
    deferred_ = true;
    return;
  }
  const auto keep = shared_from_this();
  const bool focused = main_window_has_focus(setup_.windows.main_window);
  pending_ = false;
  told_ = false;
  running_ = true;
  std::expected<void, WebViewError> made = make_control_again(focused);
  while (!made && restart_ && !gone_ && !ending()) {
    // Its browser exited too, within the budget: once more.
    restart_ = false;
    made = make_control_again(focused);
  }
  running_ = false;
  restart_ = false;
  if (made) {
    run_deferred();
  } else if (gone_) {
    // Lost meanwhile, and told so already.
  } else if (ending()) {
    gone_ = true;  // the event loop ends the program with the code it decided
  } else if (made.error().kind() == WebViewError::Kind::WaitCancelled) {
    // The wait took the event loop's quit message: hand it back, and the loop ends the program.
    gone_ = true;
    PostQuitMessage(0);
  } else {
    lose(made.error());
  }
}

// A page that cannot be loaded again has lost its control: it is made again.
void ProcessRecovery::reload() {
  if (gone_ || web_view_ == nullptr) return;
  if (FAILED(web_view_->Reload())) request_recreation();
}

void ProcessRecovery::ask() {
  if (gone_ || ending()) return;
  const auto keep = shared_from_this();
  const ICoreWebView2* asked_about = web_view_.Get();
  const HWND main_window = setup_.windows.main_window;
  // A close request while the question is up ends the program: the question goes with it.
  SetWindowSubclass(main_window, question_hook, question_hook_id, reinterpret_cast<DWORD_PTR>(this));
  const bool yes = ask_to_reload_unresponsive_page(main_window);
  RemoveWindowSubclass(main_window, question_hook, question_hook_id);
  policy_.answered(FailurePolicy::Clock::now());
  // A close while the question was up, or a page made again meanwhile: nothing to reload.
  if (!yes || gone_ || ending() || web_view_.Get() != asked_about) return;
  out_line("Reloading the unresponsive page");
  reload();
}

void ProcessRecovery::run_deferred() {
  if (std::exchange(deferred_, false)) request_recreation();
}

void ProcessRecovery::lose(const WebViewError& error) {
  if (std::exchange(gone_, true)) return;
  if (!live_) {
    creation_failure_ = error;  // the first creation's waits end and it fails with this
    return;
  }
  if (lost_) lost_(error);
}

LRESULT CALLBACK ProcessRecovery::question_hook(HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                                                UINT_PTR, DWORD_PTR data) {
  const LRESULT result = DefSubclassProc(window, message, wparam, lparam);
  if (message == WM_CLOSE && reinterpret_cast<ProcessRecovery*>(data)->ending()) {
    // The question's box is the main window's active popup.
    if (const HWND box = GetLastActivePopup(window); box != window) {
      PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDNO, BN_CLICKED),
                   reinterpret_cast<LPARAM>(GetDlgItem(box, IDNO)));
    }
  }
  return result;
}

LRESULT CALLBACK ProcessRecovery::container_hook(HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                                                 UINT_PTR, DWORD_PTR data) {
  auto* recovery = reinterpret_cast<ProcessRecovery*>(data);
  switch (message) {
    case recreate_message: recovery->recreate(); return 0;
    case reload_message: recovery->reload(); return 0;
    case ask_message: recovery->ask(); return 0;
    default: break;
  }
  if (message == WM_NCDESTROY) RemoveWindowSubclass(window, container_hook, hook_id);
  return DefSubclassProc(window, message, wparam, lparam);
}

}  // namespace korvex
