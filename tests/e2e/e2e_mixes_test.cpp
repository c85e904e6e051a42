// The browser's failures as users meet them: together, back to back, with a
// box up, after the page closed its window, while the session ends, with
// nobody reading the console any more.
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "program_run.h"
#include "start_address.h"

namespace korvex::test {
namespace {

using webview2_standin::PageAction;

constexpr char reloading[] = "Browser render process exited; reloading\n";
constexpr wchar_t question_text[] =
    L"The page is not responding.\n\nReload it? Changes not yet saved in the page will be lost.";

HRESULT page_action(HWND main, PageAction action, const std::wstring& argument) {
  return webview2_standin::simulate_page_action(browser_window(main), action, argument);
}

// The program's box, if one is up now.
HWND box_now(DWORD process) {
  return find_window(process, L"#32770", L"Korvex");
}

// Sent as the system sends it; the program answers, or has ended by then.
LRESULT send(HWND window, UINT message, WPARAM wparam = 0) {
  DWORD_PTR answer = 0;
  SendMessageTimeoutW(window, message, wparam, 0, SMTO_NORMAL, wait_limit_ms, &answer);
  return static_cast<LRESULT>(answer);
}

bool ended(const PROCESS_INFORMATION& process) {
  return WaitForSingleObject(process.hProcess, wait_limit_ms) == WAIT_OBJECT_0;
}

// Three browser exits, each recovered; the next one within the minute is the loss.
bool three_recoveries(HWND main) {
  for (int i = 0; i < 3; ++i) {
    const HWND before = browser_window(main);
    if (fail_browser_process(main, 0) != S_OK) return false;
    if (!browser_window_replaced(main, before) || !page_fills_window(main)) return false;
  }
  return true;
}

TEST(Mixes, ABrowserLossToldManyTimesMakesTheControlAgainOnce) {
  const struct {
    const wchar_t* kinds;  // queued back to back before the program hears of the first
    std::string lines;
  } cases[] = {
      {L"1,0", std::string(reloading) + recreating},
      {L"0,0,0", recreating},
      {L"1,0,1,0", std::string(reloading) + recreating},
  };
  TracedRuns runs;
  std::vector<int> remade(std::size(cases), -1);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    runs.add(L"onceloss").while_running = [&, i](const PROCESS_INFORMATION& process) {
      const HWND main = wait_for_main_window(process.dwProcessId);
      if (!main || !page_fills_window(main)) return;
      const HWND before = browser_window(main);
      page_action(main, PageAction::ProcessFailed, cases[i].kinds);
      remade[i] = browser_window_replaced(main, before) && page_fills_window(main);
      // Posted after everything the reports asked for: a second recreation would start before it.
      close(main, Close::Message);
    };
  }
  const std::vector<ChildResult> results = run_children(runs.options);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(utf8(cases[i].kinds));
    EXPECT_EQ(remade[i], 1);
    EXPECT_EQ(results[i].exit_code, 0u);
    EXPECT_EQ(results[i].err, "");
    EXPECT_EQ(results[i].out, startup_lines(*runs.scratches[i]) + cases[i].lines);
    EXPECT_EQ(runs.traces[i]->count(environment_call), 2u);
    // The reload asked for before the browser went was for the control that died with it.
    EXPECT_EQ(runs.traces[i]->count(reload_call), 0u);
  }
}

