// The live web view when one of the browser's processes fails: the page is
// reloaded, the user is asked, the control is made again the way the first
// one was, or nothing is done; how the control is lost for good; and how a
// close request ends every wait.
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "start_address.h"
#include "web_view_fixture.h"

namespace korvex::test {
namespace {

using webview2_standin::PageAction;

constexpr wchar_t controller_released[] = L"ICoreWebView2Controller released";
constexpr wchar_t reloaded[] = L"ICoreWebView2.Reload()";

// A created web view in a window of its own, with what its creation recorded
// and every loss it reported.
struct LiveHost {
  TestWindow window;
  std::optional<WebViewHost> host;
  std::vector<std::wstring> creation;  // the record of the first creation
  std::vector<std::string> losses;     // the errors `on_lost` was called with

  explicit LiveHost(std::function<bool()> program_ending = {}) {
    webview2_standin::clear_recorded_calls();
    auto created =
        create_web_view(window.main_window(), start_address, start_web_view(), std::move(program_ending));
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

  HRESULT fail(int kind) const { return fail(std::to_wstring(kind)); }
  // Several kinds, queued back to back before the host hears of the first.
  HRESULT fail(const std::wstring& kinds) const {
    return webview2_standin::simulate_page_action(browser(), PageAction::ProcessFailed, kinds);
  }
};

// Dispatches the thread's messages until `done` holds, up to the suite's limit.
// A quit message ends the wait: it is taken, and the result says so.
enum class Pumped { Done, Quit, GaveUp };
Pumped pump_until(const std::function<bool()>& done) {
  const ULONGLONG deadline = GetTickCount64() + wait_limit_ms;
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

std::size_t count_of(const std::vector<std::wstring>& lines, std::wstring_view line) {
  return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
}

// What the stand-in records for a failure before the host's answer.
// The page action, the kind the host reads, and the details it reads for the
// log: as the stand-in gives them, a crash in its own library for the
// processes that exit, the unresponsive reason for a hung renderer.
std::vector<std::wstring> failure_lines(int kind) {
  const bool crash = kind == 0 || kind == 1 || kind == 3 || kind == 4 || kind == 6;
  const std::wstring reason = kind == 2 ? L"1" : crash ? L"3" : L"0";
  const std::wstring description = kind == 4 ? L"Audio Service" : kind == 6 ? L"GPU Process" : L"";
  const std::wstring module =
      crash ? webview2_standin::runtime_folder() + webview2_standin::library_below_version_folder : L"";
  const std::wstring args = L"ICoreWebView2ProcessFailedEventArgs";
  return {L"runtime: process failed, kind " + std::to_wstring(kind),
          args + L".get_ProcessFailedKind() -> " + std::to_wstring(kind),
          args + L"2.get_Reason() -> " + reason,
          args + L"2.get_ExitCode() -> " + (crash ? L"-1073741819" : L"1"),
          args + L"2.get_ProcessDescription() -> \"" + description + L"\"",
          args + L"3.get_FailureSourceModulePath() -> \"" + module + L"\""};
}

// A control made again as the first was, but for what the log reads of the first environment only.
std::vector<std::wstring> recreation_of(std::vector<std::wstring> creation) {
  // The log's look at the first environment: its version (the first time it
  // is asked for) and its browser's crash-report folder.
  const auto version = std::find_if(creation.begin(), creation.end(), [](const std::wstring& line) {
    return line.starts_with(L"ICoreWebView2Environment.get_BrowserVersionString()");
  });
  if (version != creation.end()) creation.erase(version);
  std::erase(creation, std::wstring(L"ICoreWebView2Environment11.get_FailureReportFolderPath()"));
  return creation;
}

std::vector<std::wstring> joined(std::vector<std::wstring> first, const std::vector<std::wstring>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

using RecoveryTest = WebViewTest;

TEST_F(RecoveryTest, EachKindOfFailureGetsItsAnswer) {
  enum class Answer { Reload, Recreate, Nothing };
  // A hung renderer (2) is the user's question, below.
  const std::pair<int, Answer> cases[] = {
      {0, Answer::Recreate}, {1, Answer::Reload},   {3, Answer::Nothing}, {4, Answer::Nothing},
      {5, Answer::Nothing},  {6, Answer::Nothing},  {7, Answer::Nothing}, {8, Answer::Nothing},
      {9, Answer::Nothing},  {10, Answer::Nothing},
  };
  for (const auto& [kind, answer] : cases) {
    SCOPED_TRACE(kind);
    LiveHost live;
    ASSERT_TRUE(live.host);
    const HWND first_browser = live.browser();
    EXPECT_EQ(live.fail(kind), S_OK);
    // The event comes from the thread's dispatch, never inside the page action.
    EXPECT_TRUE(same_lines(record(), {failure_lines(kind)[0]}));

    switch (answer) {
      case Answer::Reload:
        EXPECT_EQ(pump_until([] { return recorded(L"ICoreWebView2.Reload()"); }), Pumped::Done);
        EXPECT_TRUE(same_lines(record(), joined(failure_lines(kind), {L"ICoreWebView2.Reload()"})));
        break;
      case Answer::Recreate:
        EXPECT_EQ(live.browser(), nullptr);  // gone with its process, until the event loop comes round
        EXPECT_EQ(pump_until([&] { return live.browser_fills_window(); }), Pumped::Done);
        // The same options, handlers, script and address, in the same container.
        EXPECT_TRUE(same_lines(record(), joined(joined(failure_lines(kind), {controller_released}),
                                                recreation_of(live.creation))));
        EXPECT_EQ(GetFocus(), live.browser());
        break;
      case Answer::Nothing:
        EXPECT_EQ(pump_until([] { return record().size() >= 2; }), Pumped::Done);
        EXPECT_EQ(pump_until([] { return true; }), Pumped::Done);
        EXPECT_TRUE(same_lines(record(), failure_lines(kind)));
        EXPECT_EQ(live.browser(), first_browser);
        break;
    }
    EXPECT_EQ(window_text(live.browser()), start_address);
    EXPECT_TRUE(live.losses.empty());
  }
}

TEST_F(RecoveryTest, ABrowserLossToldManyTimesIsOneRecreation) {
  for (const wchar_t* kinds : {L"1,0", L"0,0,0", L"1,0,1,0,2"}) {
    SCOPED_TRACE(to_utf8_lossy(kinds));
    LiveHost live;
    ASSERT_TRUE(live.host);
    const HWND first_browser = live.browser();
    EXPECT_EQ(live.fail(kinds), S_OK);
    ASSERT_EQ(pump_until([&] { return live.browser() != first_browser && live.browser_fills_window(); }),
              Pumped::Done);
    // Everything the reports asked for has been dispatched by now; a second recreation would show.
    EXPECT_EQ(pump_until([] { return true; }), Pumped::Done);
    const std::vector<std::wstring> lines = record();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::wstring& line) {
                              return line.starts_with(L"CreateWebViewEnvironmentWithOptionsInternal(");
                            }),
              1);
    EXPECT_EQ(count_of(lines, reloaded), 0u);
    EXPECT_EQ(count_of(lines, controller_released), 1u);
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
      {{1, 0, 1}, 1, "WebView2Error(BrowserProcessFailed(RenderProcessExited))"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.loss);
    LiveHost live;
    ASSERT_TRUE(live.host);
    for (const int kind : c.recovered) {
      webview2_standin::clear_recorded_calls();
      EXPECT_EQ(live.fail(kind), S_OK);
      EXPECT_EQ(pump_until([&] {
                  return live.browser_fills_window() && (kind == 0 || recorded(L"ICoreWebView2.Reload()"));
                }),
                Pumped::Done);
    }
    webview2_standin::clear_recorded_calls();
    EXPECT_EQ(live.fail(c.fourth), S_OK);
    EXPECT_EQ(pump_until([&] { return !live.losses.empty(); }), Pumped::Done);
    EXPECT_EQ(live.losses, std::vector<std::string>{c.loss});
    EXPECT_EQ(pump_until([] { return true; }), Pumped::Done);
    EXPECT_TRUE(same_lines(record(), failure_lines(c.fourth)));

    // Lost for good: a later failure is neither answered nor reported again.
    if (live.browser() != nullptr) {
      webview2_standin::clear_recorded_calls();
      live.fail(1);
      EXPECT_EQ(pump_until([] { return record().size() >= 2; }), Pumped::Done);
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

// A user at the message boxes titled "Korvex" of this process, on a thread of
// its own: once `ready` says so, it notes the box and presses `answer`.
class BoxUser {
 public:
  struct Seen {
    HWND owner = nullptr;
    std::wstring text;
    int default_button = 0;
  };

  BoxUser(int answer, std::function<bool()> ready)
      : answer_(answer), ready_(std::move(ready)), thread_([this] { run(); }) {}
  BoxUser(const BoxUser&) = delete;
  BoxUser& operator=(const BoxUser&) = delete;
  ~BoxUser() {
    stop_ = true;
    thread_.join();
  }

  [[nodiscard]] std::vector<Seen> seen() {
    const std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  static HWND find_box() {
    HWND window = nullptr;
    while ((window = FindWindowExW(nullptr, window, L"#32770", L"Korvex")) != nullptr) {
      DWORD process = 0;
      GetWindowThreadProcessId(window, &process);
      if (process == GetCurrentProcessId() && IsWindowVisible(window)) return window;
    }
    return nullptr;
  }

  void run() {
    while (!stop_) {
      const HWND box = find_box();
      if (box == nullptr || !ready_()) {
        Sleep(10);
        continue;
      }
      Seen seen;
      seen.owner = GetWindow(box, GW_OWNER);
      wchar_t text[512] = {};
      GetDlgItemTextW(box, 0xFFFF, text, static_cast<int>(std::size(text)));  // the message's text
      seen.text = text;
      for (const int button : {IDYES, IDNO, IDOK, IDCANCEL}) {
        const HWND control = GetDlgItem(box, button);
        if (control != nullptr && (GetWindowLongW(control, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON) {
          seen.default_button = button;
        }
      }
      {
        const std::lock_guard lock(mutex_);
        seen_.push_back(std::move(seen));
      }
      PostMessageW(box, WM_COMMAND, MAKEWPARAM(answer_, BN_CLICKED),
                   reinterpret_cast<LPARAM>(GetDlgItem(box, answer_)));
      while (IsWindow(box) && !stop_) Sleep(10);
    }
  }

  int answer_;
  std::function<bool()> ready_;
  std::mutex mutex_;
  std::vector<Seen> seen_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

constexpr wchar_t hung_report[] = L"ICoreWebView2ProcessFailedEventArgs.get_ProcessFailedKind() -> 2";

TEST_F(RecoveryTest, AHungPageIsTheUsersQuestionAskedOnceForTheWholeEpisode) {
  SetEnvironmentVariableW(L"KORVEX_WEBVIEW2_STANDIN_UNRESPONSIVE_MS", L"50");
  for (const int answer : {IDNO, IDYES}) {
    SCOPED_TRACE(answer == IDNO ? "No" : "Yes");
    LiveHost live;
    ASSERT_TRUE(live.host);
    const HWND browser = live.browser();
    // Answered once the host has heard of the hang three times: two of them
    // came while the question was open.
    BoxUser user(answer, [] { return count_of(record(), hung_report) >= 3; });
    EXPECT_EQ(live.fail(2), S_OK);
    if (answer == IDNO) {
      // The runtime goes on reporting after the answer: nothing more is asked or done.
      ASSERT_EQ(pump_until([&] { return !user.seen().empty() && count_of(record(), hung_report) >= 6; }),
                Pumped::Done);
      EXPECT_EQ(count_of(record(), reloaded), 0u);
      EXPECT_EQ(live.browser(), browser);
      webview2_standin::simulate_page_action(browser, PageAction::PageResponds);
    } else {
      ASSERT_EQ(pump_until([&] { return recorded(reloaded); }), Pumped::Done);
      EXPECT_EQ(pump_until([] { return true; }), Pumped::Done);
      EXPECT_EQ(count_of(record(), reloaded), 1u);
      EXPECT_EQ(live.browser(), browser);  // the page is loaded again, in the same control
    }
    const std::vector<BoxUser::Seen> seen = user.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].owner, live.window.handle());
    EXPECT_EQ(seen[0].text,
              L"The page is not responding.\n\nReload it? Changes not yet saved in the page will be lost.");
    EXPECT_EQ(seen[0].default_button, IDNO);
    EXPECT_TRUE(live.losses.empty());
  }
  SetEnvironmentVariableW(L"KORVEX_WEBVIEW2_STANDIN_UNRESPONSIVE_MS", nullptr);
}

TEST_F(RecoveryTest, AReloadThatFailsMakesTheControlAgain) {
  fail_with(L"reload=0x80004005");
  LiveHost live;
  ASSERT_TRUE(live.host);
  const HWND first_browser = live.browser();
  live.fail(1);
  ASSERT_EQ(pump_until([&] { return live.browser() != first_browser && live.browser_fills_window(); }),
            Pumped::Done);
  EXPECT_TRUE(same_lines(record(), joined(joined(failure_lines(1), {L"ICoreWebView2.Reload() -> 0x80004005",
                                                                    controller_released}),
                                          recreation_of(live.creation))));
  EXPECT_EQ(window_text(live.browser()), start_address);
  EXPECT_TRUE(live.losses.empty());
}

// The main window's close request, as the event loop decides on it: the
// program is ending from then on.
class ClosingWindow {
 public:
  explicit ClosingWindow(HWND window) : window_(window) {
    SetWindowSubclass(window_, procedure, 1, reinterpret_cast<DWORD_PTR>(this));
  }
  ClosingWindow(const ClosingWindow&) = delete;
  ClosingWindow& operator=(const ClosingWindow&) = delete;
  ~ClosingWindow() { RemoveWindowSubclass(window_, procedure, 1); }
  [[nodiscard]] bool closed() const { return closed_; }
  [[nodiscard]] std::function<bool()> ending() const {
    return [this] { return closed_; };
  }

 private:
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                    DWORD_PTR data) {
    if (message == WM_CLOSE) {
      reinterpret_cast<ClosingWindow*>(data)->closed_ = true;
      return 0;
    }
    return DefSubclassProc(window, message, wparam, lparam);
  }
  HWND window_;
  bool closed_ = false;
};

// Held back for longer than the tests run: a wait that lasted until it came would fail them.
constexpr wchar_t held_back_ms[] = L"60000";
constexpr wchar_t environment_completed[] =
    L"ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler.Invoke";
constexpr wchar_t controller_completed[] =
    L"ICoreWebView2CreateCoreWebView2ControllerCompletedHandler.Invoke";

bool recorded_prefix(std::wstring_view prefix) {
  const std::vector<std::wstring> lines = webview2_standin::recorded_calls();
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::wstring& line) { return line.starts_with(prefix); });
}

TEST_F(RecoveryTest, ACloseRequestDuringTheFirstCreationEndsItsWaitAtOnce) {
  const struct {
    const wchar_t* held_back;
    const wchar_t* completion;
  } cases[] = {{L"environment", environment_completed}, {L"controller", controller_completed}};
  for (const auto& c : cases) {
    SCOPED_TRACE(to_utf8_lossy(c.held_back));
    SetEnvironmentVariableW(L"KORVEX_WEBVIEW2_STANDIN_DELAY",
                            (std::wstring(c.held_back) + L":" + held_back_ms).c_str());
    const TestWindow window;
    const ClosingWindow closing(window.handle());
    webview2_standin::clear_recorded_calls();
    PostMessageW(window.handle(), WM_CLOSE, 0, 0);
    const auto created =
        create_web_view(window.main_window(), start_address, start_web_view(), closing.ending());
    ASSERT_FALSE(created.has_value());
    EXPECT_EQ(created.error().kind(), WebViewError::Kind::WaitCancelled);
    EXPECT_TRUE(closing.closed());
    EXPECT_FALSE(recorded_prefix(c.completion));
  }
}

TEST_F(RecoveryTest, ACloseRequestDuringARecreationEndsItsWaitAndNothingFollows) {
  std::optional<ClosingWindow> closing;
  LiveHost live([&] { return closing && closing->closed(); });
  ASSERT_TRUE(live.host);
  closing.emplace(live.window.handle());
  SetEnvironmentVariableW(L"KORVEX_WEBVIEW2_STANDIN_DELAY",
                          (std::wstring(L"environment:") + held_back_ms).c_str());
  // The user closes the window once the new browser is asked for, while the recreation waits for it.
  std::thread user([window = live.window.handle()] {
    wait_or_fail("the recreation asks for a new browser",
                 [] { return recorded_prefix(L"CreateWebViewEnvironmentWithOptionsInternal("); });
    PostMessageW(window, WM_CLOSE, 0, 0);
  });
  live.fail(0);
  const Pumped pumped = pump_until([&] { return closing->closed(); });
  user.join();
  EXPECT_EQ(pumped, Pumped::Done);  // and no quit message either: the loop ends the program
  EXPECT_TRUE(recorded_prefix(L"CreateWebViewEnvironmentWithOptionsInternal("));
  EXPECT_FALSE(recorded_prefix(environment_completed));
  EXPECT_TRUE(live.losses.empty());
}

TEST_F(RecoveryTest, ABrowserExitDuringTheFirstCreationStartsItOverOnceThenFails) {
  fail_with(L"exit-during=script");  // every environment's browser exits while the script is added
  const TestWindow window;
  webview2_standin::clear_recorded_calls();
  const auto created = create_web_view(window.main_window(), start_address);
  ASSERT_FALSE(created.has_value());
  EXPECT_EQ(created.error().debug(), "WebView2Error(BrowserProcessFailed(BrowserProcessExited))");
  const std::vector<std::wstring> lines = record();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::wstring& line) {
                            return line.starts_with(L"CreateWebViewEnvironmentWithOptionsInternal(");
                          }),
            2);
  EXPECT_EQ(count_of(lines, L"runtime: browser process exits while the script is added"), 2u);
  // The first control went before the second environment was asked for.
  const auto released = std::find(lines.begin(), lines.end(), controller_released);
  const auto second_environment = std::find_if(released, lines.end(), [](const std::wstring& line) {
    return line.starts_with(L"CreateWebViewEnvironmentWithOptionsInternal(");
  });
  EXPECT_NE(second_environment, lines.end());
}

}  // namespace
}  // namespace korvex::test
