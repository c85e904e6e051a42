#include "browser/web_view/process_recovery.h"

#include <commctrl.h>

#include <utility>

#include "browser/web_view/com_object.h"
#include "browser/web_view/follow_main_window.h"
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

// The container is a window class of ours, so a private message is safe on it.
constexpr UINT recreate_message = WM_APP;
constexpr UINT_PTR hook_id = 1;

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
      [weak = std::weak_ptr(recovery)](ICoreWebView2* sender, ICoreWebView2ProcessFailedEventArgs* args) {
        const auto alive = weak.lock();
        return alive ? alive->on_process_failed(sender, args) : S_OK;
      });
  // Before the control exists, so that a failure during creation's own waits is
  // not lost. It fails only for a window of another thread, which the container never is.
  SetWindowSubclass(recovery->setup_.windows.container, container_hook, hook_id,
                    reinterpret_cast<DWORD_PTR>(recovery.get()));
  if (auto made = recovery->create_control(std::move(environment), true); !made) {
    return std::unexpected(std::move(made.error()));
  }
  recovery->live_ = true;
  recovery->run_deferred();
  return recovery;
}

std::expected<void, WebViewError> ProcessRecovery::create_control(
    ComPtr<ICoreWebView2Environment> environment, bool take_focus) {
  const WebViewWindows& windows = setup_.windows;
  auto controller = create_controller(environment.Get(), windows.container);
  if (!controller) return std::unexpected(std::move(controller.error()));
  auto web_view =
      configure_web_view(controller->Get(), windows, setup_.start_address, handler_.Get(), take_focus);
  if (!web_view) return std::unexpected(std::move(web_view.error()));
  if (auto fitted = fit_to_main_window(windows.main_window, windows.container, controller->Get()); !fitted) {
    return fitted;
  }
  environment_ = std::move(environment);
  controller_ = std::move(*controller);
  web_view_ = std::move(*web_view);
  return {};
}

HRESULT ProcessRecovery::on_process_failed(ICoreWebView2* sender, ICoreWebView2ProcessFailedEventArgs* args) {
  if (args == nullptr) return E_POINTER;
  COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
  if (const HRESULT read = args->get_ProcessFailedKind(&kind); FAILED(read)) return read;
  const auto value = static_cast<std::int32_t>(kind);
  const Recovery recovery = recovery_for(value);
  if (gone_ || recovery == Recovery::None) return S_OK;
  if (recovery == Recovery::Recreate && pending_) return S_OK;  // the same loss, told twice
  if (!budget_.take(RecoveryBudget::Clock::now())) {
    give_up(WebViewError::browser_process_failed(value));
    return S_OK;
  }
  out_line(recovery_line(value));
  if (recovery == Recovery::Reload) return sender != nullptr ? sender->Reload() : E_POINTER;
  request_recreation();
  return S_OK;
}

// Not from inside the runtime's event: the old control is released and a new
// one waited for from the event loop's own dispatch, where a close request or
// a quit message during the wait ends the program as usual.
void ProcessRecovery::request_recreation() {
  pending_ = true;
  post_recreation();
}

void ProcessRecovery::post_recreation() {
  if (!PostMessageW(setup_.windows.container, recreate_message, 0, 0)) give_up(failure_from_last_error());
}

void ProcessRecovery::recreate() {
  if (gone_) return;
  if (running_ || !live_) {
    deferred_ = true;
    return;
  }
  const auto keep = shared_from_this();
  pending_ = false;
  running_ = true;
  const std::expected<void, WebViewError> made = make_control_again();
  running_ = false;
  if (made) {
    run_deferred();
  } else if (made.error().kind() == WebViewError::Kind::WaitCancelled) {
    // The wait took the event loop's quit message: hand it back, and the loop ends the program.
    gone_ = true;
    PostQuitMessage(0);
  } else {
    give_up(made.error());
  }
}

std::expected<void, WebViewError> ProcessRecovery::make_control_again() {
  const bool focused = main_window_has_focus(setup_.windows.main_window);
  // The control died with its browser process; the hook's reference goes too.
  web_view_.Reset();
  controller_.Reset();
  environment_.Reset();
  follow_main_window(setup_.windows.main_window, nullptr);
  auto environment = await_environment(request_environment(setup_.options.Get()));
  if (!environment) return std::unexpected(std::move(environment.error()));
  return create_control(std::move(*environment), focused);
}

void ProcessRecovery::run_deferred() {
  if (std::exchange(deferred_, false)) post_recreation();
}

void ProcessRecovery::give_up(const WebViewError& error) {
  if (std::exchange(gone_, true)) return;
  if (lost_) lost_(error);
}

LRESULT CALLBACK ProcessRecovery::container_hook(HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                                                 UINT_PTR, DWORD_PTR data) {
  if (message == recreate_message) {
    reinterpret_cast<ProcessRecovery*>(data)->recreate();
    return 0;
  }
  if (message == WM_NCDESTROY) RemoveWindowSubclass(window, container_hook, hook_id);
  return DefSubclassProc(window, message, wparam, lparam);
}

}  // namespace korvex