TEST(Mixes, AfterThePageClosedItsWindowNothingComesBackAndClosingEndsWithZero) {
  const struct {
    const wchar_t* then;  // the closed page's processes that fail right after the close
    const char* last;     // what the program has heard of last
    std::size_t times;
  } cases[] = {
      // The hung renderer is reported again and again.
      {L"2", hung_report, 4},
      {L"1,0", "ICoreWebView2ProcessFailedEventArgs.get_ProcessFailedKind() -> 0", 1},
  };
  TracedRuns runs;
  std::vector<int> empty(std::size(cases), -1);
  std::vector<HWND> boxes(std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    ChildOptions& options = runs.add(L"pageclosed");
    options.handles = ChildOptions::Handles::None;  // a loss would show its box
    set_env(options, L"KORVEX_WEBVIEW2_STANDIN_UNRESPONSIVE_MS", L"100");
  }
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    runs.options[i].while_running = [&, i](const PROCESS_INFORMATION& process) {
      const HWND main = wait_for_main_window(process.dwProcessId);
      if (!main || !page_fills_window(main)) return;
      page_action(main, PageAction::WindowClose, cases[i].then);
      if (!runs.traces[i]->wait_for(cases[i].last, cases[i].times)) return;
      empty[i] = GetWindow(main, GW_CHILD) == nullptr;
      boxes[i] = box_now(process.dwProcessId);
      close(main, Close::Message);
    };
  }
  const std::vector<ChildResult> results = run_children(runs.options);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(utf8(cases[i].then));
    EXPECT_EQ(empty[i], 1);
    EXPECT_EQ(boxes[i], nullptr);
    EXPECT_FALSE(results[i].timed_out);
    EXPECT_EQ(results[i].exit_code, 0u);
    EXPECT_EQ(runs.traces[i]->count(environment_call), 1u);
    EXPECT_EQ(runs.traces[i]->count(reload_call), 0u);
  }
}

// A run with the question up: its window, the question and whether it went unanswered.
struct QuestionRun {
  HWND main = nullptr;
  Box question;
  bool gone = false;  // the question went without an answer
};

TEST(Mixes, TheQuestionGoesWithItsPageAndTheNewPagesFirstHangIsAskedAtOnce) {
  TracedRuns runs;
  runs.add(L"questionremade");
  runs.add(L"questionlost");
  // A recreation while the question is up: it goes, and the new page's hang asks at once.
  ChildOptions& remade = runs.options[0];
  set_env(remade, L"KORVEX_WEBVIEW2_STANDIN_UNRESPONSIVE_MS", L"60000");  // asked at the first report
  // The loss while the question is up: it goes, and the loss's box comes.
  ChildOptions& lost = runs.options[1];
  lost.handles = ChildOptions::Handles::None;
  QuestionRun first, second;
  Box asked_again, loss_box;
  remade.while_running = [&](const PROCESS_INFORMATION& process) {
    first.main = wait_for_main_window(process.dwProcessId);
    if (!first.main || !page_fills_window(first.main)) return;
    fail_browser_process(first.main, 2);
    first.question = wait_for_box(process.dwProcessId);
    if (!first.question.window) return;
    const HWND before = browser_window(first.main);
    fail_browser_process(first.main, 0);
    first.gone = window_gone(first.question.window, "the answered question");
    if (!browser_window_replaced(first.main, before) || !page_fills_window(first.main)) return;
    fail_browser_process(first.main, 2);
    asked_again = wait_for_box(process.dwProcessId);
    if (asked_again.window) press(asked_again, IDNO);
    wait_or_fail(
        "the answered box is gone", [&] { return box_now(process.dwProcessId) == nullptr; },
        [&] { return windows_of(process.dwProcessId); });
    close(first.main, Close::Message);
  };
  lost.while_running = [&](const PROCESS_INFORMATION& process) {
    second.main = wait_for_main_window(process.dwProcessId);
    if (!second.main || !page_fills_window(second.main) || !three_recoveries(second.main)) return;
    fail_browser_process(second.main, 2);
    second.question = wait_for_box(process.dwProcessId);
    if (!second.question.window) return;
    fail_browser_process(second.main, 0);
    second.gone = window_gone(second.question.window, "the question of the lost browser");
    loss_box = wait_for_box(process.dwProcessId);
    if (loss_box.window) press(loss_box, IDOK);
  };
  const std::vector<ChildResult> results = run_children(runs.options);

  EXPECT_EQ(first.question.text, question_text);
  EXPECT_TRUE(first.gone);
  EXPECT_EQ(asked_again.text, question_text);
  EXPECT_EQ(asked_again.owner, first.main);
  EXPECT_EQ(runs.traces[0]->count(reload_call), 0u);
  EXPECT_EQ(results[0].exit_code, 0u);
  EXPECT_EQ(results[0].out, startup_lines(*runs.scratches[0]) + unresponsive + recreating + unresponsive);

  EXPECT_EQ(second.question.text, question_text);
  EXPECT_TRUE(second.gone);
  EXPECT_EQ(loss_box.text, loss_box_text + log_box_line());
  EXPECT_EQ(loss_box.owner, second.main);
  EXPECT_EQ(runs.traces[1]->count(reload_call), 0u);
  EXPECT_FALSE(results[1].timed_out);
  EXPECT_EQ(results[1].exit_code, 1u);
}

