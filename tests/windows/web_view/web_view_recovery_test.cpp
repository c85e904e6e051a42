// The live web view when one of the browser's processes fails: the page is
// reloaded, the control is made again the way the first one was, or nothing
// is done; and how the control is lost for good.
#include <functional>

#include "start_address.h"
#include "web_view_fixture.h"

namespace korvex::test {
namespace {

using webview2_standin::PageAction;

constexpr wchar_t controller_released[] = L"ICoreWebView2Controller released";

// A created web view in a window of its own, with what its creation recorded
// and every loss it reported.
struct LiveHost {
  TestWindow window;
  std::optional<WebViewHost> host;
  std::vector<std::wstring> creation;  // the record of the first creation
  std::vector<std::string> losses;     // the errors `on_lost` was called with

  LiveHost() {
    webview2_standin::clear_recorded_calls();
    auto created = create_web_view(window.main_window(), start_address);
    if (!created) {
      ADD_FAILURE() << created.error().debug();
      return;
    }
    host.emplace(std::move(*created));
    host->on_lost([this](const WebViewError& error) { losses.push_back(error.debug()); });
    creation = webview2_standin::recorded_calls();
    webview2_standin::clear_recorded_calls();
  }

  [[nodiscard]] HWND container() const { return GetWindow(window.handle(), GW_CHILD); }
  [[nodiscard]] HWND browser() const { return webview2_standin::find_browser_window(container()); }
  [[nodiscard]] bool browser_fills_window() const {
    RECT client{};
    GetClientRect(window.handle(), &client);
    const HWND shown = browser();
    return shown != nullptr && IsWindowVisible(shown) && rect_in_parent(shown) == client &&
           rect_in_parent(container()) == client;
  }

  HRESULT fail(int kind) const {
    return webview2_standin::simulate_page_action(browser(), PageAction::ProcessFailed,
                                                  std::to_wstring(kind));
  }
};

// Dispatches the thread's messages until `done` holds, for up to ten seconds.
// A quit message ends the wait: it is taken, and the result says so.
enum class Pumped { Done, Quit, GaveUp };
Pumped pump_until(const std::function<bool()>& done) {
  const ULONGLONG deadline = GetTickCount64() + 10000;
  for (;;) {
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) return Pumped::Quit;
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    if (done()) return Pumped::Done;
    if (GetTickCount64() > deadline) return Pumped::GaveUp;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
  }
}

// What the stand-in records for a failure before the host's answer.
std::vector<std::wstring> failure_lines(int kind) {
  return {L"runtime: process failed, kind " + std::to_wstring(kind),
          L"ICoreWebView2ProcessFailedEventArgs.get_ProcessFailedKind() -> " + std::to_wstring(kind)};
}

std::vector<std::wstring> joined(std::vector<std::wstring> first, const std::vector<std::wstring>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

using RecoveryTest = WebViewTest;

TEST_F(RecoveryTest, EachKindOfFailureGetsItsAnswer) {
  enum class Answer { Reload, Recreate, Nothing };
  const std::pair<int, Answer> cases[] = {
      {0, Answer::Recreate}, {1, Answer::Reload},  {2, Answer::Reload},   {3, Answer::Nothing},
      {4, Answer::Nothing},  {5, Answer::Nothing}, {6, Answer::Nothing},  {7, Answer::Nothing},
      {8, Answer::Nothing},  {9, Answer::Nothing}, {10, Answer::Nothing},
  };
  for (const auto& [kind, answer] : cases) {
    SCOPED_TRACE(kind);
    LiveHost live;
    ASSERT_TRUE(live.host);
    const HWND first_browser = live.browser();
    EXPECT_EQ(live.fail(kind), S_OK);

    switch (answer) {
      case Answer::Reload:
        EXPECT_TRUE(same_lines(record(), joined(failure_lines(kind), {L"ICoreWebView2.Reload()"})));
        break;
      case Answer::Recreate:
        EXPECT_EQ(live.browser(), nullptr);  // gone with its process, until the event loop comes round
        EXPECT_EQ(pump_until([&] { return live.browser_fills_window(); }), Pumped::Done);
        // The same options, handlers, script and address, in the same container.
        EXPECT_TRUE(
            same_lines(record(), joined(joined(failure_lines(kind), {controller_released}), live.creation)));
        EXPECT_EQ(GetFocus(), live.browser());
        break;
      case Answer::Nothing:
        EXPECT_EQ(pump_until([] { return true; }), Pumped::Done);
        EXPECT_TRUE(same_lines(record(), failure_lines(kind)));
        EXPECT_EQ(live.browser(), first_browser);
        break;
    }
    EXPECT_EQ(window_text(live.browser()), start_address);
    EXPECT_TRUE(live.losses.empty());
  }
}

TEST_F(RecoveryTest, TheRecreatedControlTakesTheFocusOnlyWhereTheMainWindowHadIt) {
  LiveHost live;
  ASSERT_TRUE(live.host);
  const TestWindow elsewhere;  // takes the focus
  ASSERT_EQ(GetFocus(), elsewhere.handle());
  live.fail(0);
  ASSERT_EQ(pump_until([&] { return live.browser_fills_window(); }), Pumped::Done);
  EXPECT_EQ(GetFocus(), elsewhere.handle());
  EXPECT_FALSE(recorded(L"ICoreWebView2Controller.MoveFocus(0)"));
  EXPECT_TRUE(recorded(L"ICoreWebView2Controller.put_IsVisible(TRUE)"));
}

TEST_F(RecoveryTest, TheMainWindowsHookFollowsTheRecreatedController) {
  LiveHost live;
  ASSERT_TRUE(live.host);
  live.fail(0);
  ASSERT_EQ(pump_until([&] { return live.browser_fills_window(); }), Pumped::Done);
  // The old controller went once, before the new environment.
  const std::vector<std::wstring> lines = record();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), controller_released), 1);

  // The hook sizes the new control: the old one's calls would fail, its window is gone.
  webview2_standin::clear_recorded_calls();
  RECT client{};
  GetClientRect(live.window.handle(), &client);
  SendMessageW(live.window.handle(), WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right, client.bottom));
  EXPECT_TRUE(
      same_lines(record(), {L"ICoreWebView2Controller.put_Bounds({0, 0, " + std::to_wstring(client.right) +
                                L", " + std::to_wstring(client.bottom) + L"})",
                            L"ICoreWebView2Controller.get_ParentWindow()"}));

  // And it holds the new one until the main window goes.
  webview2_standin::clear_recorded_calls();
  live.host.reset();
  EXPECT_FALSE(recorded(controller_released));
  live.window.destroy();
  EXPECT_TRUE(recorded(controller_released));
}

