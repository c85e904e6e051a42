// The live web view when a navigation of the application's server fails:
// which failures get the program's own page, and what retries at once. The
// test pumps the thread's messages without its timers, so the retry's timer
// never fires here and every retry seen is the one the test asked for.
#include <functional>
#include <optional>

#include "offline_page_lines.h"
#include "start_address.h"
#include "web_view_fixture.h"

namespace korvex::test {
namespace {

using webview2_standin::PageAction;

// Dispatches the thread's messages, timers left out, until `done` holds or
// the suite's limit has passed; says whether it held.
bool pump_without_timers_until(const std::function<bool()>& done) {
  const ULONGLONG give_up = GetTickCount64() + wait_limit_ms;
  for (;;) {
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, WM_TIMER - 1, PM_REMOVE) ||
           PeekMessageW(&message, nullptr, WM_TIMER + 1, 0xFFFF, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    if (done()) return true;
    if (GetTickCount64() > give_up) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT & ~QS_TIMER);
  }
}

// What is queued now, and what that posts in turn, timers left out.
void settle() {
  pump_without_timers_until([] { return true; });
}

std::size_t count_of(std::wstring_view line) {
  const std::vector<std::wstring> lines = webview2_standin::recorded_calls();
  return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
}

bool recorded_starting(std::wstring_view prefix) {
  const std::vector<std::wstring> lines = webview2_standin::recorded_calls();
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::wstring& line) { return line.starts_with(prefix); });
}

const std::wstring navigate_start = navigate_call(start_address);
const std::wstring page_title = offline_page_title();
const std::wstring page_shown = offline_page_shown();

// A web view whose first navigation meets `faults`, in a window of its own.
struct OfflineHost {
  TestWindow window;
  std::optional<WebViewHost> host;

  explicit OfflineHost(const wchar_t* faults) {
    SetEnvironmentVariableW(L"KORVEX_WEBVIEW2_STANDIN_FAIL", faults);
    auto created = create_web_view(window.main_window(), start_address);
    if (!created) {
      ADD_FAILURE() << created.error().debug();
      return;
    }
    host.emplace(std::move(*created));
  }

  [[nodiscard]] HWND browser() const {
    return webview2_standin::find_browser_window(GetWindow(window.handle(), GW_CHILD));
  }
  [[nodiscard]] std::wstring painted() const { return window_text(browser()); }
  HRESULT act(PageAction action, std::wstring_view argument = {}) const {
    return webview2_standin::simulate_page_action(browser(), action, argument);
  }
};

using OfflineTest = WebViewTest;

TEST_F(OfflineTest, NetworkFailuresOfTheServerGetThePageAndOtherFailuresDoNot) {
  enum class Page { None, CannotReach, NotSecure };
  const std::pair<const wchar_t*, Page> cases[] = {
      {L"HOST_NAME_NOT_RESOLVED", Page::CannotReach},
      {L"CANNOT_CONNECT", Page::CannotReach},
      {L"TIMEOUT", Page::CannotReach},
      {L"CONNECTION_RESET", Page::CannotReach},
      {L"DISCONNECTED", Page::CannotReach},
      {L"CERTIFICATE_EXPIRED", Page::NotSecure},
      {L"ERROR_HTTP_INVALID_SERVER_RESPONSE", Page::None},
      {L"REDIRECT_FAILED", Page::None},
      {L"VALID_AUTHENTICATION_CREDENTIALS_REQUIRED", Page::None},
  };
  for (const auto& [status, shown] : cases) {
    SCOPED_TRACE(to_utf8_lossy(status));
    const bool page = shown != Page::None, not_secure = shown == Page::NotSecure;
    webview2_standin::clear_recorded_calls();
    // Every navigation fails: whatever retries (the X server may activate the window) meets the same.
    const OfflineHost live((L"navigation=" + std::wstring(status)).c_str());
    ASSERT_TRUE(live.host);
    ASSERT_TRUE(pump_without_timers_until([] { return recorded_starting(L"runtime: navigation "); }));
    settle();
    EXPECT_EQ(count_of(offline_page_shown(not_secure)) > 0, page);
    EXPECT_EQ(live.painted(), page ? offline_page_title(not_secure) : std::wstring(start_address));
    if (!page) {
      // Without the page nothing is retried.
      EXPECT_EQ(count_of(navigate_start), 1u);
    }
  }
}

// Activation after the page is up, or Windows' word that the network changed.
enum class Trigger { Activation, NetworkChange };