// A renderer exit with the question up replaces the page: the question goes
// unanswered, the page is reloaded once, and its next hang is asked about at once.
TEST(Mixes, ARendererExitTakesTheQuestionDownWithItsPage) {
  TracedRuns runs;
  ChildOptions& options = runs.add(L"questionreload");
  set_env(options, L"KORVEX_WEBVIEW2_STANDIN_UNRESPONSIVE_MS", L"60000");  // asked at the first report
  const Trace& trace = *runs.traces[0];
  QuestionRun run;
  Box again;
  options.while_running = [&](const PROCESS_INFORMATION& process) {
    run.main = wait_for_main_window(process.dwProcessId);
    if (!run.main || !page_fills_window(run.main)) return;
    fail_browser_process(run.main, 2);
    run.question = wait_for_box(process.dwProcessId);
    if (!run.question.window) return;
    fail_browser_process(run.main, 1);
    run.gone = wait_until([&] { return !IsWindow(run.question.window); });
    if (!run.gone || !trace.wait_for(reload_call)) return;
    fail_browser_process(run.main, 2);
    again = wait_for_box(process.dwProcessId);
    if (again.window) press(again, IDNO);
    wait_until([&] { return box_now(process.dwProcessId) == nullptr; });
    close(run.main, Close::Message);
  };
  const ChildResult result = run_child(options);
  EXPECT_EQ(run.question.text, question_text);
  EXPECT_TRUE(run.gone);
  EXPECT_EQ(again.text, question_text);
  EXPECT_EQ(again.owner, run.main);
  EXPECT_EQ(trace.count(reload_call), 1u);
  EXPECT_EQ(result.exit_code, 0u);
  EXPECT_EQ(result.out, startup_lines(*runs.scratches[0]) + unresponsive + reloading + unresponsive);
}

// The page for a server that cannot be reached replaces the page too: shown
// again while the question about the page before it is up, it takes the
// question down, unanswered and without a reload.
TEST(Mixes, TheOfflinePageTakesTheQuestionAboutThePageBeforeItDown) {
  TracedRuns runs;
  ChildOptions& options = runs.add(L"questionoffline");
  set_env(options, L"KORVEX_WEBVIEW2_STANDIN_FAIL", L"navigation=DISCONNECTED");
  set_env(options, L"KORVEX_WEBVIEW2_STANDIN_UNRESPONSIVE_MS", L"60000");  // asked at the first report
  const Trace& trace = *runs.traces[0];
  constexpr char offline_page_shown[] = "ICoreWebView2.NavigateToString(";
  QuestionRun run;
  bool shown_again = false;
  options.while_running = [&](const PROCESS_INFORMATION& process) {
    run.main = wait_for_main_window(process.dwProcessId);
    if (!run.main || !trace.wait_for(offline_page_shown)) return;
    fail_browser_process(run.main, 2);
    run.question = wait_for_box(process.dwProcessId);
    if (!run.question.window) return;
    // Windows says the network changed: the address is tried again at once, and fails again.
    if (page_action(run.main, PageAction::NetworkChanged, L"") != S_OK) return;
    shown_again = trace.wait_for(offline_page_shown, 2);
    run.gone = wait_until([&] { return !IsWindow(run.question.window); });
    close(run.main, Close::Message);
  };
  const ChildResult result = run_child(options);
  EXPECT_EQ(run.question.text, question_text);
  EXPECT_TRUE(shown_again);
  EXPECT_TRUE(run.gone);
  EXPECT_EQ(trace.count(reload_call), 0u);
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, 0u);
}

