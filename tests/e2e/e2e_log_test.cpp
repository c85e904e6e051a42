// The log and the crash dump of the whole program: what a support desk is
// sent. Each run is read back from the one log by its process id.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "korvex_version.h"
#include "program_log.h"
#include "program_run.h"
#include "shell/system_error.h"
#include "shell/wide.h"
#include "start_address.h"
#include "support/child_process.h"
#include "support/files.h"
#include "support/wait.h"
#include "webview2_standin_control.h"

namespace korvex::test {
namespace {

using webview2_standin::PageAction;

// Runs the program, waits for its page, does `act` with its main window, and closes it.
ChildResult run_and_close(
    ChildOptions options, DWORD& process_id, const std::function<void(HWND)>& act = [](HWND) {},
    bool* shown = nullptr) {
  // The callback holds references to this call's own parameters, and to the caller's variables
  // through process_id and shown, so it must not outlive run_and_close. The process id is stored
  // before any waiting, so the caller can pick out the run's log lines even if no window comes.
  options.while_running = [&](const PROCESS_INFORMATION& process) {
    process_id = process.dwProcessId;
    const HWND window = wait_for_main_window(process.dwProcessId);
    // The null check must come first, since page_fills_window needs a window. If either fails, act
    // is skipped and no close is posted from here; a caller that passed shown finds false there.
    const bool page = window != nullptr && page_fills_window(window);
    if (shown != nullptr) *shown = page;
    if (!page) return;
    act(window);
    close(window, Close::Message);
  };
  return run_child(options);
}

std::string program_path() {
  return utf8(app_exe);
}

TEST(Log, AnOrdinaryRunHoldsTheConsoleLinesInOrderTheHeaderAndItsExitCode) {
  const KorvexFolderAside aside;  // a log of this test's runs alone
  const Scratch scratch(L"logtypical");
  DWORD process = 0;
  const ChildResult result = run_and_close(typical_run(scratch), process);
  ASSERT_EQ(result.exit_code, 0u);
  const ParsedLog log = read_log();
  // Comparing with an empty vector instead of calling empty() makes a failure print the malformed
  // lines themselves.
  EXPECT_EQ(log.malformed, std::vector<std::string>());
  const std::vector<std::string> lines = lines_of(log, process);
  // Exactly what the console got, in its order, beside the log's own lines.
  EXPECT_EQ(console_lines_of(lines), split_lines(result.out));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "Exit code 0");
  // The header follows the lines that waited for the log.
  const auto at = [&](std::string_view prefix) {
    // Gives the index of the first line with this prefix, or lines.size() if no line has it.
    return std::find_if(lines.begin(), lines.end(),
                        [&](const std::string& l) { return l.starts_with(prefix); }) -
           lines.begin();
  };
  EXPECT_LT(at("Window and taskbar icons set successfully"), at("Korvex "));
  // The header runs from its first line up to, but not including, the last line of the run, which
  // was just checked to be the exit code.
  const std::vector<std::string> header(lines.begin() + at("Korvex "), lines.end() - 1);
  // Indexes 0 to 7 are read below, so a shorter header has to end the test here. Further lines
  // after these eight are allowed.
  ASSERT_GE(header.size(), 8u);
  EXPECT_EQ(header[0], std::string("Korvex ") + KORVEX_VERSION_TEXT + " " + program_path());
  EXPECT_EQ(header[1], "Windows 10.0 build 18362");
  // Only the fixed beginning is compared; the whole line is printed if it differs.
  EXPECT_TRUE(header[2].starts_with("Log time on the way to the window: ")) << header[2];
  EXPECT_EQ(header[3], "Window DPI 96, monitor work area 1920x1200 at 0,0");
  // The loader is expected beside the program: cutting at the last backslash turns
  // C:\build\korvexapp.exe into C:\build, and the file name is then appended.
  EXPECT_EQ(header[4], "WebView2Loader.dll 1.0.3296.44 " +
                           utf8(app_exe).substr(0, program_path().rfind('\\')) + "\\WebView2Loader.dll");
  EXPECT_EQ(header[5], "Runtime version (loader): 137.0.3296.44");
  EXPECT_EQ(header[6], "Profile folder: " + utf8(local_profile_path()));
  EXPECT_EQ(header[7], "Runtime version (environment): 137.0.3296.44");
}

// The details line of each failure, the runtime's report folder once.
TEST(Log, ARendererExitAndABrowserExitEachLeaveTheirDetails) {
  const KorvexFolderAside aside;  // a log of this test's runs alone
  const Scratch scratch(L"logfailures");
  const Trace trace(scratch);
  DWORD process = 0;
  // A failed ASSERT inside this lambda leaves the lambda alone. run_and_close still closes the
  // window afterwards, and the test goes on to the checks below.
  const ChildResult result = run_and_close(traced_run(scratch, trace), process, [&](HWND window) {
    ASSERT_EQ(fail_browser_process(window, 1), S_OK);
    // The reload has to be under way before the browser is failed, so that the renderer's exit is
    // handled as a failure of its own and not swallowed by the loss of the browser.
    ASSERT_TRUE(trace.wait_for(reload_call));
    ASSERT_EQ(fail_browser_process(window, 0), S_OK);
    // The first completed environment belongs to start-up; the second shows that the control is
    // being made again after the browser's exit.
    ASSERT_TRUE(trace.wait_for(environment_completed, 2));
    ASSERT_TRUE(page_fills_window(window));
  });
  ASSERT_EQ(result.exit_code, 0u);
  const std::vector<std::string> lines = lines_of(read_log(), process);
  std::vector<std::string> failures;
  // The second prefix stops short of the word "reports", so any line about runtime failures is
  // collected and an unexpected one would break the comparison below.
  std::copy_if(lines.begin(), lines.end(), std::back_inserter(failures), [](const std::string& l) {
    return l.starts_with("Process failed: ") || l.starts_with("Runtime failure");
  });
  const std::wstring library =
      webview2_standin::runtime_folder() + webview2_standin::library_below_version_folder;
  // The view points into a temporary string that lives until the end of this statement, long
  // enough for debug_form to read it.
  const std::string module = ", module " + debug_form(std::string_view(utf8(library)));
  // The order counts: the reports folder comes right after the first failure and is not repeated
  // after the second. The exit code is one value written twice: 0xC0000005 is 3221225477 unsigned,
  // and less 4294967296 it is -1073741819 as a signed 32-bit number.
  const std::vector<std::string> expected = {
      "Process failed: RenderProcessExited, reason Crashed, exit code -1073741819 (0xC0000005)" + module,
      "Runtime failure reports: " + utf8(local_profile_path()) + "\\EBWebView\\Crashpad\\reports",
      "Process failed: BrowserProcessExited, reason Crashed, exit code -1073741819 (0xC0000005)" + module,
  };
  EXPECT_EQ(failures, expected);
  // The console's lines about them are unchanged.
  EXPECT_EQ(console_lines_of(lines), split_lines(result.out));
}

// An address the page led to keeps its query and fragment out of the log;
// the start address keeps its own.
TEST(Log, NoAddressButTheStartAddressKeepsItsQueryOrFragment) {
  const KorvexFolderAside aside;  // a log of this test's runs alone
  const Scratch scratch(L"logprivate");
  ChildOptions options = typical_run(scratch);
  options.handles = ChildOptions::Handles::Separate;
  // Navigations fail by this setting, so the start address gives the first "Cannot reach" line and
  // the dropped link the second.
  set_env(options, L"KORVEX_WEBVIEW2_STANDIN_FAIL", L"navigation=HOST_NAME_NOT_RESOLVED");
  const std::wstring link = L"https://korvex.example/app/sheet?token=s3cret#row-7";
  DWORD process = 0;
  // Reads the log afresh at each poll. process is captured by reference because run_and_close
  // fills it in only once the program runs, before it calls the lambda that polls.
  const auto reach_lines = [&] { return count_starting(lines_of(read_log(), process), "Cannot reach "); };
  const ChildResult result = run_and_close(options, process, [&](HWND window) {
    // Waiting for the start address's line before dropping the link fixes the order that
    // reached[0] and reached[1] rely on below.
    ASSERT_TRUE(wait_until([&] { return reach_lines() == 1; }));
    ASSERT_EQ(webview2_standin::simulate_page_action(browser_window(window), PageAction::FileDropped, link),
              S_OK);
    ASSERT_TRUE(wait_until([&] { return reach_lines() == 2; }));
  });
  ASSERT_EQ(result.exit_code, 0u);
  // The raw text is kept because the last two checks search the whole file, not just the parsed
  // lines of this process. A log that cannot be read becomes empty text and fails at the count of
  // two.
  const std::string log = read_file(log_path()).value_or("");
  const std::vector<std::string> lines = lines_of(parse_log(log), process);
  std::vector<std::string> reached;
  std::copy_if(lines.begin(), lines.end(), std::back_inserter(reached),
               [](const std::string& l) { return l.starts_with("Cannot reach "); });
  ASSERT_EQ(reached.size(), 2u);
  EXPECT_TRUE(reached[0].starts_with("Cannot reach " + utf8(start_address) + ": HostNameNotResolved;"))
      << reached[0];
  // The question mark and the hash sign stay to show that something was there, while what follows
  // each becomes three dots: "?token=..." is logged as "?..." and "#row-7" as "#...".
  EXPECT_TRUE(
      reached[1].starts_with("Cannot reach https://korvex.example/app/sheet?...#...: HostNameNotResolved;"))
      << reached[1];
  // The console said it all, as ever.
  EXPECT_NE(result.out.find("Cannot reach " + utf8(link) + ": HostNameNotResolved;"), std::string::npos);
  EXPECT_EQ(log.find("s3cret"), std::string::npos);
  EXPECT_EQ(log.find("row-7"), std::string::npos);
}

// A minidump's header and stream directory, as dbghelp writes them.
struct Dump {
  bool valid = false;
  std::uint32_t threads = 0;
  std::uint32_t exception_code = 0;
};

// Reads a little-endian number from the highest byte down: 05 00 00 C0 gives 0xC0000005. The cast
// to unsigned char keeps a byte such as C0 from being sign-extended over the bits above it. Fewer
// than four bytes at the offset give 0, so offsets taken from the dump itself need no check by the
// caller.
std::uint32_t u32_at(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  if (at + 4 <= bytes.size()) {
    for (int i = 3; i >= 0; --i)
      value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  }
  return value;
}

// The header is 32 bytes long, with the stream count at offset 8 and the directory's offset at 12.
// valid means just that the signature and this minimum length were found; a stream that is absent
// or lies beyond the end leaves its field 0, which the caller checks separately.
Dump read_dump(const std::string& bytes) {
  Dump dump;
  if (bytes.size() < 32 || bytes.compare(0, 4, "MDMP") != 0) return dump;
  const std::uint32_t streams = u32_at(bytes, 8);
  const std::uint32_t directory = u32_at(bytes, 12);
  for (std::uint32_t i = 0; i < streams; ++i) {
    // A directory entry is 12 bytes: type, size, then the offset of the data. With the directory
    // at 32, entry 2 starts at 56 and its data offset is read at 64.
    const std::size_t entry = directory + std::size_t{i} * 12;
    const std::uint32_t type = u32_at(bytes, entry);
    const std::uint32_t rva = u32_at(bytes, entry + 8);
    if (type == 3) dump.threads = u32_at(bytes, rva);  // ThreadListStream: its count first
    if (type == 6)
      dump.exception_code = u32_at(bytes, rva + 8);  // ExceptionStream: thread id, alignment, record
  }
  dump.valid = true;
  return dump;
}

// Returns bare names, without the folder. Directories that match the pattern are listed too, which
// the test with folders in the dumps' way counts on.
std::vector<std::wstring> dumps_in(const std::wstring& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found{};
  const HANDLE search = FindFirstFileW((folder + L"\\korvexapp-*.dmp").c_str(), &found);
  // A folder without matches ends here as well, so "none" and "could not search" both come back as
  // an empty list.
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    names.emplace_back(found.cFileName);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  // The search promises no order. Date and time have a fixed width in these names, so sorting by
  // text puts the oldest first.
  std::sort(names.begin(), names.end());
  return names;
}

// A run whose page makes it crash once it is up, `before` done just before
// with its process id; the log's folder is there from the start.
struct CrashRun {
  ChildResult result;
  DWORD process = 0;
  bool crashed = false;
};
// Nothing here closes the window: the run is meant to end by the crash. crashed stays false if the
// window or its page did not come up, so callers assert it before they read anything else.
CrashRun crash_run(
    const Scratch& scratch, const std::function<void(DWORD)>& before = [](DWORD) {}) {
  CrashRun run;
  ChildOptions options = typical_run(scratch);
  options.handles = ChildOptions::Handles::Separate;
  options.while_running = [&](const PROCESS_INFORMATION& started) {
    run.process = started.dwProcessId;
    const HWND window = wait_for_main_window(run.process);
    if (window == nullptr || !page_fills_window(window)) return;
    before(run.process);
    // This records that the request to crash was accepted. That the process really died of it is
    // for the caller to see from the exit code.
    run.crashed =
        webview2_standin::simulate_page_action(browser_window(window), PageAction::HostCrashes) == S_OK;
  };
  run.result = run_child(options);
  return run;
}

TEST(Log, ACrashOnTheUiThreadLeavesADumpAndItsLineAndASixthDumpRemovesTheOldest) {
  const KorvexFolderAside aside;
  // CreateDirectoryW makes one level at a time, so the outer folder comes first. It also fails on
  // a folder that exists, so these asserts confirm that the test starts without one.
  ASSERT_TRUE(CreateDirectoryW(korvex_folder().c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(log_folder().c_str(), nullptr));
  // Five dumps of earlier crashes, the oldest first.
  std::vector<std::wstring> earlier;
  // The names run from korvexapp-20260101-120000-77.dmp to korvexapp-20260105-120000-77.dmp, and
  // the files are written in that order, so name and file time agree on which is oldest. Their 20
  // bytes are too short for read_dump, so none can pass for the new dump.
  for (int i = 1; i <= 5; ++i) {
    earlier.push_back(L"korvexapp-2026010" + std::to_wstring(i) + L"-120000-77.dmp");
    write_file(log_folder() + L"\\" + earlier.back(), "MDMP an earlier dump");
  }
  const Scratch scratch(L"logcrash");
  // The names bind by position, so they must follow the order of CrashRun's fields.
  const auto [result, process, crashed] = crash_run(scratch);
  ASSERT_TRUE(crashed);
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, 0xC0000005u);
  // The console is as it was: nothing about the crash.
  EXPECT_EQ(result.out, startup_lines(scratch));
  EXPECT_EQ(result.err, "");

  const std::vector<std::wstring> dumps = dumps_in(log_folder());
  // Five were there, one was added and one removed. The comparison and dumps.back() below depend
  // on this count.
  ASSERT_EQ(dumps.size(), 5u);
  // Earlier dumps 2 to 5 must now be the first four names, which leaves the last place for the new
  // one.
  EXPECT_TRUE(std::equal(earlier.begin() + 1, earlier.end(), dumps.begin()));  // the oldest went
  const std::wstring dump = dumps.back();
  EXPECT_TRUE(dump.ends_with(L"-" + std::to_wstring(process) + L".dmp")) << utf8(dump);
  const Dump read = read_dump(read_file(log_folder() + L"\\" + dump).value_or(""));
  EXPECT_TRUE(read.valid);
  EXPECT_GE(read.threads, 1u);
  EXPECT_EQ(read.exception_code, 0xC0000005u);

  const std::vector<std::string> lines = lines_of(read_log(), process);
  // Guards the index two from the end; with fewer lines the unsigned subtraction would wrap.
  ASSERT_GE(lines.size(), 2u);
  const std::string& crash = lines[lines.size() - 2];
  EXPECT_TRUE(crash.starts_with("Crashed: exception 0xC0000005 at EmbeddedBrowserWebView.dll+0x")) << crash;
  EXPECT_TRUE(crash.ends_with("; dump " + utf8(log_folder() + L"\\" + dump))) << crash;
  // The program's own exit code is written unsigned, 3221225477 for 0xC0000005, unlike the signed
  // form in the "Process failed" lines.
  EXPECT_EQ(lines.back(), "Exit code 3221225477");
}

// Two instances at once, each writing many lines: none is lost, doubled or mixed with another.
TEST(Log, TwoInstancesWritingAtOnceKeepEveryLineWholeAndOnce) {
  const KorvexFolderAside aside;
  constexpr int failures = 150;
  TracedRuns runs;
  for (int i = 0; i < 2; ++i) runs.add(L"logtwo");
  // Sized before the threads start, so that each thread writes to its own element and nothing is
  // reallocated or locked.
  std::vector<DWORD> processes(2);
  std::vector<int> sent(2, 0);
  for (std::size_t i = 0; i < 2; ++i) {
    // The index is captured by value: the loop variable is gone by the time the callback runs.
    runs.options[i].while_running = [&, i](const PROCESS_INFORMATION& process) {
      processes[i] = process.dwProcessId;
      const HWND window = wait_for_main_window(process.dwProcessId);
      if (window == nullptr || !page_fills_window(window)) return;
      // A utility process's exit: nothing to recover, so only the log hears of it.
      for (int n = 0; n < failures; ++n) sent[i] += fail_browser_process(window, 4) == S_OK ? 1 : 0;
      // The window is closed only after the log holds all the failures or the wait gives up, so
      // that closing does not cut the run short. The result is not looked at here, because the
      // counts below show a shortfall.
      wait_until([&] {
        return count_starting(lines_of(read_log(), process.dwProcessId), "Process failed: ") >= failures;
      });
      close(window, Close::Message);
    };
  }
  std::vector<ChildResult> results(2);
  // run_child returns when its program is done, so running two at once takes two threads. The
  // joins must come before results, processes and sent are read.
  std::thread first([&] { results[0] = run_child(runs.options[0]); });
  std::thread second([&] { results[1] = run_child(runs.options[1]); });
  first.join();
  second.join();
  const ParsedLog log = read_log();
  EXPECT_EQ(log.malformed, std::vector<std::string>());
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(sent[i], failures);
    EXPECT_EQ(results[i].exit_code, 0u);
    const std::vector<std::string> lines = lines_of(log, processes[i]);
    const std::string library =
        utf8(webview2_standin::runtime_folder() + webview2_standin::library_below_version_folder);
    const std::string failure =
        "Process failed: UtilityProcessExited, reason Crashed, exit code -1073741819 "
        "(0xC0000005), process \"Audio Service\", module " +
        debug_form(std::string_view(library));
    // This counts lines that match in full; the next check counts those that merely begin alike.
    // Both being 150 leaves no room for a doubled line or for one damaged after its beginning.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), failure), failures);
    EXPECT_EQ(count_starting(lines, "Process failed: "), static_cast<std::size_t>(failures));
    EXPECT_EQ(console_lines_of(lines), split_lines(results[i].out));
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Exit code 0"), 1);
  }
}

