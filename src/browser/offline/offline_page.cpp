#include "browser/offline/offline_page.h"

#include <algorithm>
#include <chrono>
#include <string>

#include "browser/control/navigation_address.h"
#include "browser/offline/network_change.h"
#include "browser/offline/offline_page_html.h"
#include "shell/co_task_text.h"
#include "shell/com_object.h"
#include "shell/console.h"
#include "shell/wide.h"

namespace korvex {
namespace {

using Microsoft::WRL::ComPtr;

static_assert(static_cast<int>(WebErrorStatus::HostNameNotResolved) ==
              COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED);
static_assert(static_cast<int>(WebErrorStatus::OperationCanceled) ==
              COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED);
static_assert(static_cast<int>(WebErrorStatus::ValidProxyAuthenticationRequired) ==
              COREWEBVIEW2_WEB_ERROR_STATUS_VALID_PROXY_AUTHENTICATION_REQUIRED);

constexpr UINT_PTR retry_timer = 0x6F66;
// Navigations a page may start before the first of them ends; more are forgotten, oldest first.
constexpr std::size_t started_kept = 32;

UINT navigation_completed_message() {
  static const UINT message = RegisterWindowMessageW(L"KorvexNavigationCompleted");
  return message;
}

UINT timer_milliseconds(RetrySchedule::Clock::duration wait) {
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
  return static_cast<UINT>(std::clamp<long long>(ms, USER_TIMER_MINIMUM, 60 * 60 * 1000));
}

std::string console_line(std::wstring_view address, std::int32_t status,
                         std::optional<RetrySchedule::Clock::duration> wait) {
  std::string line = "Cannot reach " + to_utf8_lossy(address) + ": " + web_error_status_name(status);
  if (!wait) return line + "; not trying again by itself";
  const auto seconds = std::chrono::ceil<std::chrono::seconds>(*wait).count();
  return line + "; trying again in " + std::to_string(seconds) + " s";
}

}  // namespace

std::shared_ptr<OfflinePage> OfflinePage::create(HWND main_window, std::wstring start_address,
                                                 FollowedLife life) {
  auto page = std::make_shared<OfflinePage>(Token{}, main_window, std::move(start_address), std::move(life));
  // It fails only for a window of another thread, which the main window never is.
  page->hook_ =
      WindowHook::install(main_window, [raw = page.get()](HWND, UINT message, WPARAM wparam, LPARAM) {
        return raw->on_message(message, wparam);
      });
  return page;
}

OfflinePage::OfflinePage(Token, HWND main_window, std::wstring start_address, FollowedLife life)
    : main_window_(main_window), start_address_(std::move(start_address)), life_(std::move(life)) {}

OfflinePage::~OfflinePage() {
  // The window may be gone already; then this fails harmlessly.
  KillTimer(main_window_, retry_timer);
}

bool OfflinePage::serving(Generation generation) const {
  return followed_ == generation && !life_.over() && life_.generation() == generation;
}

void OfflinePage::forget() {
  web_view_.Reset();
  followed_.reset();
  schedule_ = RetrySchedule();
  started_.clear();
  outcomes_.clear();
  failed_address_.clear();
  network_watch_.reset();
  KillTimer(main_window_, retry_timer);
}

NavigationHandlers OfflinePage::follow(ICoreWebView2* web_view, Generation generation) {
  forget();
  web_view_ = web_view;
  followed_ = generation;
  // The web view holds the handlers, and may outlive the page.
  const std::weak_ptr<OfflinePage> weak = weak_from_this();
  return {
      make_callback<ICoreWebView2NavigationStartingEventHandler>(
          [weak, generation](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
            const auto alive = weak.lock();
            return alive ? alive->on_starting(generation, args) : S_OK;
          }),
      make_callback<ICoreWebView2NavigationCompletedEventHandler>(
          [weak, generation](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
            const auto alive = weak.lock();
            return alive ? alive->on_completed(generation, args) : S_OK;
          }),
  };
}

// Records where the navigation goes: its completion names only its id.
HRESULT OfflinePage::on_starting(Generation generation, ICoreWebView2NavigationStartingEventArgs* args) {
  if (args == nullptr) return E_POINTER;
  if (!serving(generation)) return S_OK;
  UINT64 id = 0;
  LPWSTR uri = nullptr;
  if (const HRESULT read = args->get_NavigationId(&id); FAILED(read)) return read;
  if (const HRESULT read = args->get_Uri(&uri); FAILED(read)) return read;
  const CoTaskText owner(uri);
  if (uri == nullptr) return E_POINTER;
  if (started_.size() >= started_kept) started_.erase(started_.begin());
  started_.emplace_back(id, uri);
  // The page's own "Try again now" is a retry too.
  if (on_start_host(as_u16(uri), as_u16(start_address_))) schedule_.navigating();
  return S_OK;
}

// Only records and posts: the page is shown from the event loop.
HRESULT OfflinePage::on_completed(Generation generation, ICoreWebView2NavigationCompletedEventArgs* args) {
  if (args == nullptr) return E_POINTER;
  if (!serving(generation)) return S_OK;
  Outcome outcome;
  outcome.generation = generation;
  BOOL success = FALSE;
  COREWEBVIEW2_WEB_ERROR_STATUS status{};
  UINT64 id = 0;
  if (const HRESULT read = args->get_IsSuccess(&success); FAILED(read)) return read;
  if (const HRESULT read = args->get_WebErrorStatus(&status); FAILED(read)) return read;
  if (const HRESULT read = args->get_NavigationId(&id); FAILED(read)) return read;
  outcome.success = success != FALSE;
  outcome.status = static_cast<std::int32_t>(status);
  const auto started =
      std::find_if(started_.begin(), started_.end(), [id](const auto& s) { return s.first == id; });
  if (started != started_.end()) {
    outcome.address = std::move(started->second);
    started_.erase(started);
  }
  outcomes_.push_back(std::move(outcome));
  if (!PostMessageW(main_window_, navigation_completed_message(), 0, 0)) outcomes_.pop_back();
  return S_OK;
}

void OfflinePage::take_outcome() {
  if (outcomes_.empty()) return;
  Outcome outcome = std::move(outcomes_.front());
  outcomes_.pop_front();
  if (!serving(outcome.generation)) return;
  // Other hosts' failures are the page's business.
  if (!on_start_host(as_u16(outcome.address), as_u16(start_address_))) return;
  const std::optional<Unreachable> reason = outcome.success ? std::nullopt : unreachable_for(outcome.status);
  if (reason) {
    show(std::move(outcome.address), *reason, outcome.status);
    return;
  }
  // The server answered, with the application or an error page of its own;
  // a cancelled navigation says nothing about it.
  if (outcome.success || outcome.status != static_cast<std::int32_t>(WebErrorStatus::OperationCanceled)) {
    schedule_.reached();
    network_watch_.reset();
  }
}

void OfflinePage::show(std::wstring address, Unreachable reason, std::int32_t status) {
  const std::optional<Clock::duration> wait = schedule_.failed(retried_by_itself(reason), Clock::now());
  out_line(console_line(address, status, wait));
  const std::wstring page(as_wide(offline_page_html(as_u16(address), reason, status)));
  failed_address_ = std::move(address);
  if (network_watch_ == nullptr) network_watch_ = NetworkWatch::start(system_address_changes());
  // A control whose browser has gone fails here; it is made again, and this page with it.
  web_view_->NavigateToString(page.c_str());
  if (wait) {
    SetTimer(main_window_, retry_timer, timer_milliseconds(*wait), nullptr);
  } else {
    KillTimer(main_window_, retry_timer);
  }
}

// Once per wait; a timer that comes early waits out the rest.
void OfflinePage::on_timer() {
  KillTimer(main_window_, retry_timer);
  // The control it was for is gone, or nothing comes back.
  if (!followed_ || !serving(*followed_)) {
    forget();
    return;
  }
  const std::optional<Clock::duration> left = schedule_.remaining(Clock::now());
  if (!left) return;
  if (*left > Clock::duration::zero()) {
    SetTimer(main_window_, retry_timer, timer_milliseconds(*left), nullptr);
    return;
  }
  retry(RetrySchedule::Trigger::Timer);
}

void OfflinePage::retry(RetrySchedule::Trigger trigger) {
  if (!followed_ || !serving(*followed_) || !schedule_.retry(trigger, Clock::now())) return;
  KillTimer(main_window_, retry_timer);
  // Its failure comes back as the navigation's, or the control is made again.
  web_view_->Navigate(failed_address_.c_str());
}

std::optional<LRESULT> OfflinePage::on_message(UINT message, WPARAM wparam) {
  if (message == navigation_completed_message()) {
    take_outcome();
    return 0;
  }
  if (message == network_changed_message()) {
    retry(RetrySchedule::Trigger::NetworkChanged);
    return 0;
  }
  switch (message) {
    case WM_TIMER:
      if (wparam != retry_timer) break;
      on_timer();
      return 0;
    case WM_ACTIVATE:
      if (LOWORD(wparam) != WA_INACTIVE) retry(RetrySchedule::Trigger::Activated);
      break;
    default: break;
  }
  return std::nullopt;
}

}  // namespace korvex
