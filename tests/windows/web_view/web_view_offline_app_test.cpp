// korvexapp.exe, with Microsoft's loader in front of the stand-in, when the
// application's server cannot be reached: the program's own page, the
// retries that bring the application back, and a close that never waits for
// them; and a dropped file that does not replace the application.
#include <string>
#include <vector>

#include "app_run.h"
#include "offline_page_lines.h"
#include "start_address.h"

namespace korvex::test {
namespace {

using webview2_standin::PageAction;

std::size_t count_starting(const std::wstring& trace, std::wstring_view prefix) {
  const std::vector<std::wstring> lines = read_trace(trace);
  return static_cast<std::size_t>(std::count_if(
      lines.begin(), lines.end(), [&](const std::wstring& line) { return line.starts_with(prefix); }));
}

bool wait_for_lines(const std::wstring& trace, std::wstring_view prefix, std::size_t times) {
  return wait_until([&] { return count_starting(trace, prefix) >= times; });
}

std::wstring page_text(HWND main) {
  return window_text(browser_in(main));
}

HRESULT act(HWND main, PageAction action, std::wstring_view argument = {}) {
  return webview2_standin::simulate_page_action(browser_in(main), action, argument);
}

// The console lines about the server, in order.
std::vector<std::string> reach_lines(const std::string& out) {
  std::vector<std::string> lines;
  std::istringstream text(out);
  for (std::string line; std::getline(text, line);) {
    if (line.starts_with("Cannot reach ")) lines.push_back(line);
  }
  return lines;
}

std::string cannot_reach(std::string_view status, std::string_view next) {
  return "Cannot reach " + to_utf8_lossy(start_address) + ": " + std::string(status) + "; " +
         std::string(next);
}

constexpr wchar_t dropped_file[] = L"C:\\Users\\me\\Unsaved plan.txt";
constexpr wchar_t cancelled[] = L"runtime: navigation ";

std::size_t cancellations(const std::wstring& trace) {
  const std::vector<std::wstring> lines = read_trace(trace);
  return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [](const std::wstring& line) {
    return line.starts_with(cancelled) && line.ends_with(L" cancelled");
  }));
}

// Page actions reach the program through its queue in order: once a drop
// posted after everything posted so far has been seen, and then another,
// the program has handled what was posted before the first.
bool settle(HWND main, const std::wstring& trace) {
  for (int i = 0; i < 2; ++i) {
    const std::size_t before = cancellations(trace);
    if (FAILED(act(main, PageAction::FileDropped, dropped_file))) return false;
    if (!wait_until([&] { return cancellations(trace) > before; })) return false;
  }
  return true;
}

TEST(OfflinePageApp, TheOwnPageComesForAnUnresolvedNameAndTheFirstRetryBringsTheApplicationBack) {
  AppRun run(L"navigation=HOST_NAME_NOT_RESOLVED:1");
  bool page = false, back = false;
  run.options.while_running = [&](const PROCESS_INFORMATION& process) {
    const HWND main = wait_for_main_window(process.dwProcessId);
    if (main == nullptr) return;
    page = wait_for_lines(run.trace, offline_page_shown(), 1);
    back = page && wait_until([&] {
             return count_starting(run.trace, navigate_call(start_address)) == 2 &&
                    page_text(main) == start_address;
           });
    PostMessageW(main, WM_CLOSE, 0, 0);
  };
  const ChildResult result = run_child(run.options);
  EXPECT_TRUE(page);
  EXPECT_TRUE(back);
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, 0u);
  EXPECT_EQ(reach_lines(result.out),
            (std::vector{cannot_reach("HostNameNotResolved", "trying again in 2 s")}));
  // The failure, our page, then the retry of the address that failed.
  const std::vector<std::wstring> trace = read_trace(run.trace);
  const auto failed = std::find(
      trace.begin(), trace.end(),
      L"runtime: navigation 1 to \"" + std::wstring(start_address) + L"\" failed: HOST_NAME_NOT_RESOLVED");
  const auto shown = std::find(failed, trace.end(), offline_page_shown());
  const auto retried = std::find(shown, trace.end(), navigate_call(start_address));
  EXPECT_NE(retried, trace.end());
}

TEST(OfflinePageApp, RetriesWaitLongerAfterEachFailureUntilTheApplicationIsBack) {
  AppRun run(L"navigation=DISCONNECTED:3");
  bool pages = false, back = false;
  run.options.while_running = [&](const PROCESS_INFORMATION& process) {
    const HWND main = wait_for_main_window(process.dwProcessId);
    if (main == nullptr) return;
    pages = wait_for_lines(run.trace, offline_page_shown(), 3);
    back = pages && wait_until([&] {
             return count_starting(run.trace, navigate_call(start_address)) == 4 &&
                    page_text(main) == start_address;
           });
    PostMessageW(main, WM_CLOSE, 0, 0);
  };
  const ChildResult result = run_child(run.options);
  EXPECT_TRUE(pages);
  EXPECT_TRUE(back);
  EXPECT_EQ(result.exit_code, 0u);
  EXPECT_EQ(reach_lines(result.out), (std::vector{cannot_reach("Disconnected", "trying again in 2 s"),
                                                  cannot_reach("Disconnected", "trying again in 4 s"),
                                                  cannot_reach("Disconnected", "trying again in 8 s")}));
  EXPECT_EQ(count_starting(run.trace, offline_page_shown()), 3u);
}

