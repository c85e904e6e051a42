// korvexapp.exe with the stand-in, from outside: the page in the window, its
// following of resizes, window.close(), and every injected fault as the
// program's last line and exit code.
#include <memory>

#include "app_run.h"
#include "start_address.h"
#include "support/local_profile.h"

namespace korvex::test {
namespace {

using webview2_standin::PageAction;

// Runs the real program as a child process and judges it by its windows, trace, error output and
// exit code. The first test acts on the live window from a callback while the child runs, keeps
// what it saw in flags, and checks them once the child has ended. The second starts one child per
// injected fault, then matches results to the fault table by index. In both, the trace is read
// only after the run is over.
TEST(WebViewApp, TheWindowShowsTheStartPageFollowsResizesAndSurvivesWindowClose) {
  AppRun run;
  bool filled = false, text_shown = false, followed = false, closed_page = false, main_stayed = false;
  run.options.while_running = [&](const PROCESS_INFORMATION& process) {
    const HWND main = wait_for_main_window(process.dwProcessId);
    // Without a main window the flags stay false, so the expectations after the run report the
    // failure.
    if (main == nullptr) return;
    filled = wait_until([&] { return fills(browser_in(main), main); });
    text_shown = window_text(browser_in(main)) == start_address;
    SetWindowPos(main, nullptr, 0, 0, 900, 650, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // The new outer width of 900 puts the client width below 1200, so a browser still filling a
    // client of 1200 or more does not count as having followed.
    followed = wait_until([&] { return client_of(main).right < 1200 && fills(browser_in(main), main); });
    webview2_standin::simulate_page_action(browser_in(main), PageAction::WindowClose);
    closed_page = wait_until([&] { return GetWindow(main, GW_CHILD) == nullptr; });
    // Checked only after the child window is gone, so this shows that closing the page leaves its
    // host window open.
    main_stayed = IsWindowVisible(main) != FALSE;
    // Posted rather than sent, so the callback does not wait for the window to handle it; the
    // program should then end with exit code 0.
    PostMessageW(main, WM_CLOSE, 0, 0);
  };
  const ChildResult result = run_child(run.options);
  EXPECT_TRUE(filled);
  EXPECT_TRUE(text_shown);
  EXPECT_TRUE(followed);
  EXPECT_TRUE(closed_page);
  EXPECT_TRUE(main_stayed);
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, 0u) << result.err;

  const std::vector<std::wstring> trace = read_trace(run.trace);
  const std::wstring profile = local_profile_path();
  EXPECT_TRUE(has_line_starting(trace, L"user data folder \"" + profile + L"\""));
  EXPECT_NE(GetFileAttributesW(profile.c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
  EXPECT_TRUE(has_line_starting(trace, L"ICoreWebView2.Navigate(\"" + std::wstring(start_address) + L"\")"));
  EXPECT_TRUE(has_line_starting(trace, L"page: window.close()"));
}

TEST(WebViewApp, EachFaultEndsTheProgramWithItsErrorLineAndExitCodeOne) {
  const struct {
    const wchar_t* faults;
    std::string error;
    // With controller=0x80070005 the request itself fails, so this is false; with
    // controller-completed=null the request is accepted and only its result is missing, so it is
    // true. False skips the trace check and does not assert that the line is absent.
    bool window_shown_first;  // the controller was asked for in the shown window
  } cases[] = {
      {L"environment=0x80004005", system_failure_text(0x80004005), false},
      {L"environment-completed=0x80070002", system_failure_text(0x80070002), false},
      {L"environment-completed=null", system_failure_text(0x80004003), false},
      {L"controller=0x80070005", system_failure_text(0x80070005), false},
      {L"controller-completed=null", system_failure_text(0x80004003), true},
      {L"script=0x80070057", system_failure_text(0x80070057), true},
      {L"script-completed=0x80004004", system_failure_text(0x80004004), true},
      {L"navigate=0x80070490", system_failure_text(0x80070490), true},
      {L"missing=webview4", system_failure_text(0x80004002), true},
      {L"quit-during=environment", "WebView2Error(TaskCanceled)", false},
      {L"quit-during=controller", "WebView2Error(TaskCanceled)", true},
      {L"quit-during=script", "WebView2Error(TaskCanceled)", true},
  };
  // The runs are independent of each other, so they run side by side.
  std::vector<std::unique_ptr<AppRun>> runs;
  std::vector<ChildOptions> options;
  for (const auto& c : cases) {
    // Each AppRun must outlive its child, as its trace is read in the loop below.
    runs.push_back(std::make_unique<AppRun>(c.faults));
    options.push_back(runs.back()->options);
  }
  const std::vector<ChildResult> results = run_children(options);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(to_utf8_lossy(c.faults));
    const ChildResult& result = results[i];
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_code, 1u);
    // Other output may come before the error line, but nothing may follow it.
    EXPECT_TRUE(result.err.ends_with("Error: " + c.error + "\n")) << result.err;
    if (c.window_shown_first) {
      const std::vector<std::wstring> trace = read_trace(runs[i]->trace);
      // The window handle differs from run to run, so only the text around it is compared.
      EXPECT_TRUE(std::any_of(trace.begin(), trace.end(), [](const std::wstring& line) {
        return line.starts_with(L"parent window ") &&
               line.ends_with(L" in visible top-level window \"Korvex\"");
      }));
    }
  }
}

}  // namespace
}  // namespace korvex::test
