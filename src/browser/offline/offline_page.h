// The offline room: when to show the program's own page and try again
// (offline_policy, portable), the page itself, and the network watch. It
// reads the control's life through FollowedLife, never by including it.
//
// When the application's server cannot be reached, the control shows a page
// of the program's own that says so, and the address is tried again until
// the application is back: after a growing wait, at once when Windows says
// the network changed or the user comes back to the window.
#pragma once

#include <windows.h>
#include <wrl/client.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "browser/control/configure_web_view.h"
#include "browser/control/generation.h"
#include "browser/control/webview2.h"
#include "browser/offline/network_change.h"
#include "browser/offline/offline_policy.h"
#include "window/window_hook.h"

namespace korvex {

// What the page needs to know of the control's life, handed in by whoever
// joins the two: the page follows a control only while the life says it may.
struct FollowedLife {
  std::function<Generation()> generation;  // of the control that is live or being made
  std::function<bool()> over;              // no control comes back, or the program ends
};

// What is decided about a navigation happens from the main window's messages,
// on the event loop: the runtime's events post there, the retry's timer is
// the main window's, and so are Windows' network change and the window's
// activation.
class OfflinePage : public std::enable_shared_from_this<OfflinePage> {
  struct Token {};

 public:
  // `start_address` names the server. Nothing is done for a control that
  // `life` no longer has, nor once the life is over.
  [[nodiscard]] static std::shared_ptr<OfflinePage> create(HWND main_window, std::wstring start_address,
                                                           FollowedLife life);
  OfflinePage(Token, HWND main_window, std::wstring start_address, FollowedLife life);
  OfflinePage(const OfflinePage&) = delete;
  OfflinePage& operator=(const OfflinePage&) = delete;
  ~OfflinePage();

  // The web view of the control of `generation`, made or made again, and the
  // handlers to register on it. What was under way for an earlier one is
  // dropped, and the backoff starts over.
  [[nodiscard]] NavigationHandlers follow(ICoreWebView2* web_view, Generation generation);

 private:
  using Clock = RetrySchedule::Clock;
  struct Outcome {
    Generation generation = 0;
    bool success = false;
    std::int32_t status = 0;
    std::wstring address;  // empty when its start was not seen
  };

  HRESULT on_starting(Generation generation, ICoreWebView2NavigationStartingEventArgs* args);
  HRESULT on_completed(Generation generation, ICoreWebView2NavigationCompletedEventArgs* args);
  // Whether the control of `generation` is the one followed and still the life's.
  [[nodiscard]] bool serving(Generation generation) const;
  // What was under way for the control followed is dropped.
  void forget();
  void take_outcome();
  void show(std::wstring address, Unreachable reason, std::int32_t status);
  void on_timer();
  void retry(RetrySchedule::Trigger trigger);
  std::optional<LRESULT> on_message(UINT message, WPARAM wparam);

  HWND main_window_;
  std::wstring start_address_;
  FollowedLife life_;
  Microsoft::WRL::ComPtr<ICoreWebView2> web_view_;
  std::optional<Generation> followed_;  // of the web view followed, if any
  RetrySchedule schedule_;
  std::vector<std::pair<std::uint64_t, std::wstring>> started_;  // navigations under way: id, address
  std::deque<Outcome> outcomes_;                                 // posted, not yet taken
  std::wstring failed_address_;                                  // what the retry goes to
  // Only while the page is shown: a change of network is news only then.
  std::unique_ptr<NetworkWatch> network_watch_;
  WindowHook hook_;
};

}  // namespace korvex