// A renderer exit reported just before its own browser's is one failure: two
// such crashes are two of the three recoveries a minute, and the page stays.
TEST(Mixes, TwoRendererAndBrowserCrashesAreTwoRecoveriesAndThePageStays) {
  TracedRuns runs;
  ChildOptions& options = runs.add(L"twocrashes");
  int remade = 0;
  options.while_running = [&](const PROCESS_INFORMATION& process) {
    const HWND main = wait_for_main_window(process.dwProcessId);
    if (!main || !page_fills_window(main)) return;
    for (int crash = 0; crash < 2; ++crash) {
      const HWND before = browser_window(main);
      if (page_action(main, PageAction::ProcessFailed, L"1,0") != S_OK) return;
      if (!wait_until([&] { return browser_window(main) != before; }) || !page_fills_window(main)) return;
      ++remade;
    }
    close(main, Close::Message);
  };
  const ChildResult result = run_child(options);
  EXPECT_EQ(remade, 2);
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, 0u);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, startup_lines(*runs.scratches[0]) + reloading + recreating + reloading + recreating);
  EXPECT_EQ(runs.traces[0]->count(environment_call), 3u);
}

TEST(Mixes, AfterAYesTheReloadedPagesNextHangIsAskedAtOnce) {
  TracedRuns runs;
  ChildOptions& options = runs.add(L"yesagain");
  set_env(options, L"KORVEX_WEBVIEW2_STANDIN_UNRESPONSIVE_MS", L"60000");  // asked at the first report
  const Trace& trace = *runs.traces[0];
  Box first, again;
  options.while_running = [&](const PROCESS_INFORMATION& process) {
    const HWND main = wait_for_main_window(process.dwProcessId);
    if (!main || !page_fills_window(main)) return;
    fail_browser_process(main, 2);
    first = wait_for_box(process.dwProcessId);
    if (!first.window) return;
    press(first, IDYES);
    if (!trace.wait_for(reload_call) || !window_gone(first.window, "the answered question")) return;
    fail_browser_process(main, 2);
    again = wait_for_box(process.dwProcessId);
    if (again.window) press(again, IDNO);
    wait_or_fail(
        "the answered box is gone", [&] { return box_now(process.dwProcessId) == nullptr; },
        [&] { return windows_of(process.dwProcessId); });
    close(main, Close::Message);
  };
  const ChildResult result = run_child(options);
  EXPECT_EQ(first.text, question_text);
  EXPECT_EQ(again.text, question_text);
  EXPECT_EQ(trace.count(reload_call), 1u);
  EXPECT_EQ(result.exit_code, 0u);
  EXPECT_EQ(result.out, startup_lines(*runs.scratches[0]) + unresponsive +
                            "Reloading the unresponsive page\n" + unresponsive);
}

enum class Exit { ClosePosted, CloseSent, Quit, SessionEnd };

void ask_to_exit(HWND main, Exit how) {
  switch (how) {
    case Exit::ClosePosted: close(main, Close::Message); break;
    case Exit::CloseSent: send(main, WM_CLOSE); break;
    case Exit::Quit: close(main, Close::Quit); break;
    case Exit::SessionEnd:
      send(main, WM_QUERYENDSESSION);
      send(main, WM_ENDSESSION, TRUE);
      break;
  }
}