// Instances that start together over a full log put it aside once: the older
// log is the full one, and the new one has every line of both.
TEST(Log, ALogOverOneMebibyteIsRotatedOnceByTwoInstancesStartingTogether) {
  const KorvexFolderAside aside;
  ASSERT_TRUE(CreateDirectoryW(korvex_folder().c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(log_folder().c_str(), nullptr));
  // Each filler line is 49 characters, so the loop stops at 21400 lines and 1048600 characters,
  // just past the 1048576 of one mebibyte. The lines carry process id 1, which the last check
  // looks for.
  std::string full;
  while (full.size() <= (1u << 20)) full += "2026-12-01T00:00:00.000Z 1 an earlier run's line\n";
  write_file(log_path(), full);
  // An older log is already in place, so the rotation has to replace it.
  write_file(log_folder() + L"\\korvexapp.1.log", "the log before that\n");
  TracedRuns runs;
  for (int i = 0; i < 2; ++i) runs.add(L"logrotate");
  std::vector<DWORD> processes(2);
  for (std::size_t i = 0; i < 2; ++i) {
    runs.options[i].while_running = [&, i](const PROCESS_INFORMATION& process) {
      processes[i] = process.dwProcessId;
      const HWND window = wait_for_main_window(process.dwProcessId);
      if (window != nullptr && page_fills_window(window)) close(window, Close::Message);
    };
  }
  std::vector<ChildResult> results(2);
  std::thread first([&] { results[0] = run_child(runs.options[0]); });
  std::thread second([&] { results[1] = run_child(runs.options[1]); });
  first.join();
  second.join();
  // A second rotation would have put the new, short log here, and a failed one would have left the
  // text written above. Equality with the full log rules out both.
  EXPECT_EQ(read_file(log_folder() + L"\\korvexapp.1.log"), full);
  const ParsedLog log = read_log();
  EXPECT_EQ(log.malformed, std::vector<std::string>());
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(results[i].exit_code, 0u);
    const std::vector<std::string> lines = lines_of(log, processes[i]);
    EXPECT_EQ(console_lines_of(lines), split_lines(results[i].out));
    EXPECT_EQ(count_starting(lines, "Log not rotated"), 0u);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Exit code 0");
  }
  EXPECT_EQ(lines_of(log, 1), std::vector<std::string>());  // the old lines went with the old log
}

