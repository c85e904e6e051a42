// The embedded browser control that fills the main window.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string_view>

#include "browser/control/web_view_error.h"
#include "window/main_window.h"

namespace korvex {

// The container window in the main window and the browser control in it.
// Kept until the process ends; it is never released on the normal path.
class WebViewHost {
 public:
  struct State;
  explicit WebViewHost(std::unique_ptr<State> state);
  WebViewHost(WebViewHost&&) noexcept;
  WebViewHost& operator=(WebViewHost&&) noexcept;
  ~WebViewHost();

  // The control comes back by itself when the browser's processes fail; `lost`
  // is called once if it cannot (they failed too often, or making it again
  // failed), as soon as that is known: possibly inside a runtime event, so it
  // decides what follows and shows nothing itself.
  void on_lost(std::function<void(const WebViewError&)> lost);

 private:
  std::unique_ptr<State> state_;
};

// The browser's environment, asked for before the window exists: the browser's
// processes start while the window is built.
class WebViewStart {
 public:
  struct State;
  explicit WebViewStart(std::unique_ptr<State> state);
  WebViewStart(WebViewStart&&) noexcept;
  WebViewStart& operator=(WebViewStart&&) noexcept;
  ~WebViewStart();

 private:
  friend std::expected<WebViewHost, WebViewError> create_web_view(const MainWindow&, std::wstring_view,
                                                                  WebViewStart, std::function<bool()>);
  std::unique_ptr<State> state_;
};

// Main thread only, once WEBVIEW2_USER_DATA_FOLDER is set and the process is DPI
// aware (the browser takes both over). Joins the thread's single-threaded
// apartment. Never waits and never fails here: a failure comes back from
// create_web_view, after the window.
[[nodiscard]] WebViewStart start_web_view();

// Main thread only. Dispatches the thread's messages while it waits for the
// browser runtime, so the main window's procedure and hooks run meanwhile.
// `program_ending` says whether the program has decided to end (the user
// closed the window): every wait, now and whenever the control is made
// again, then ends at once as cancelled. Empty: nothing ends the waits but
// their results and a quit message.
[[nodiscard]] std::expected<WebViewHost, WebViewError> create_web_view(
    const MainWindow& window, std::wstring_view start_address, WebViewStart started,
    std::function<bool()> program_ending = {});
// Asks for the environment only now.
[[nodiscard]] std::expected<WebViewHost, WebViewError> create_web_view(const MainWindow& window,
                                                                       std::wstring_view start_address);

}  // namespace korvex