TEST_F(RecoveryTest, TheFourthRecoveryWithinAMinuteLosesTheControl) {
  const struct {
    std::vector<int> recovered;  // reloads and recreations share the budget
    int fourth;
    std::string loss;
  } cases[] = {
      {{0, 1, 0}, 0, "WebView2Error(BrowserProcessFailed(BrowserProcessExited))"},
      {{1, 0, 1}, 2, "WebView2Error(BrowserProcessFailed(RenderProcessUnresponsive))"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.loss);
    LiveHost live;
    ASSERT_TRUE(live.host);
    for (const int kind : c.recovered) {
      EXPECT_EQ(live.fail(kind), S_OK);
      EXPECT_EQ(pump_until([&] { return live.browser_fills_window(); }), Pumped::Done);
    }
    webview2_standin::clear_recorded_calls();
    EXPECT_EQ(live.fail(c.fourth), S_OK);
    EXPECT_EQ(live.losses, std::vector<std::string>{c.loss});
    EXPECT_EQ(pump_until([] { return true; }), Pumped::Done);
    EXPECT_TRUE(same_lines(record(), failure_lines(c.fourth)));

    // Lost for good: a later failure is neither answered nor reported again.
    if (live.browser() != nullptr) {
      webview2_standin::clear_recorded_calls();
      live.fail(1);
      EXPECT_TRUE(same_lines(record(), failure_lines(1)));
      EXPECT_EQ(live.losses.size(), 1u);
    }
  }
}

TEST_F(RecoveryTest, ARecreationThatFailsLosesTheControlAndAQuitDuringItGoesToTheEventLoop) {
  const struct {
    const wchar_t* faults;
    std::string loss;  // empty: none, the quit message is posted again instead
  } cases[] = {
      {L"environment=0x80004005", system_failure_text(0x80004005)},
      {L"controller-completed=0x80070002", system_failure_text(0x80070002)},
      {L"navigate=0x80070490", system_failure_text(0x80070490)},
      {L"quit-during=environment", ""},
      {L"quit-during=script", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(to_utf8_lossy(c.faults));
    LiveHost live;
    ASSERT_TRUE(live.host);
    fail_with(c.faults);  // for the environment made from now on
    live.fail(0);
    const Pumped pumped = pump_until([&] { return !live.losses.empty(); });
    if (c.loss.empty()) {
      EXPECT_EQ(pumped, Pumped::Quit);
      EXPECT_TRUE(live.losses.empty());
    } else {
      EXPECT_EQ(pumped, Pumped::Done);
      EXPECT_EQ(live.losses, std::vector<std::string>{c.loss});
    }
    fail_with(nullptr);
  }
}

}  // namespace
}  // namespace korvex::test
