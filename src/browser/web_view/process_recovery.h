// The browser control in its container, kept through failures of the
// browser's processes: a dead renderer's page is loaded again, a hung one's
// when the user says so, and a dead browser process's control is made again
// the way the first one was.
#pragma once

#include <windows.h>
#include <wrl/client.h>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "browser/web_view/await_completion.h"
#include "browser/web_view/configure_web_view.h"
#include "browser/web_view/offline_page.h"
#include "browser/web_view/recovery_policy.h"
#include "browser/web_view/web_view_error.h"
#include "browser/web_view/webview2.h"

namespace korvex {

// What every creation of the control in the container uses.
struct ControlSetup {
  WebViewWindows windows;
  std::wstring start_address;
  Microsoft::WRL::ComPtr<ICoreWebView2EnvironmentOptions> options;
  // Whether the program has decided to end: every wait then ends at once. Empty: never.
  WaitCancel program_ending;
};

// The runtime's events only record what happened and post it to the
// container; what is done about it (a reload, the question, a new control)
// happens from the thread's message dispatch, outside the runtime's calls.
class ProcessRecovery : public std::enable_shared_from_this<ProcessRecovery> {
  struct Token {};

 public:
  using Lost = std::function<void(const WebViewError&)>;

  // Creates the controller in the container from `environment`, configures the
  // web view with the ProcessFailed handler among its handlers, and fits it to
  // the main window. A browser process that exits meanwhile makes it start
  // over once; a second exit is a failure.
  [[nodiscard]] static std::expected<std::shared_ptr<ProcessRecovery>, WebViewError> create(
      ControlSetup setup, Microsoft::WRL::ComPtr<ICoreWebView2Environment> environment);

  ProcessRecovery(Token, ControlSetup setup);
  ProcessRecovery(const ProcessRecovery&) = delete;
  ProcessRecovery& operator=(const ProcessRecovery&) = delete;
  ~ProcessRecovery();

  // Called once, as soon as the control is known to be gone for good (the
  // browser's processes exited more often than the budget allows, or making
  // the control again failed), from wherever that became known: it decides,
  // and must not show anything. After that, failures are not answered any more.
  void on_lost(Lost lost) { lost_ = std::move(lost); }

 private:
  HRESULT on_process_failed(ICoreWebView2ProcessFailedEventArgs* args);
  void respond(std::int32_t kind);
  std::expected<void, WebViewError> create_first(
      Microsoft::WRL::ComPtr<ICoreWebView2Environment> environment);
  std::expected<void, WebViewError> create_control(
      Microsoft::WRL::ComPtr<ICoreWebView2Environment> environment, bool take_focus);
  std::expected<void, WebViewError> make_control_again(bool take_focus);
  [[nodiscard]] bool ending() const;
  [[nodiscard]] bool wait_cancelled() const;
  void post(UINT message);
  void request_recreation();
  void recreate();
  void reload();
  void ask();
  void run_deferred();
  void lose(const WebViewError& error);
  static LRESULT CALLBACK question_hook(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR id,
                                        DWORD_PTR data);
  static LRESULT CALLBACK container_hook(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR id,
                                         DWORD_PTR data);

  ControlSetup setup_;
  Microsoft::WRL::ComPtr<ICoreWebView2Environment> environment_;
  Microsoft::WRL::ComPtr<ICoreWebView2Controller> controller_;
  Microsoft::WRL::ComPtr<ICoreWebView2> web_view_;
  Microsoft::WRL::ComPtr<ICoreWebView2ProcessFailedEventHandler> handler_;
  std::shared_ptr<OfflinePage> offline_;  // the page for a server that cannot be reached, for each control
  FailurePolicy policy_;
  Lost lost_;
  std::optional<WebViewError> creation_failure_;  // lost before the first creation finished
  bool live_ = false;                             // the first creation has finished
  bool restarted_ = false;                        // the first creation started over after a browser exit
  bool pending_ = false;                          // a recreation is asked for and has not started
  bool told_ = false;      // ... and it answers a browser process exit already reported
  bool running_ = false;   // a creation waits for the runtime
  bool restart_ = false;   // the browser process of the creation under way exited
  bool deferred_ = false;  // a recreation was due while none could start
  bool gone_ = false;      // lost for good
};

}  // namespace korvex