// A server that answered, even with an error page of its own, is reached:
// the next outage starts the backoff over. The link dropped on the server's
// page is the user going on from there, to the application's own address.
TEST(OfflinePageApp, AfterTheServerAnsweredWithItsOwnErrorPageTheNextOutageWaitsTwoSecondsAgain) {
  AppRun run(L"navigation=DISCONNECTED:1/UNKNOWN:1/DISCONNECTED:1");
  bool answered = false, again = false, back = false;
  run.options.while_running = [&](const PROCESS_INFORMATION& process) {
    const HWND main = wait_for_main_window(process.dwProcessId);
    if (main == nullptr) return;
    // The outage, then the retry the server answers: the stand-in's lines for the two.
    answered = wait_for_lines(run.trace, L"runtime: navigation ", 2);
    again = answered && act(main, PageAction::FileDropped, start_address) == S_OK &&
            wait_for_lines(run.trace, offline_page_shown(), 2);
    back = again && wait_until([&] {
             return count_starting(run.trace, navigate_call(start_address)) == 3 &&
                    count_starting(run.trace, L"runtime: navigation ") == 3 &&
                    page_text(main) == start_address;
           });
    PostMessageW(main, WM_CLOSE, 0, 0);
  };
  const ChildResult result = run_child(run.options);
  EXPECT_TRUE(answered);
  EXPECT_TRUE(again);
  EXPECT_TRUE(back);
  EXPECT_EQ(result.exit_code, 0u);
  // Not the 4 s a second failure in a row would wait.
  EXPECT_EQ(reach_lines(result.out), (std::vector{cannot_reach("Disconnected", "trying again in 2 s"),
                                                  cannot_reach("Disconnected", "trying again in 2 s")}));
  const std::vector<std::wstring> trace = read_trace(run.trace);
  EXPECT_EQ(std::count_if(trace.begin(), trace.end(),
                          [](const std::wstring& line) { return line.ends_with(L" failed: UNKNOWN"); }),
            1);
}

// The network change is posted before the drops that settle the program, so
// its retry is in the trace by then; the timer's would come seconds later.
TEST(OfflinePageApp, ANetworkChangeDuringTheWaitRetriesAtOnce) {
  AppRun run(L"navigation=DISCONNECTED:2");
  std::vector<std::size_t> retried;
  bool back = false;
  run.options.while_running = [&](const PROCESS_INFORMATION& process) {
    const HWND main = wait_for_main_window(process.dwProcessId);
    if (main == nullptr) return;
    for (std::size_t page = 1; page <= 2; ++page) {
      if (!wait_for_lines(run.trace, offline_page_shown(), page) ||
          act(main, PageAction::NetworkChanged) != S_OK || !settle(main, run.trace)) {
        break;
      }
      retried.push_back(count_starting(run.trace, navigate_call(start_address)));
    }
    back = wait_until([&] { return page_text(main) == start_address; });
    PostMessageW(main, WM_CLOSE, 0, 0);
  };
  const ChildResult result = run_child(run.options);
  // The start, then one retry after each change.
  EXPECT_EQ(retried, (std::vector<std::size_t>{2, 3}));
  EXPECT_TRUE(back);
  EXPECT_EQ(result.exit_code, 0u);
  EXPECT_EQ(reach_lines(result.out), (std::vector{cannot_reach("Disconnected", "trying again in 2 s"),
                                                  cannot_reach("Disconnected", "trying again in 4 s")}));
}

TEST(OfflinePageApp, ACertificateErrorShowsThePageAndOnlyTheUserTriesAgain) {
  AppRun run(L"navigation=CERTIFICATE_IS_INVALID");
  bool page = false, settled = false;
  std::wstring painted;
  run.options.while_running = [&](const PROCESS_INFORMATION& process) {
    const HWND main = wait_for_main_window(process.dwProcessId);
    if (main == nullptr) return;
    page = wait_for_lines(run.trace, offline_page_shown(true), 1);
    // Neither a network change nor anything else brings a retry.
    settled = page && act(main, PageAction::NetworkChanged) == S_OK && settle(main, run.trace);
    painted = page_text(main);
    PostMessageW(main, WM_CLOSE, 0, 0);
  };
  const ChildResult result = run_child(run.options);
  EXPECT_TRUE(page);
  EXPECT_TRUE(settled);
  // The server was reached: the page says the connection is not secure, not that it cannot be reached.
  EXPECT_EQ(painted, offline_page_title(true));
  EXPECT_EQ(count_starting(run.trace, navigate_call(start_address)), 1u);
  EXPECT_EQ(result.exit_code, 0u);
  EXPECT_EQ(reach_lines(result.out),
            (std::vector{cannot_reach("CertificateIsInvalid", "not trying again by itself")}));
}

