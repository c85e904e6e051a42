// The browser control in its container, kept through failures of the
// browser's processes: a dead renderer's page is loaded again, a hung one's
// when the user says so, and a dead browser process's control is made again
// the way the first one was. What is done when is WebViewLife's decision;
// this is its Windows half, which only feeds it events and carries out its
// actions. Every loss, a failed post included, is an event of the life.
#pragma once

#include <windows.h>
#include <wrl/client.h>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "browser/control/await_completion.h"
#include "browser/control/configure_web_view.h"
#include "browser/control/web_view_error.h"
#include "browser/control/webview2.h"
#include "browser/life/session_end.h"
#include "browser/life/web_view_life.h"
#include "window/window_hook.h"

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
  using FollowPage = std::function<NavigationHandlers(ICoreWebView2*, Generation)>;

  // Nothing is made yet: what reads the life (generation, over) can be
  // joined to it before the first control comes.
  [[nodiscard]] static std::shared_ptr<ProcessRecovery> prepare(
      ControlSetup setup, Microsoft::WRL::ComPtr<ICoreWebView2Environment> environment);
  // Creates the controller in the container from the environment, configures
  // the web view with the ProcessFailed handler among its handlers, and fits
  // it to the main window. A browser process that exits meanwhile makes it
  // start over once; a second exit is a failure. Once only.
  [[nodiscard]] std::expected<void, WebViewError> start();

  ProcessRecovery(Token, ControlSetup setup);
  ProcessRecovery(const ProcessRecovery&) = delete;
  ProcessRecovery& operator=(const ProcessRecovery&) = delete;
  ~ProcessRecovery();

  // Called once, as soon as the control is known to be gone for good (the
  // browser's processes exited more often than the budget allows, or making
  // the control again failed), from wherever that became known: it decides,
  // and must not show anything. After that, failures are not answered any more.
  void on_lost(Lost lost) { lost_ = std::move(lost); }
  // Asked for the navigation handlers of the web view of each control made,
  // before its first navigation. Before start().
  void follow_pages(FollowPage follow_page) { follow_page_ = std::move(follow_page); }
  // The program has decided to end: told the moment it is.
  void exit_decided() { feed(LifeEvent::of(LifeEvent::Kind::ExitDecided)); }

  // The generation of the control that is live or being made.
  [[nodiscard]] Generation generation() const { return life_.generation(); }
  // No control comes back any more: the page closed the window, the control
  // is lost, or the program ends.
  [[nodiscard]] bool over() const;

 private:
  HRESULT on_process_failed(Generation generation, ICoreWebView2* sender,
                            ICoreWebView2ProcessFailedEventArgs* args);
  void feed(const LifeEvent& event);
  void carry_out(const WebViewLife::Actions& actions);
  void make(Generation generation);
  std::expected<void, WebViewError> make_control(Generation generation, bool take_focus);
  void release_control();
  [[nodiscard]] bool ending() const;
  void post(UINT message, Generation generation);
  void reload(Generation generation);
  void ask(Generation generation);
  void lose(const WebViewError& error);
  std::optional<LRESULT> on_container_message(UINT message, WPARAM wparam);

  ControlSetup setup_;
  WebViewLife life_;
  // The first creation's environment, asked for before the window existed.
  Microsoft::WRL::ComPtr<ICoreWebView2Environment> first_environment_;
  Microsoft::WRL::ComPtr<ICoreWebView2Environment> environment_;
  Microsoft::WRL::ComPtr<ICoreWebView2Controller> controller_;
  Microsoft::WRL::ComPtr<ICoreWebView2> web_view_;
  WindowHook container_hook_;
  SessionEndWatch session_end_;
  Lost lost_;
  FollowPage follow_page_;
  bool created_ = false;                          // create() has handed the control out
  std::optional<WebViewError> creation_failure_;  // lost before that
};

}  // namespace korvex