TEST(Mixes, EveryBoxGivesWayToAnExitWithTheCodeDecidedFirst) {
  const struct {
    bool loss;  // the loss's box; else the question
    Exit how;
  } cases[] = {
      {false, Exit::ClosePosted}, {false, Exit::CloseSent}, {false, Exit::Quit}, {false, Exit::SessionEnd},
      {true, Exit::ClosePosted},  {true, Exit::CloseSent},  {true, Exit::Quit},  {true, Exit::SessionEnd},
  };
  TracedRuns runs;
  std::vector<int> boxed(std::size(cases), -1);
  std::vector<int> gone(std::size(cases), -1);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    ChildOptions& options = runs.add(L"giveway");
    options.handles = ChildOptions::Handles::None;
    options.while_running = [&, i](const PROCESS_INFORMATION& process) {
      const HWND main = wait_for_main_window(process.dwProcessId);
      if (!main || !page_fills_window(main)) return;
      if (cases[i].loss && !three_recoveries(main)) return;
      fail_browser_process(main, cases[i].loss ? 0 : 2);
      boxed[i] = wait_for_box(process.dwProcessId).window != nullptr;
      if (boxed[i] != 1) return;
      ask_to_exit(main, cases[i].how);
      // Nobody answers the box.
      gone[i] = ended(process);
    };
  }
  const std::vector<ChildResult> results = run_children(runs.options);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(std::string(cases[i].loss ? "loss" : "question") + ", exit " +
                 std::to_string(static_cast<int>(cases[i].how)));
    EXPECT_EQ(boxed[i], 1);
    EXPECT_EQ(gone[i], 1);
    EXPECT_EQ(results[i].exit_code, cases[i].loss ? 1u : 0u);
  }
}

TEST(Mixes, ABrowserExitWhileTheSessionMayEndIsHeldUntilItEndsOrNot) {
  const struct {
    bool ends;
    std::size_t environments;
  } cases[] = {{true, 1}, {false, 2}};
  TracedRuns runs;
  std::vector<LRESULT> answers(std::size(cases), -1);
  std::vector<int> outcome(std::size(cases), -1);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    ChildOptions& options = runs.add(L"session");
    options.while_running = [&, i](const PROCESS_INFORMATION& process) {
      const Trace& trace = *runs.traces[i];
      const HWND main = wait_for_main_window(process.dwProcessId);
      if (!main || !page_fills_window(main)) return;
      answers[i] = send(main, WM_QUERYENDSESSION);
      // The program has heard of it, and holds it.
      fail_browser_process(main, 0);
      if (!trace.wait_for("ICoreWebView2ProcessFailedEventArgs.get_ProcessFailedKind() -> 0")) return;
      send(main, WM_ENDSESSION, cases[i].ends);
      if (cases[i].ends) {
        outcome[i] = ended(process);
        return;
      }
      // Not ended after all: the dead control comes back.
      outcome[i] = page_fills_window(main) && trace.count(environment_call) == 2;
      close(main, Close::Message);
    };
  }
  const std::vector<ChildResult> results = run_children(runs.options);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].ends ? "ends" : "cancelled");
    EXPECT_EQ(answers[i], TRUE);
    EXPECT_EQ(outcome[i], 1);
    EXPECT_EQ(results[i].exit_code, 0u);
    EXPECT_EQ(results[i].out, startup_lines(*runs.scratches[i]) + (cases[i].ends ? "" : recreating));
    EXPECT_EQ(runs.traces[i]->count(environment_call), cases[i].environments);
  }
}

TEST(Mixes, ALineNobodyCanReadAnyMoreIsDroppedAndThePageReloaded) {
  TracedRuns runs;
  ChildOptions& options = runs.add(L"brokenpipe");
  options.handles = ChildOptions::Handles::PipeOut;
  const Trace& trace = *runs.traces[0];
  std::string read;
  bool reloaded = false;
  options.while_running = [&](const PROCESS_INFORMATION& process) {
    const HWND main = wait_for_main_window(process.dwProcessId);
    if (!main || !page_fills_window(main)) return;
    // The reader takes what start-up wrote, and goes (`korvexapp.exe | head -7`).
    char buffer[4096];
    DWORD got = 0;
    DWORD available = 0;
    while (PeekNamedPipe(*options.out_pipe, nullptr, 0, nullptr, &available, nullptr) && available > 0 &&
           ReadFile(*options.out_pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
      read.append(buffer, got);
    }
    CloseHandle(std::exchange(*options.out_pipe, nullptr));
    fail_browser_process(main, 1);
    reloaded = trace.wait_for(reload_call) && page_shows(main, start_address);
    close(main, Close::Message);
  };
  const ChildResult result = run_child(options);
  EXPECT_EQ(read, startup_lines(*runs.scratches[0]));
  EXPECT_TRUE(reloaded);
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, 0u);
  EXPECT_EQ(result.err, "");
}

}  // namespace
}  // namespace korvex::test