void fire(const OfflineHost& live, Trigger trigger) {
  if (trigger == Trigger::NetworkChange) {
    EXPECT_EQ(live.act(PageAction::NetworkChanged), S_OK);
    return;
  }
  // The user goes to another window and comes back.
  const TestWindow other;
  EXPECT_EQ(GetActiveWindow(), other.handle());
  SetActiveWindow(live.window.handle());
}

TEST_F(OfflineTest, AnActivationOrANetworkChangeRetriesAtOnceWhileThePageIsUp) {
  for (const Trigger trigger : {Trigger::Activation, Trigger::NetworkChange}) {
    SCOPED_TRACE(trigger == Trigger::Activation ? "activation" : "network change");
    webview2_standin::clear_recorded_calls();
    const OfflineHost live(L"navigation=DISCONNECTED:1");
    ASSERT_TRUE(live.host);
    ASSERT_TRUE(pump_without_timers_until([] { return count_of(page_shown) == 1; }));
    settle();
    EXPECT_EQ(live.painted(), page_title);

    fire(live, trigger);
    EXPECT_TRUE(pump_without_timers_until(
        [&] { return count_of(navigate_start) == 2 && live.painted() == start_address; }));
    // The application is back: the same again retries nothing.
    settle();
    fire(live, trigger);
    settle();
    EXPECT_EQ(count_of(navigate_start), 2u);
    EXPECT_EQ(count_of(page_shown), 1u);
  }
}

TEST_F(OfflineTest, WithoutThePageNeitherAnActivationNorANetworkChangeNavigates) {
  const OfflineHost live(nullptr);
  ASSERT_TRUE(live.host);
  settle();
  fire(live, Trigger::NetworkChange);
  fire(live, Trigger::Activation);
  settle();
  EXPECT_EQ(count_of(navigate_start), 1u);
  EXPECT_EQ(live.painted(), start_address);
}

TEST_F(OfflineTest, AControlMadeAgainAfterItsBrowserExitedGetsThePageToo) {
  const OfflineHost live(L"navigation=DISCONNECTED");
  ASSERT_TRUE(live.host);
  ASSERT_TRUE(pump_without_timers_until([] { return count_of(page_shown) == 1; }));
  const HWND first = live.browser();
  ASSERT_EQ(live.act(PageAction::ProcessFailed, L"0"), S_OK);
  // The new control goes to the start address, which fails as well: its own page.
  EXPECT_TRUE(pump_without_timers_until([&] {
    return live.browser() != nullptr && live.browser() != first && count_of(page_shown) >= 2 &&
           live.painted() == page_title;
  }));
}

TEST_F(OfflineTest, ADroppedFileIsKeptFromReplacingThePageAndADroppedLinkIsNot) {
  const struct {
    const wchar_t* dropped;
    std::wstring address;
    bool cancelled;
  } cases[] = {
      {L"C:\\Users\\me\\plan.txt", L"file:///C:/Users/me/plan.txt", true},
      {L"FILE:///C:/Users/me/plan.txt", L"FILE:///C:/Users/me/plan.txt", true},
      {L"https://korvex.example/app#other", L"https://korvex.example/app#other", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(to_utf8_lossy(c.dropped));
    const OfflineHost live(nullptr);
    ASSERT_TRUE(live.host);
    settle();
    webview2_standin::clear_recorded_calls();
    ASSERT_EQ(live.act(PageAction::FileDropped, c.dropped), S_OK);
    // Cancelled, or there.
    ASSERT_TRUE(
        pump_without_timers_until([&] { return record().size() == 3 || live.painted() == c.address; }));
    settle();
    std::vector<std::wstring> expected = {L"page: dropped, not handled: navigating to \"" + c.address +
                                          L"\""};
    if (c.cancelled) {
      expected.push_back(L"ICoreWebView2NavigationStartingEventArgs.put_Cancel(TRUE)");
      expected.push_back(L"runtime: navigation " + std::to_wstring(0) + L" cancelled");
    }
    std::vector<std::wstring> lines = record();
    // The navigation's number is the stand-in's own.
    if (lines.size() == 3 && lines[2].starts_with(L"runtime: navigation ") &&
        lines[2].ends_with(L" cancelled")) {
      lines[2] = expected.back();
    }
    EXPECT_TRUE(same_lines(lines, expected));
    EXPECT_EQ(live.painted(), c.cancelled ? std::wstring(start_address) : c.address);
  }
}

}  // namespace
}  // namespace korvex::test
