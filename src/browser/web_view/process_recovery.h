// The browser control in its container, kept through failures of the
// browser's processes: a dead or hung renderer's page is loaded again, and a
// dead browser process's control is made again the way the first one was.
#pragma once

#include <windows.h>
#include <wrl/client.h>

#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "browser/web_view/configure_web_view.h"
#include "browser/web_view/recovery_policy.h"
#include "browser/web_view/web_view_error.h"
#include "browser/web_view/webview2.h"

namespace korvex {

// What every creation of the control in the container uses.
struct ControlSetup {
  WebViewWindows windows;
  std::wstring start_address;
  Microsoft::WRL::ComPtr<ICoreWebView2EnvironmentOptions> options;
};

class ProcessRecovery : public std::enable_shared_from_this<ProcessRecovery> {
  struct Token {};

 public:
  using Lost = std::function<void(const WebViewError&)>;

  // Creates the controller in the container from `environment`, configures the
  // web view with the ProcessFailed handler among its handlers, and fits it to
  // the main window.
  [[nodiscard]] static std::expected<std::shared_ptr<ProcessRecovery>, WebViewError> create(
      ControlSetup setup, Microsoft::WRL::ComPtr<ICoreWebView2Environment> environment);

  ProcessRecovery(Token, ControlSetup setup);
  ProcessRecovery(const ProcessRecovery&) = delete;
  ProcessRecovery& operator=(const ProcessRecovery&) = delete;
  ~ProcessRecovery();

  // Called once, when the control is gone for good: the browser's processes
  // failed more often than the budget allows, or making the control again
  // failed. After that, failures are not answered any more.
  void on_lost(Lost lost) { lost_ = std::move(lost); }

 private:
  HRESULT on_process_failed(ICoreWebView2* sender, ICoreWebView2ProcessFailedEventArgs* args);
  std::expected<void, WebViewError> create_control(
      Microsoft::WRL::ComPtr<ICoreWebView2Environment> environment, bool take_focus);
  void request_recreation();
  void post_recreation();
  void recreate();
  std::expected<void, WebViewError> make_control_again();
  void run_deferred();
  void give_up(const WebViewError& error);
  static LRESULT CALLBACK container_hook(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR id,
                                         DWORD_PTR data);

  ControlSetup setup_;
  Microsoft::WRL::ComPtr<ICoreWebView2Environment> environment_;
  Microsoft::WRL::ComPtr<ICoreWebView2Controller> controller_;
  Microsoft::WRL::ComPtr<ICoreWebView2> web_view_;
  Microsoft::WRL::ComPtr<ICoreWebView2ProcessFailedEventHandler> handler_;
  RecoveryBudget budget_;
  Lost lost_;
  bool live_ = false;      // the first creation has finished
  bool pending_ = false;   // a recreation is asked for and has not started
  bool running_ = false;   // a recreation waits for the runtime
  bool deferred_ = false;  // a recreation was due while none could start
  bool gone_ = false;      // lost for good
};

}  // namespace korvex
