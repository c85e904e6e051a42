// When the application's server cannot be reached, the control shows a page
// of the program's own that says so, and the address is tried again until
// the application is back: after a growing wait, at once when Windows says
// the network changed or the user comes back to the window.
#pragma once

#include <windows.h>
#include <wrl/client.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "browser/web_view/await_completion.h"
#include "browser/web_view/offline_policy.h"
#include "browser/web_view/webview2.h"

namespace korvex {

// The handlers a web view gets for the page; they only record and post.
struct NavigationHandlers {
  Microsoft::WRL::ComPtr<ICoreWebView2NavigationStartingEventHandler> starting;
  Microsoft::WRL::ComPtr<ICoreWebView2NavigationCompletedEventHandler> completed;
};

// What is decided about a navigation happens from the main window's messages,
// on the event loop: the runtime's events post there, the retry's timer is
// the main window's, and so are Windows' network change and the window's
// activation.
class OfflinePage : public std::enable_shared_from_this<OfflinePage> {
  struct Token {};

 public:
  // `start_address` names the server; `program_ending` says whether the
  // program has decided to end: then nothing more is done.
  [[nodiscard]] static std::shared_ptr<OfflinePage> create(HWND main_window, std::wstring start_address,
                                                           WaitCancel program_ending);
  OfflinePage(Token, HWND main_window, std::wstring start_address, WaitCancel program_ending);
  OfflinePage(const OfflinePage&) = delete;
  OfflinePage& operator=(const OfflinePage&) = delete;
  ~OfflinePage();

  // The web view of a control made, or made again, and the handlers to
  // register on it. What was under way for an earlier one is dropped, and the
  // backoff starts over.
  [[nodiscard]] NavigationHandlers follow(ICoreWebView2* web_view);
  // The control followed is gone, or the program ends: what was under way for it is dropped.
  void stop();

 private:
  using Clock = RetrySchedule::Clock;
  struct Outcome {
    unsigned generation = 0;
    bool success = false;
    std::int32_t status = 0;
    std::wstring address;  // empty when its start was not seen
  };

  HRESULT on_starting(unsigned generation, ICoreWebView2NavigationStartingEventArgs* args);
  HRESULT on_completed(unsigned generation, ICoreWebView2NavigationCompletedEventArgs* args);
  [[nodiscard]] bool ending() const;
  void take_outcome();
  void show(std::wstring address, Unreachable reason, std::int32_t status);
  void on_timer();
  void retry(RetrySchedule::Trigger trigger);
  static LRESULT CALLBACK window_hook(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR id,
                                      DWORD_PTR data);

  HWND main_window_;
  std::wstring start_address_;
  WaitCancel program_ending_;
  Microsoft::WRL::ComPtr<ICoreWebView2> web_view_;
  unsigned generation_ = 0;  // of the web view followed; events of earlier ones are dropped
  RetrySchedule schedule_;
  std::vector<std::pair<std::uint64_t, std::wstring>> started_;  // navigations under way: id, address
  std::deque<Outcome> outcomes_;                                 // posted, not yet taken
  std::wstring failed_address_;                                  // what the retry goes to
};

}  // namespace korvex