TEST(OfflinePageApp, AnErrorTheServerSentACancelOrAnotherHostGetNoPageOfOurs) {
  const struct {
    const wchar_t* faults;
    const wchar_t* link;  // dropped on the page once it is up, if any
  } cases[] = {
      {L"navigation=ERROR_HTTP_INVALID_SERVER_RESPONSE", nullptr},
      // As the runtime reports an error page the server rendered itself.
      {L"navigation=UNKNOWN", nullptr},
      {L"navigation=OPERATION_CANCELED", nullptr},
      {L"navigation=HOST_NAME_NOT_RESOLVED@elsewhere.example", L"https://elsewhere.example/sign-in"},
  };
  std::vector<std::unique_ptr<AppRun>> runs;
  std::vector<ChildOptions> options;
  std::vector<int> settled(std::size(cases), -1);
  std::vector<std::wstring> painted(std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    runs.push_back(std::make_unique<AppRun>(cases[i].faults));
    AppRun& run = *runs.back();
    run.options.while_running = [&, i](const PROCESS_INFORMATION& process) {
      const HWND main = wait_for_main_window(process.dwProcessId);
      if (main == nullptr || !wait_until([&] { return fills(browser_in(main), main); })) return;
      if (cases[i].link != nullptr && act(main, PageAction::FileDropped, cases[i].link) != S_OK) return;
      // The failure, then whatever the program does about it.
      settled[i] = wait_for_lines(run.trace, L"runtime: navigation ", 1) && settle(main, run.trace);
      painted[i] = page_text(main);
      PostMessageW(main, WM_CLOSE, 0, 0);
    };
    options.push_back(run.options);
  }
  const std::vector<ChildResult> results = run_children(options);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(to_utf8_lossy(cases[i].faults));
    EXPECT_EQ(settled[i], 1);
    EXPECT_EQ(painted[i], cases[i].link ? cases[i].link : start_address);
    EXPECT_EQ(count_starting(runs[i]->trace, L"ICoreWebView2.NavigateToString("), 0u);
    EXPECT_EQ(results[i].exit_code, 0u);
    EXPECT_EQ(reach_lines(results[i].out), std::vector<std::string>());
  }
}

TEST(OfflinePageApp, ACloseWhileThePageIsUpEndsTheProgramAtOnceWithZero) {
  AppRun run(L"navigation=DISCONNECTED");
  bool page = false, ended = false;
  run.options.while_running = [&](const PROCESS_INFORMATION& process) {
    const HWND main = wait_for_main_window(process.dwProcessId);
    if (main == nullptr) return;
    page = wait_for_lines(run.trace, offline_page_shown(), 1);
    PostMessageW(main, WM_CLOSE, 0, 0);
    ended = WaitForSingleObject(process.hProcess, wait_limit_ms) == WAIT_OBJECT_0;
  };
  const ChildResult result = run_child(run.options);
  EXPECT_TRUE(page);
  EXPECT_TRUE(ended);
  EXPECT_EQ(result.exit_code, 0u);
  EXPECT_EQ(reach_lines(result.out), (std::vector{cannot_reach("Disconnected", "trying again in 2 s")}));
}

TEST(OfflinePageApp, AFileDroppedOnAPageThatDoesNotHandleItLeavesThePageWhereItIs) {
  AppRun run;
  bool cancelled_seen = false;
  std::wstring painted;
  run.options.while_running = [&](const PROCESS_INFORMATION& process) {
    const HWND main = wait_for_main_window(process.dwProcessId);
    if (main == nullptr || !wait_until([&] { return fills(browser_in(main), main); })) return;
    if (act(main, PageAction::FileDropped, dropped_file) != S_OK) return;
    cancelled_seen = wait_until([&] { return cancellations(run.trace) == 1; });
    painted = page_text(main);
    PostMessageW(main, WM_CLOSE, 0, 0);
  };
  const ChildResult result = run_child(run.options);
  EXPECT_TRUE(cancelled_seen);
  EXPECT_EQ(painted, start_address);
  EXPECT_EQ(result.exit_code, 0u);
  const std::vector<std::wstring> trace = read_trace(run.trace);
  const auto dropped =
      std::find(trace.begin(), trace.end(),
                L"page: dropped, not handled: navigating to \"file:///C:/Users/me/Unsaved%20plan.txt\"");
  ASSERT_NE(dropped, trace.end());
  ASSERT_LT(dropped + 2, trace.end());
  EXPECT_EQ(dropped[1], L"ICoreWebView2NavigationStartingEventArgs.put_Cancel(TRUE)");
  EXPECT_TRUE(dropped[2].starts_with(cancelled) && dropped[2].ends_with(L" cancelled"))
      << to_utf8_lossy(dropped[2]);
}

}  // namespace
}  // namespace korvex::test