// A log that cannot be had is one line on standard error, and nothing else changes.
TEST(Log, AnUnusableLogIsOneLineOnStandardErrorAndTheProgramRunsAsWithout) {
  // Each obstacle is expected to give its own Windows error, whose text must then appear in the
  // one line on standard error.
  enum class Obstacle { FileForFolder, ReadOnly, Locked, FolderForFile };
  const struct {
    const char* name;
    Obstacle obstacle;
    std::uint32_t code;
  } cases[] = {
      {"a file where the folder goes", Obstacle::FileForFolder, ERROR_ALREADY_EXISTS},
      {"a read-only log", Obstacle::ReadOnly, ERROR_ACCESS_DENIED},
      {"a log another program holds", Obstacle::Locked, ERROR_SHARING_VIOLATION},
      {"a folder where the log goes", Obstacle::FolderForFile, ERROR_ACCESS_DENIED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared inside the loop so that each case starts without the folder and its obstacle is
    // gone before the next.
    const KorvexFolderAside aside;
    HANDLE held = INVALID_HANDLE_VALUE;
    if (c.obstacle == Obstacle::FileForFolder) {
      write_file(korvex_folder(), "not a folder");
    } else {
      ASSERT_TRUE(CreateDirectoryW(korvex_folder().c_str(), nullptr));
      ASSERT_TRUE(CreateDirectoryW(log_folder().c_str(), nullptr));
      if (c.obstacle == Obstacle::FolderForFile) {
        // Opening a directory as if it were an ordinary file is refused by Windows with "access
        // denied", the same code as for the read-only log.
        ASSERT_TRUE(CreateDirectoryW(log_path().c_str(), nullptr));
      } else {
        // Created empty, so the locked case has a file to open and the read-only case can show
        // afterwards that nothing was written.
        write_file(log_path(), "");
      }
      if (c.obstacle == Obstacle::ReadOnly) SetFileAttributesW(log_path().c_str(), FILE_ATTRIBUTE_READONLY);
      if (c.obstacle == Obstacle::Locked) {
        // A share mode of 0 makes any other open of the file fail with a sharing violation for as
        // long as this handle is held, so it stays open until the run is over.
        held = CreateFileW(log_path().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                           nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
      }
    }
    const Scratch scratch(L"lognone");
    ChildOptions options = typical_run(scratch);
    options.handles = ChildOptions::Handles::Separate;
    DWORD process = 0;
    bool shown = false;
    const ChildResult result = run_and_close(
        options, process, [](HWND) {}, &shown);
    if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
    EXPECT_TRUE(shown);
    EXPECT_EQ(result.exit_code, 0u);
    EXPECT_EQ(result.out, startup_lines(scratch));
    EXPECT_EQ(result.err, "Log file unavailable: " + system_error(c.code).display() + "\n");
    if (c.obstacle == Obstacle::ReadOnly) {
      // The file must still exist and be empty; a missing one gives no value, which is not equal
      // to an empty string.
      EXPECT_EQ(read_file(log_path()), std::string());
    }
    // Windows does not delete a read-only file, so the attribute is cleared before the folder is
    // cleaned up. Where there is no log file the call just fails, which does not matter.
    SetFileAttributesW(log_path().c_str(), FILE_ATTRIBUTE_NORMAL);
  }
}

// A dump that cannot be written is one more line, and the process still ends
// as Windows would end it. Folders take the names the dump could have in the
// next half minute.
TEST(Log, ADumpThatCannotBeWrittenIsOneMoreLine) {
  const KorvexFolderAside aside;
  ASSERT_TRUE(CreateDirectoryW(korvex_folder().c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(log_folder().c_str(), nullptr));
  const Scratch scratch(L"lognodump");
  // The names need the process id, so the folders can be made only once the program is running,
  // just before it is told to crash.
  const auto [result, process, crashed] = crash_run(scratch, [](DWORD process_id) {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER at{{now.dwLowDateTime, now.dwHighDateTime}};
    // Covers 31 names, from one second back to 29 ahead: started at 12:00:10, they run from 120009
    // to 120039. The crash has to come within that time.
    for (int second = -1; second < 30; ++second) {
      ULARGE_INTEGER then = at;
      // File times count units of 100 nanoseconds, 10,000,000 to the second. For -1 the cast wraps
      // around, and the unsigned addition wraps back, which takes one second off.
      then.QuadPart += static_cast<ULONGLONG>(second) * 10'000'000;
      const FILETIME when{then.LowPart, then.HighPart};
      SYSTEMTIME t{};
      // The result is in UTC, so the names match the dump's only because that is named in UTC too.
      FileTimeToSystemTime(&when, &t);
      wchar_t name[64];
      swprintf(name, 64, L"korvexapp-%04u%02u%02u-%02u%02u%02u-%lu.dmp", t.wYear, t.wMonth, t.wDay, t.wHour,
               t.wMinute, t.wSecond, process_id);
      // The result is not checked here; the count of 31 at the end shows that all the folders were
      // made and stayed.
      CreateDirectoryW((log_folder() + L"\\" + name).c_str(), nullptr);
    }
  });
  ASSERT_TRUE(crashed);
  EXPECT_EQ(result.exit_code, 0xC0000005u);
  const std::vector<std::string> lines = lines_of(read_log(), process);
  // Three lines are read from the end, in this order: the crash, the dump that failed, the exit
  // code.
  ASSERT_GE(lines.size(), 3u);
  EXPECT_TRUE(
      lines[lines.size() - 3].starts_with("Crashed: exception 0xC0000005 at EmbeddedBrowserWebView.dll+0x"))
      << lines[lines.size() - 3];
  EXPECT_TRUE(lines[lines.size() - 3].ends_with("; no dump")) << lines[lines.size() - 3];
  EXPECT_TRUE(lines[lines.size() - 2].starts_with("Crash dump not written: ")) << lines[lines.size() - 2];
  EXPECT_EQ(lines.back(), "Exit code 3221225477");
  // The folders in the way are all there still: none was taken for an old dump.
  EXPECT_EQ(dumps_in(log_folder()).size(), 31u);
}

}  // namespace
}  // namespace korvex::test
