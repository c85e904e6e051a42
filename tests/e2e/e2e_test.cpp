// korvexapp.exe as a user meets it: started as a child process, its window
// found by class and title, checked, used and closed; its console lines, their
// order and its exit code checked afterwards.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "program_run.h"
#include "shell/system_error.h"
#include "shell/wide.h"
#include "start_address.h"
#include "support/child_process.h"
#include "support/files.h"
#include "support/local_profile.h"
#include "support/system_text.h"
#include "support/wait.h"
#include "webview2_standin_control.h"

namespace korvex::test {
namespace {

TEST(EndToEnd, TypicalRunShowsThePageAndEndsWithZeroWhenClosed) {
  const Scratch scratch(L"typical");
  ChildOptions options = typical_run(scratch);
  bool shown = false;
  bool filled = false;
  std::wstring title;
  SIZE size{};
  options.while_running = [&](const PROCESS_INFORMATION& process) {
    const HWND window = wait_for_main_window(process.dwProcessId);
    if (!window) return;
    shown = true;
    wchar_t text[64] = {};
    GetWindowTextW(window, text, 64);
    title = text;
    size = client_size(window);
    filled = page_fills_window(window);
    close(window, Close::Message);
  };
  const ChildResult result = run_child(options);
  EXPECT_TRUE(shown);
  EXPECT_EQ(title, L"Korvex");
  EXPECT_EQ(size.cx, 1200);
  EXPECT_EQ(size.cy, 800);
  EXPECT_TRUE(filled);
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, 0u);
  // One shared file: the order of the lines across both streams, and nothing after the close.
  EXPECT_EQ(result.out, startup_lines(scratch));
}

TEST(EndToEnd, EveryWayOfClosingEndsWithZeroAndNoFurtherLine) {
  for (Close how : {Close::SystemMenu, Close::Quit}) {
    const Scratch scratch(L"close");
    ChildOptions options = typical_run(scratch);
    bool shown = false;
    // Once the page is up: a quit message any earlier cancels the web view's creation.
    options.while_running = close_once_the_page_fills(shown, how);
    const ChildResult result = run_child(options);
    EXPECT_TRUE(shown);
    EXPECT_EQ(result.exit_code, 0u) << static_cast<int>(how);
    EXPECT_EQ(result.out, startup_lines(scratch)) << static_cast<int>(how);
  }
}

TEST(EndToEnd, WithoutStandardHandlesItRunsTheSame) {
  const Scratch scratch(L"nohandles");
  ChildOptions options = typical_run(scratch);
  options.handles = ChildOptions::Handles::None;
  bool filled = false;
  options.while_running = [&](const PROCESS_INFORMATION& process) {
    const HWND window = wait_for_main_window(process.dwProcessId);
    if (!window) return;
    filled = page_fills_window(window);
    close(window, Close::Message);
  };
  const ChildResult result = run_child(options);
  EXPECT_TRUE(filled);
  EXPECT_EQ(result.exit_code, 0u);
  // The steps ran all the same: the loader library was staged.
  EXPECT_NE(GetFileAttributesW((scratch.dir + L"korvexapp_webview2\\WebView2Loader.dll").c_str()),
            INVALID_FILE_ATTRIBUTES);
}

TEST(EndToEnd, WindowKeepsRunningThroughMinimiseRestoreResizeAndMove) {
  const Scratch scratch(L"resize");
  ChildOptions options = typical_run(scratch);
  SIZE resized{};
  SIZE expected{};
  bool filled_after_resize = false;
  options.while_running = [&](const PROCESS_INFORMATION& process) {
    const HWND window = wait_for_main_window(process.dwProcessId);
    if (!window) return;
    // The frame's share of the window, from the window as it opened: 1200 by 800 inside.
    RECT outer{};
    GetWindowRect(window, &outer);
    const SIZE frame = {outer.right - outer.left - client_size(window).cx,
                        outer.bottom - outer.top - client_size(window).cy};
    expected = {900 - frame.cx, 640 - frame.cy};
    ShowWindow(window, SW_MINIMIZE);
    ShowWindow(window, SW_RESTORE);
    SetWindowPos(window, nullptr, 40, 30, 900, 640, SWP_NOZORDER | SWP_NOACTIVATE);
    SetWindowPos(window, nullptr, 120, 90, 0, 0, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOSIZE);
    filled_after_resize = page_fills_window(window);
    resized = client_size(window);
    close(window, Close::Message);
  };
  const ChildResult result = run_child(options);
  EXPECT_EQ(resized.cx, expected.cx);
  EXPECT_EQ(resized.cy, expected.cy);
  EXPECT_TRUE(filled_after_resize);
  EXPECT_EQ(result.exit_code, 0u);
  EXPECT_EQ(result.out, startup_lines(scratch));
}

TEST(EndToEnd, FailedPreparationStepsAreReportedInOrderAndStartUpGoesOn) {
  const Scratch scratch(L"prepfail");
  const LocalProfileAside aside;
  write_file(aside.path(), "in the way");
  ChildOptions options = typical_run(scratch);
  options.handles = ChildOptions::Handles::Separate;
  set_env(options, L"WEBVIEW2_DLL_PATH", std::nullopt);
  set_env(options, L"WEBVIEW2_DLL_ARCH", std::nullopt);
  bool shown = false;
  options.while_running = close_once_the_page_fills(shown);
  const ChildResult result = run_child(options);
  EXPECT_TRUE(shown);
  EXPECT_EQ(result.exit_code, 0u);
  EXPECT_EQ(result.err,
            "Failed to load WebView2 DLL: environment variable not found\n"
            "Failed to setup WebView2 user data folder: " +
                korvex::system_error(ERROR_ALREADY_EXISTS).display() + "\n");
  EXPECT_EQ(result.out, "Icon loaded successfully: 256x256\nWindow and taskbar icons set successfully\n");
}

TEST(EndToEnd, WithoutAnIconTheWindowOpensWithoutIcon) {
  struct Case {
    const wchar_t* name;
    const char* icon_file;  // written as assets\app.ico below the working directory; none when null
    const char* line;
  };
  const Case cases[] = {
      {L"noicon", nullptr, "Failed to open icon file: assets/app.ico\n"},
      {L"notanicon", "GIF89a: a picture, but not an icon", "Failed to decode image\n"},
  };
  for (const Case& c : cases) {
    const Scratch scratch(c.name);
    if (c.icon_file) {
      CreateDirectoryW((scratch.dir + L"assets").c_str(), nullptr);
      write_file(scratch.dir + L"assets\\app.ico", c.icon_file);
    }
    ChildOptions options = typical_run(scratch);
    options.working_directory = scratch.dir;
    // The window's icons themselves are the screen tests' (WM_GETICON from
    // another process answers 0 under Wine, icon or not).
    bool shown = false;
    options.while_running = [&](const PROCESS_INFORMATION& process) {
      const HWND window = wait_for_main_window(process.dwProcessId);
      if (!window) return;
      shown = true;
      close(window, Close::Message);
    };
    const ChildResult result = run_child(options);
    EXPECT_TRUE(shown) << c.line;
    EXPECT_EQ(result.exit_code, 0u) << c.line;
    // The icon step's line in place of the two success lines, and start-up went on.
    std::string expected = startup_lines(scratch);
    expected.resize(expected.rfind("Icon loaded successfully: "));
    EXPECT_EQ(result.out, expected + c.line + "No window icon set\n");
  }
}

TEST(EndToEnd, AWebViewFailureGivesTheErrorLineAndExitCodeOne) {
  const Scratch scratch(L"webviewfail");
  ChildOptions options = typical_run(scratch);
  options.handles = ChildOptions::Handles::Separate;
  set_env(options, L"KORVEX_WEBVIEW2_STANDIN_FAIL", L"controller-completed=0x80070002");
  const ChildResult result = run_child(options);
  EXPECT_EQ(result.exit_code, 1u);
  EXPECT_EQ(result.err, "Error: WebView2Error(WindowsError(Error { code: HRESULT(0x80070002), message: " +
                            debug_form(korvex::system_error(0x80070002).message) + " }))\n");
  EXPECT_EQ(result.out, startup_lines(scratch));
}

// korvexapp.exe as it is installed: in a folder of its own with assets\app.ico
// and, unless `loader` is null, that WebView2Loader.dll beside it.
std::wstring install_copy(const Scratch& scratch, const wchar_t* loader) {
  const std::wstring dir = scratch.dir + L"install\\";
  CreateDirectoryW(dir.c_str(), nullptr);
  CreateDirectoryW((dir + L"assets").c_str(), nullptr);
  EXPECT_TRUE(CopyFileW(app_exe, (dir + L"korvexapp.exe").c_str(), FALSE));
  EXPECT_TRUE(CopyFileW((std::wstring(source_dir) + L"\\assets\\app.ico").c_str(),
                        (dir + L"assets\\app.ico").c_str(), FALSE));
  if (loader != nullptr) {
    EXPECT_TRUE(CopyFileW(loader, (dir + L"WebView2Loader.dll").c_str(), FALSE));
  }
  return dir;
}

ChildOptions installed_run(const Scratch& scratch, const std::wstring& dir) {
  ChildOptions options = typical_run(scratch);
  options.program = dir + L"korvexapp.exe";
  options.working_directory = dir;
  options.handles = ChildOptions::Handles::Separate;
  return options;
}

// A web page can drop files into Downloads, where a user unzips the program:
// a DLL there named as one of Windows' that is not a known DLL (the program
// once imported comctl32 and dwmapi) is never loaded in place of the real one.
TEST(EndToEnd, SystemDllsPlantedBesideTheProgramAreNeverLoaded) {
  const Scratch scratch(L"planted");
  const std::wstring loader =
      std::wstring(app_exe).substr(0, std::wstring(app_exe).rfind(L'\\') + 1) + L"WebView2Loader.dll";
  const std::wstring dir = install_copy(scratch, loader.c_str());
  const wchar_t* const planted[] = {L"comctl32.dll", L"dwmapi.dll"};
  for (const wchar_t* name : planted) {
    ASSERT_TRUE(CopyFileW((std::wstring(KORVEX_TEST_PLANTED_DIR) + L"\\" + name).c_str(),
                          (dir + name).c_str(), FALSE))
        << utf8(name);
  }
  ChildOptions options = installed_run(scratch, dir);
  bool filled = false;
  options.while_running = close_once_the_page_fills(filled);
  const ChildResult result = run_child(options);
  EXPECT_TRUE(filled) << "the page did not come";
  EXPECT_EQ(result.exit_code, 0u);
  for (const wchar_t* name : planted) {
    EXPECT_EQ(GetFileAttributesW((dir + name + L".loaded").c_str()), INVALID_FILE_ATTRIBUTES)
        << utf8(name) << " beside the program was loaded";
  }
}

// A system library that is not the loader: it loads, but lacks the loader's entry point.
std::wstring system_library_path() {
  wchar_t folder[MAX_PATH] = {};
  GetSystemDirectoryW(folder, MAX_PATH);
  return std::wstring(folder) + L"\\version.dll";
}

// The window may come and go before another process sees it, so what the
// program wrote and its exit code are what is checked.
TEST(EndToEnd, WithoutTheLoaderBesideTheProgramTheCodeSaysWhatIsWrong) {
  const struct {
    const wchar_t* name;
    const char* not_a_library;  // written as WebView2Loader.dll, if not null
    bool system_library;        // a system DLL copied in as WebView2Loader.dll
    std::uint32_t code;
  } cases[] = {
      {L"noloader", nullptr, false, 0x8007007E},            // the module is not there
      {L"textloader", "not a library", false, 0x800700C1},  // not a valid program
      {L"wrongloader", nullptr, true, 0x8007007F},          // no such entry point
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(utf8(c.name));
    const Scratch scratch(c.name);
    std::wstring loader;
    if (c.not_a_library) {
      loader = scratch.dir + L"not-a-library.dll";
      write_file(loader, c.not_a_library);
    } else if (c.system_library) {
      loader = system_library_path();
    }
    const ChildResult result =
        run_child(installed_run(scratch, install_copy(scratch, loader.empty() ? nullptr : loader.c_str())));
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_code, 1u);
    EXPECT_EQ(result.err, "Error: " + system_failure_text(c.code) + "\n");
    EXPECT_EQ(result.out, startup_lines(scratch));
  }
}

// A quit message during creation asked the program to end: without standard
// error too, nothing is shown for it, and the code is still a failure's.
TEST(EndToEnd, WithoutStandardErrorAQuitDuringCreationEndsWithOneAndNoBox) {
  const Scratch scratch(L"quitnobox");
  ChildOptions options = typical_run(scratch);
  set_env(options, L"KORVEX_WEBVIEW2_STANDIN_FAIL", L"quit-during=environment");
  options.handles = ChildOptions::Handles::None;
  bool box = false;
  bool ended = false;
  options.while_running = [&](const PROCESS_INFORMATION& process) {
    ended = wait_until([&] {
      box = box || find_window(process.dwProcessId, L"#32770", L"Korvex") != nullptr;
      return WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0;
    });
    if (const HWND dialog = find_window(process.dwProcessId, L"#32770", L"Korvex")) {
      PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    }
  };
  const ChildResult result = run_child(options);
  EXPECT_TRUE(ended);
  EXPECT_FALSE(box);
  EXPECT_EQ(result.exit_code, 1u);
  // The preparation steps ran all the same.
  EXPECT_NE(GetFileAttributesW((scratch.dir + L"korvexapp_webview2\\WebView2Loader.dll").c_str()),
            INVALID_FILE_ATTRIBUTES);
}

// The program's box once it is up, answered with `button`; `main` is the main
// window it should belong to, `had_button` whether it offered that button.
struct AnsweredBox {
  Box box;
  HWND main = nullptr;
  bool had_button = false;
};
AnsweredBox answer_box(DWORD process, int button) {
  AnsweredBox answered{wait_for_box(process)};
  if (!answered.box.window) return answered;
  // The main window the box is over, as the box's owner is checked against it.
  answered.main = wait_for_main_window(process);
  answered.had_button = GetDlgItem(answered.box.window, button) != nullptr;
  press(answered.box, button);
  return answered;
}

// The details of a failed call as a person reads them out: the code and the
// system's own message (these codes' messages have no inserts to leave out).
std::wstring system_failure_details(std::uint32_t code) {
  const std::string message = system_text(code);  // empty where the system has none
  return L"Details: Error 0x" + to_wide(hex_digits(code, 8, true)) +
         (message.empty() ? L"" : L": " + to_wide(message)) + log_box_line();
}

const std::wstring download_question =
    L"Korvex needs the Microsoft Edge WebView2 Runtime, which is not installed. Korvex will close.\n\n"
    L"Install the runtime from Microsoft, then start Korvex again. Open the download page in your browser "
    L"now?\n\n";

// Started from the desktop there is no standard error: the failure comes in a
// message box over the main window, and the program ends once it is closed.
TEST(EndToEnd, WithoutStandardErrorAWebViewFailureIsShownInAMessageBox) {
  const Scratch empty(L"noruntimehere");  // a runtime folder without the runtime in it
  const struct {
    const wchar_t* name;
    const wchar_t* fault;           // for the stand-in runtime
    const wchar_t* browser_folder;  // WEBVIEW2_BROWSER_EXECUTABLE_FOLDER; with no fault either: no loader
    std::wstring text;
    int button;  // the one pressed, which the box must have
  } cases[] = {
      // No: nothing is opened (Yes, which asks the shell to open the page, is tried where
      // the shell's https handler is the test's own, in InstalledRuntime).
      {L"dialogruntime", L"environment-completed=0x80070002", nullptr,
       download_question + system_failure_details(0x80070002), IDNO},
      // Microsoft's loader passes over an empty folder variable, and so does the box.
      {L"dialogemptyfolder", L"environment-completed=0x80070002", L"",
       download_question + system_failure_details(0x80070002), IDNO},
      {L"dialogloader", nullptr, nullptr,
       L"A file that Korvex needs, WebView2Loader.dll, is missing or damaged. Korvex will close.\n\n"
       L"Reinstall Korvex, then start it again.\n\n" +
           system_failure_details(0x8007007E),
       IDOK},
      // Microsoft's loader looks in the named folder only: installing a runtime would not help.
      {L"dialogfolder", nullptr, empty.dir.c_str(),
       L"Korvex could not find the Microsoft Edge WebView2 Runtime in the folder that the "
       L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER environment variable names: " +
           empty.dir +
           L". Korvex will close.\n\nPut the runtime in that folder, or remove the variable so that Korvex "
           L"uses the installed runtime, then start Korvex again.\n\n" +
           system_failure_details(0x80070002),
       IDOK},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(utf8(c.name));
    const Scratch scratch(c.name);
    ChildOptions options = typical_run(scratch);
    if (c.fault == nullptr && c.browser_folder == nullptr) {
      options = installed_run(scratch, install_copy(scratch, nullptr));
    }
    if (c.fault != nullptr) set_env(options, L"KORVEX_WEBVIEW2_STANDIN_FAIL", c.fault);
    if (c.browser_folder != nullptr)
      set_env(options, L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", c.browser_folder);
    options.handles = ChildOptions::Handles::None;
    AnsweredBox answered;
    options.while_running = [&](const PROCESS_INFORMATION& process) {
      answered = answer_box(process.dwProcessId, c.button);
    };
    const ChildResult result = run_child(options);
    EXPECT_NE(answered.main, nullptr);
    EXPECT_EQ(answered.box.owner, answered.main);
    EXPECT_EQ(answered.box.text, c.text);
    EXPECT_TRUE(answered.had_button);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_code, 1u);
  }
}

// The code of a start-up failure is decided before its box is up: whatever
// ends the program while the box is up ends it with 1, as the box's button does.
TEST(EndToEnd, AStartUpFailureBoxEndsWithOneHoweverTheProgramEnds) {
  const Scratch empty(L"noruntimeforend");
  enum class End { ClosePosted, CloseSent, Quit, SessionEnd };
  constexpr wchar_t no_runtime[] = L"environment-completed=0x80070002";
  constexpr wchar_t cannot_start[] = L"controller-completed=0x80004005";
  const struct {
    const wchar_t* fault;  // none: the runtime folder named by the variable is empty
    End end;
    const wchar_t* box_starts;
  } cases[] = {
      {no_runtime, End::ClosePosted, L"Korvex needs"},
      {no_runtime, End::CloseSent, L"Korvex needs"},
      {no_runtime, End::Quit, L"Korvex needs"},
      {no_runtime, End::SessionEnd, L"Korvex needs"},
      {nullptr, End::ClosePosted, L"Korvex could not find"},
      {nullptr, End::SessionEnd, L"Korvex could not find"},
      {cannot_start, End::Quit, L"Korvex could not start its browser"},
      {cannot_start, End::CloseSent, L"Korvex could not start its browser"},
  };
  TracedRuns runs;
  std::vector<Box> boxes(std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    ChildOptions& options = runs.add(L"startboxend");
    options.handles = ChildOptions::Handles::None;
    if (cases[i].fault != nullptr) {
      set_env(options, L"KORVEX_WEBVIEW2_STANDIN_FAIL", cases[i].fault);
    } else {
      set_env(options, L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", empty.dir);
    }
    options.while_running = [&, i](const PROCESS_INFORMATION& process) {
      boxes[i] = wait_for_box(process.dwProcessId);
      const HWND main = boxes[i].owner;
      if (!boxes[i].window || main == nullptr) return;
      DWORD_PTR answer = 0;
      switch (cases[i].end) {
        case End::ClosePosted: close(main, Close::Message); break;
        case End::CloseSent:
          SendMessageTimeoutW(main, WM_CLOSE, 0, 0, SMTO_NORMAL, wait_limit_ms, &answer);
          break;
        case End::Quit: close(main, Close::Quit); break;
        case End::SessionEnd:
          SendMessageTimeoutW(main, WM_QUERYENDSESSION, 0, 0, SMTO_NORMAL, wait_limit_ms, &answer);
          SendMessageTimeoutW(main, WM_ENDSESSION, TRUE, 0, SMTO_NORMAL, wait_limit_ms, &answer);
          break;
      }
    };
  }
  const std::vector<ChildResult> results = run_children(runs.options);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(testing::Message() << (cases[i].fault ? utf8(cases[i].fault) : "empty runtime folder")
                                    << ", end " << static_cast<int>(cases[i].end));
    EXPECT_TRUE(boxes[i].text.starts_with(cases[i].box_starts)) << utf8(boxes[i].text);
    EXPECT_FALSE(results[i].timed_out);
    EXPECT_EQ(results[i].exit_code, 1u);
  }
}

TEST(EndToEnd, FailedBrowserProcessesAreRecoveredAndClosingStillEndsWithZero) {
  const Scratch scratch(L"recover");
  ChildOptions options = typical_run(scratch);
  std::vector<bool> recovered;
  bool reloaded = false;
  std::wstring address;
  options.while_running = [&](const PROCESS_INFORMATION& process) {
    const HWND window = wait_for_main_window(process.dwProcessId);
    if (!window || !page_fills_window(window)) return;
    // A renderer that exits, the browser process, then one the runtime looks after itself.
    for (const int kind : {1, 0, 6}) {
      recovered.push_back(fail_browser_process(window, kind) == S_OK && page_fills_window(window));
      // The crashed page stays blank until it is reloaded; the window filled all along.
      if (kind == 1) reloaded = page_shows(window, start_address);
    }
    address = page_address(window);
    close(window, Close::Message);
  };
  const ChildResult result = run_child(options);
  EXPECT_EQ(recovered, (std::vector{true, true, true}));
  EXPECT_TRUE(reloaded);
  EXPECT_EQ(address, start_address);
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, 0u);
  EXPECT_EQ(result.out, startup_lines(scratch) + "Browser render process exited; reloading\n" + recreating);
}

TEST(EndToEnd, TheFourthBrowserProcessExitWithinAMinuteEndsTheProgramWithExitCodeOne) {
  const Scratch scratch(L"fourth");
  ChildOptions options = typical_run(scratch);
  options.handles = ChildOptions::Handles::Separate;
  int recovered = 0;
  bool ended = false;
  options.while_running = [&](const PROCESS_INFORMATION& process) {
    const HWND window = wait_for_main_window(process.dwProcessId);
    if (!window || !page_fills_window(window)) return;
    for (int i = 0; i < 3; ++i) {
      // A recovery that does not come fails the test here, rather than a failure sent to no window.
      if (fail_browser_process(window, 0) != S_OK || !page_fills_window(window)) return;
      ++recovered;
    }
    fail_browser_process(window, 0);
    ended = WaitForSingleObject(process.hProcess, wait_limit_ms) == WAIT_OBJECT_0;
  };
  const ChildResult result = run_child(options);
  EXPECT_EQ(recovered, 3);
  EXPECT_TRUE(ended);
  EXPECT_EQ(result.exit_code, 1u);
  EXPECT_EQ(result.err, "Error: WebView2Error(BrowserProcessFailed(BrowserProcessExited))\n");
  EXPECT_EQ(result.out, startup_lines(scratch) + recreating + recreating + recreating);
}

TEST(EndToEnd, ARecreationThatFailsEndsWithItsErrorAndAQuitDuringItEndsWithZero) {
  const struct {
    const wchar_t* faults;  // met by the recreation only
    DWORD exit_code;
    std::string err;
  } cases[] = {
      // The window was running: the quit message goes to the event loop, not to a cancelled creation.
      {L"recreated:quit-during=environment", 0, ""},
      {L"recreated:quit-during=script", 0, ""},
      {L"recreated:controller-completed=0x80070002", 1,
       "Error: WebView2Error(WindowsError(Error { code: HRESULT(0x80070002), message: " +
           debug_form(korvex::system_error(0x80070002).message) + " }))\n"},
  };
  std::vector<std::unique_ptr<Scratch>> scratches;
  std::vector<ChildOptions> runs;
  for (const auto& c : cases) {
    scratches.push_back(std::make_unique<Scratch>(L"recreation"));
    ChildOptions options = typical_run(*scratches.back());
    options.handles = ChildOptions::Handles::Separate;
    set_env(options, L"KORVEX_WEBVIEW2_STANDIN_FAIL", c.faults);
    options.while_running = [](const PROCESS_INFORMATION& process) {
      const HWND window = wait_for_main_window(process.dwProcessId);
      if (window && page_fills_window(window)) fail_browser_process(window, 0);
    };
    runs.push_back(std::move(options));
  }
  const std::vector<ChildResult> results = run_children(runs);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(utf8(cases[i].faults));
    const ChildResult& result = results[i];
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_code, cases[i].exit_code);
    EXPECT_EQ(result.err, cases[i].err);
    EXPECT_EQ(result.out, startup_lines(*scratches[i]) + recreating);
  }
}

// --- A hung page, a close that is never held up, a loss that stays a failure ---

TEST(EndToEnd, AHungPageAsksTheUserOnceAndReloadsItOnlyWhenTheUserSaysSo) {
  const struct {
    int answer;
    std::string lines;
    std::size_t reloads;
  } cases[] = {
      {IDNO, unresponsive, 0},
      {IDYES, std::string(unresponsive) + "Reloading the unresponsive page\n", 1},
      // The user closes the window instead: the question goes, and the program ends.
      {0, unresponsive, 0},
  };
  TracedRuns runs;
  std::vector<Box> boxes(std::size(cases));
  std::vector<HWND> mains(std::size(cases));
  std::vector<int> later_boxes(std::size(cases), -1);
  std::vector<std::size_t> reports_after_reload(std::size(cases), 0);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    ChildOptions& options = runs.add(L"hung");
    // Reports a few hundred milliseconds apart, as the runtime's come every few seconds.
    set_env(options, L"KORVEX_WEBVIEW2_STANDIN_UNRESPONSIVE_MS", L"200");
    options.while_running = [&, i](const PROCESS_INFORMATION& process) {
      const Trace& trace = *runs.traces[i];
      const HWND window = wait_for_main_window(process.dwProcessId);
      if (!window || !page_fills_window(window)) return;
      mains[i] = window;
      fail_browser_process(window, 2);
      boxes[i] = wait_for_box(process.dwProcessId);
      // Answered after more reports came while the question was up.
      if (!boxes[i].window || !trace.wait_for(hung_report, 3)) return;
      const std::size_t before = trace.count(hung_report);
      if (cases[i].answer == 0) {
        close(window, Close::Message);
        later_boxes[i] = WaitForSingleObject(process.hProcess, wait_limit_ms) == WAIT_OBJECT_0 ? 0 : 1;
        return;
      }
      press(boxes[i], cases[i].answer);
      if (cases[i].answer == IDNO) {
        // The page stays hung and the runtime goes on reporting: nothing more is asked.
        if (!trace.wait_for(hung_report, before + 3)) return;
        later_boxes[i] = find_window(process.dwProcessId, L"#32770", L"Korvex") != nullptr;
        webview2_standin::simulate_page_action(browser_window(window),
                                               webview2_standin::PageAction::PageResponds);
      } else {
        // The reload ends the episode: the report due next goes to no one,
        // and with the stand-in's reports over nothing more can come.
        if (!trace.wait_for(reload_call)) return;
        if (!wait_until(
                [&] { return trace.count(reports_stop) > 0 || trace.count(hung_report, reload_call) > 0; }))
          return;
        reports_after_reload[i] = trace.count(hung_report, reload_call);
        later_boxes[i] = find_window(process.dwProcessId, L"#32770", L"Korvex") != nullptr;
      }
      close(window, Close::Message);
    };
  }
  const std::vector<ChildResult> results = run_children(runs.options);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].answer == IDNO ? "No" : cases[i].answer == IDYES ? "Yes" : "closed");
    const ChildResult& result = results[i];
    EXPECT_NE(boxes[i].window, nullptr);
    EXPECT_EQ(boxes[i].owner, mains[i]);
    EXPECT_EQ(boxes[i].text,
              L"The page is not responding.\n\nReload it? Changes not yet saved in the page will be lost.");
    EXPECT_EQ(later_boxes[i], 0);
    EXPECT_EQ(runs.traces[i]->count(reload_call), cases[i].reloads);
    EXPECT_EQ(reports_after_reload[i], 0u);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_code, 0u);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, startup_lines(*runs.scratches[i]) + cases[i].lines);
  }
}

TEST(EndToEnd, ACloseWhileTheBrowserIsHeldBackEndsTheProgramAtOnceWithZero) {
  const struct {
    const wchar_t* delay;
    const char* close_after;  // the close comes once the trace has this line
    std::size_t close_after_times;
    bool recreation;  // the browser process exits first
    bool sent;        // WM_CLOSE sent from this process, handled inside the program's wait, not posted
  } cases[] = {
      {L"environment:60000", environment_call, 1, false, false},
      {L"controller:60000", "ICoreWebView2Environment10.CreateCoreWebView2ControllerWithOptions(", 1, false,
       false},
      {L"recreated:environment:60000", environment_call, 2, true, false},
      {L"environment:60000", environment_call, 1, false, true},
      {L"recreated:environment:60000", environment_call, 2, true, true},
  };
  TracedRuns runs;
  std::vector<int> ended(std::size(cases), -1);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    ChildOptions& options = runs.add(L"heldback");
    set_env(options, L"KORVEX_WEBVIEW2_STANDIN_DELAY", cases[i].delay);
    options.while_running = [&, i](const PROCESS_INFORMATION& process) {
      const HWND window = wait_for_main_window(process.dwProcessId);
      if (!window) return;
      if (cases[i].recreation) {
        if (!page_fills_window(window)) return;
        fail_browser_process(window, 0);
      }
      if (!runs.traces[i]->wait_for(cases[i].close_after, cases[i].close_after_times)) return;
      if (cases[i].sent) {
        DWORD_PTR answer = 0;
        SendMessageTimeoutW(window, WM_CLOSE, 0, 0, SMTO_NORMAL, 10000, &answer);
      } else {
        close(window, Close::Message);
      }
      // Well before the held-back completion.
      ended[i] = WaitForSingleObject(process.hProcess, wait_limit_ms) == WAIT_OBJECT_0;
    };
  }
  const std::vector<ChildResult> results = run_children(runs.options);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(utf8(cases[i].delay) + (cases[i].sent ? ", sent" : ", posted"));
    const ChildResult& result = results[i];
    EXPECT_EQ(ended[i], 1);
    EXPECT_EQ(result.exit_code, 0u);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, startup_lines(*runs.scratches[i]) + (cases[i].recreation ? recreating : ""));
    // The held-back completion never came: nothing waited for it.
    const std::size_t completed = runs.traces[i]->count(environment_completed);
    EXPECT_EQ(completed, cases[i].delay[0] == L'c' || cases[i].recreation ? 1u : 0u);
  }
}

TEST(EndToEnd, AControlLostForGoodEndsWithOneEvenWhenTheWindowIsClosedWhileTheBoxIsUp) {
  const Scratch scratch(L"lostbox");
  ChildOptions options = typical_run(scratch);
  options.handles = ChildOptions::Handles::None;
  Box box;
  HWND main = nullptr;
  options.while_running = [&](const PROCESS_INFORMATION& process) {
    main = wait_for_main_window(process.dwProcessId);
    if (!main || !page_fills_window(main)) return;
    for (int i = 0; i < 3; ++i) {
      if (fail_browser_process(main, 0) != S_OK || !page_fills_window(main)) return;
    }
    fail_browser_process(main, 0);
    box = wait_for_box(process.dwProcessId);
    if (!box.window) return;
    // Both posted to the program's thread: the close is handled inside the box's loop, before the OK.
    close(main, Close::Message);
    press(box, IDOK);
  };
  const ChildResult result = run_child(options);
  EXPECT_EQ(box.owner, main);
  EXPECT_EQ(box.text, loss_box_text + log_box_line());
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, 1u);
}

TEST(EndToEnd, AReloadThatFailsAndABrowserExitDuringCreationMakeTheControlAgain) {
  const struct {
    const wchar_t* faults;
    int fail_kind;  // the process that fails once the page is up, -1 for none
    DWORD exit_code;
    std::string lines;
    std::string err;
    std::size_t environments;
  } cases[] = {
      {L"reload=0x80004005", 1, 0, "Browser render process exited; reloading\n", "", 2},
      // The browser exits while the first creation adds the page's script: it starts over once.
      {L"first:exit-during=script", -1, 0, recreating, "", 2},
      // ... and a second exit there is the creation's failure.
      {L"exit-during=script", -1, 1, recreating,
       "Error: WebView2Error(BrowserProcessFailed(BrowserProcessExited))\n", 2},
  };
  TracedRuns runs;
  std::vector<int> shown(std::size(cases), -1);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    ChildOptions& options = runs.add(L"makeagain");
    set_env(options, L"KORVEX_WEBVIEW2_STANDIN_FAIL", cases[i].faults);
    options.while_running = [&, i](const PROCESS_INFORMATION& process) {
      const HWND window = wait_for_main_window(process.dwProcessId);
      if (!window) return;
      if (cases[i].exit_code != 0) return;  // the program ends by itself
      shown[i] = page_fills_window(window);
      if (cases[i].fail_kind >= 0) {
        const HWND before = browser_window(window);
        fail_browser_process(window, cases[i].fail_kind);
        // A new browser window, with the page in it.
        shown[i] = browser_window_replaced(window, before) && page_fills_window(window) &&
                   page_address(window) == start_address;
      }
      close(window, Close::Message);
    };
  }
  const std::vector<ChildResult> results = run_children(runs.options);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(utf8(cases[i].faults));
    const ChildResult& result = results[i];
    if (cases[i].exit_code == 0) {
      EXPECT_EQ(shown[i], 1);
    }
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_code, cases[i].exit_code);
    EXPECT_EQ(result.err, cases[i].err);
    EXPECT_EQ(result.out, startup_lines(*runs.scratches[i]) + cases[i].lines);
    EXPECT_EQ(runs.traces[i]->count(environment_call), cases[i].environments);
  }
}

// --- The profile in the local application data folder ---

TEST(EndToEnd, TheProfileIsMadeInLocalAppDataAndAnOldOneMovesThereOrIsUsedWhereItIs) {
  enum class Old { None, Movable, Held };
  for (const Old old : {Old::None, Old::Movable, Old::Held}) {
    SCOPED_TRACE(static_cast<int>(old));
    const LocalProfileAside aside;
    const Scratch scratch(L"profile");
    const std::wstring old_folder = scratch.dir + L"korvexapp_webview2_data";
    HANDLE held = INVALID_HANDLE_VALUE;
    if (old != Old::None) {
      CreateDirectoryW(old_folder.c_str(), nullptr);
      write_file(old_folder + L"\\Cookies", "signed in");
    }
    if (old == Old::Held) {
      // Another instance's browser holds it (the folder itself: Wine lets a folder with open files move).
      held = CreateFileW(old_folder.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
      ASSERT_NE(held, INVALID_HANDLE_VALUE);
    }
    ChildOptions options = typical_run(scratch);
    bool filled = false;
    options.while_running = close_once_the_page_fills(filled);
    const ChildResult result = run_child(options);
    if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
    EXPECT_TRUE(filled);
    EXPECT_EQ(result.exit_code, 0u);
    std::string expected = startup_lines(scratch);
    if (old == Old::Held) {
      const std::string line = "WebView2 user data folder set to: " + utf8(aside.path()) + "\n";
      expected.replace(expected.find(line), line.size(),
                       "Could not move the WebView2 user data folder to " + utf8(aside.path()) + ": " +
                           korvex::system_error(ERROR_SHARING_VIOLATION).display() + "; using " +
                           utf8(old_folder) + " for this run\n" +
                           "WebView2 user data folder set to: " + utf8(old_folder) + "\n");
    }
    EXPECT_EQ(result.out, expected);
    // Never deleted: the sign-in is in the one folder the browser used.
    const std::wstring used = old == Old::Held ? old_folder : aside.path();
    EXPECT_NE(GetFileAttributesW(used.c_str()), INVALID_FILE_ATTRIBUTES);
    if (old != Old::None) {
      EXPECT_EQ(read_file(used + L"\\Cookies"), "signed in");
    }
    if (old == Old::Movable) {
      EXPECT_EQ(GetFileAttributesW(old_folder.c_str()), INVALID_FILE_ATTRIBUTES);
    }
    if (old == Old::Held) {
      EXPECT_EQ(GetFileAttributesW(aside.path().c_str()), INVALID_FILE_ATTRIBUTES);
    }
  }
}

TEST(EndToEnd, TwoInstancesStartedTogetherWithOnlyTheOldProfileBothUseTheMovedOne) {
  const LocalProfileAside aside;
  const Scratch scratch(L"twoinstances");
  const std::wstring old_folder = scratch.dir + L"korvexapp_webview2_data";
  ASSERT_TRUE(CreateDirectoryW(old_folder.c_str(), nullptr));
  write_file(old_folder + L"\\Cookies", "signed in");
  // One temporary directory, so both find the same old profile.
  std::vector<ChildOptions> runs(2, typical_run(scratch));
  std::vector<int> filled(runs.size(), -1);
  for (std::size_t i = 0; i < runs.size(); ++i) {
    runs[i].while_running = [&filled, i](const PROCESS_INFORMATION& process) {
      const HWND window = wait_for_main_window(process.dwProcessId);
      filled[i] = window != nullptr && page_fills_window(window);
      if (window) close(window, Close::Message);
    };
  }
  const std::vector<ChildResult> results = run_children(runs);
  const std::string used = "WebView2 user data folder set to: " + utf8(aside.path()) + "\n";
  for (std::size_t i = 0; i < results.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(filled[i], 1);
    EXPECT_EQ(results[i].exit_code, 0u);
    // Which one moves it is the system's choice; the other found it moved, before or in its own move.
    EXPECT_NE(results[i].out.find(used), std::string::npos) << results[i].out;
    EXPECT_EQ(results[i].out.find("Could not move"), std::string::npos) << results[i].out;
  }
  EXPECT_EQ(read_file(aside.path() + L"\\Cookies"), "signed in");
  EXPECT_EQ(GetFileAttributesW(old_folder.c_str()), INVALID_FILE_ATTRIBUTES);
}

// The program as the zip holds it: tests/package unzips the package into a
// folder and runs this case on it, with the stand-in runtime installed.
TEST(Package, TheUnzippedProgramShowsThePageAndEndsWithZeroWhenClosed) {
  wchar_t unzipped[MAX_PATH] = {};
  const DWORD length = GetEnvironmentVariableW(L"KORVEX_TEST_PACKAGE_DIR", unzipped, MAX_PATH);
  ASSERT_TRUE(length > 0 && length < MAX_PATH) << "KORVEX_TEST_PACKAGE_DIR names no unzipped package";
  const Scratch scratch(L"package");
  ChildOptions options = typical_run(scratch);
  options.program = std::wstring(unzipped) + L"\\korvexapp.exe";
  options.working_directory = unzipped;
  bool filled = false;
  options.while_running = close_once_the_page_fills(filled);
  const ChildResult result = run_child(options);
  EXPECT_TRUE(filled);
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, 0u);
  EXPECT_EQ(result.out, startup_lines(scratch));
}

// The browser runtime as Microsoft's loader finds it on a user's machine.
// These cases install and remove the stand-in runtime in the Wine prefix they
// run in, so they get a prefix of their own (a test entry of their own).
enum class Runtime { None, Machine, User, FolderWithoutLibrary };

const std::wstring machine_runtime_folder =
    std::wstring(L"C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application\\") +
    webview2_standin::runtime_version;

std::wstring user_runtime_folder() {
  wchar_t local[MAX_PATH] = {};
  GetEnvironmentVariableW(L"LOCALAPPDATA", local, MAX_PATH);
  return std::wstring(local) + L"\\Microsoft\\EdgeWebView\\Application\\" + webview2_standin::runtime_version;
}

// The built stand-in as `version`: the build makes the default one and an
// older and a newer copy, each a version folder of its own.
std::wstring built_runtime(std::wstring_view version) {
  if (version == webview2_standin::runtime_version) return standin_runtime;
  return std::wstring(standin_runtime) + L"-" + std::wstring(version);
}

struct RuntimeInstall {
  HKEY root;
  const wchar_t* client_state;
  const wchar_t* clients;
  std::wstring application;  // the folder of the version folders
};
std::vector<RuntimeInstall> runtime_installs() {
  namespace standin = webview2_standin;
  const std::wstring machine = machine_runtime_folder.substr(0, machine_runtime_folder.rfind(L'\\'));
  const std::wstring user = user_runtime_folder().substr(0, user_runtime_folder().rfind(L'\\'));
  return {{HKEY_LOCAL_MACHINE, standin::machine_client_state_key, standin::machine_clients_key, machine},
          {HKEY_CURRENT_USER, standin::client_state_key, standin::clients_key, user}};
}

// As the runtime's updater leaves it: the version folder beside any other,
// and the values that name it.
void add_runtime_version(const RuntimeInstall& install, std::wstring_view version, bool with_library = true) {
  const std::wstring folder = install.application + L"\\" + std::wstring(version);
  std::error_code failed;
  std::filesystem::create_directories(std::filesystem::path(folder), failed);
  ASSERT_FALSE(failed) << failed.message();
  if (with_library) {
    std::filesystem::copy(std::filesystem::path(built_runtime(version)), std::filesystem::path(folder),
                          std::filesystem::copy_options::recursive, failed);
    ASSERT_FALSE(failed) << failed.message();
  }
  const auto set = [&](const wchar_t* key, const wchar_t* name, const std::wstring& value) {
    ASSERT_EQ(RegSetKeyValueW(install.root, key, name, REG_SZ, value.c_str(),
                              static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
  };
  set(install.client_state, L"EBWebView", folder);
  set(install.clients, L"pv", std::wstring(version));
}

// As an installer leaves it: the version folder, the value the loader reads and
// the one installers check; `Runtime::None` removes every install.
void install_runtime(Runtime runtime, std::wstring_view version = webview2_standin::runtime_version) {
  const std::vector<RuntimeInstall> installs = runtime_installs();
  for (const auto& install : installs) {
    RegDeleteKeyValueW(install.root, install.client_state, L"EBWebView");
    RegDeleteKeyValueW(install.root, install.clients, L"pv");
    remove_tree(install.application);
  }
  if (runtime == Runtime::None) return;
  add_runtime_version(installs[runtime == Runtime::User ? 1 : 0], version,
                      runtime != Runtime::FolderWithoutLibrary);
}

// The cases that install and remove runtimes run only where ctest gives them a prefix of their own.
bool in_own_runtime_prefix() {
  return GetEnvironmentVariableW(L"KORVEX_TEST_OWN_RUNTIME_PREFIX", nullptr, 0) != 0;
}

// The folder of the "WebView2 user data folder set to:" line.
std::string published_profile(const std::string& out) {
  constexpr std::string_view prefix = "WebView2 user data folder set to: ";
  const std::size_t at = out.find(prefix);
  if (at == std::string::npos) return {};
  const std::size_t start = at + prefix.size();
  return out.substr(start, out.find('\n', start) - start);
}

// The runtime's entry point as the stand-in recorded it, or nothing.
std::string runtime_entry_call(const std::wstring& trace_file) {
  const std::string trace = read_file(trace_file).value_or("");
  const std::size_t at = trace.find("CreateWebViewEnvironmentWithOptionsInternal(");
  return at == std::string::npos ? std::string() : trace.substr(at, trace.find('\n', at) - at);
}

std::string runtime_not_found() {
  return "Error: WebView2Error(WindowsError(Error { code: HRESULT(0x80070002), message: \"File not found.\" "
         "}))\n";
}

TEST(InstalledRuntime, MicrosoftsLoaderFindsTheRuntimeWhereItIsInstalledAndHandsItTheProfile) {
  // Run by hand in the prefix every other test uses, it would take that prefix's runtime away.
  if (!in_own_runtime_prefix()) {
    GTEST_SKIP()
        << "installs and removes runtimes: runs only in a prefix of its own (ctest -R e2e_runtime_tests)";
  }
  const struct {
    const wchar_t* name;
    Runtime runtime;
    bool fixed_version;  // WEBVIEW2_BROWSER_EXECUTABLE_FOLDER names the built version folder
    const wchar_t* faults;
    int kind;  // the runtime kind the loader passes; -1: the browser does not come up
    std::string err;
  } cases[] = {
      {L"machine", Runtime::Machine, false, nullptr, 0, ""},
      {L"user", Runtime::User, false, nullptr, 0, ""},
      {L"fixed", Runtime::None, true, nullptr, 1, ""},
      {L"nolibrary", Runtime::FolderWithoutLibrary, false, nullptr, -1, runtime_not_found()},
      {L"entryfails", Runtime::Machine, false, L"environment=0x80004005", -1,
       "Error: WebView2Error(WindowsError(Error { code: HRESULT(0x80004005), message: " +
           debug_form(korvex::system_error(0x80004005).message) + " }))\n"},
      {L"none", Runtime::None, false, nullptr, -1, runtime_not_found()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(utf8(c.name));
    install_runtime(c.runtime);
    const Scratch scratch(c.name);
    ChildOptions options = typical_run(scratch);
    options.handles = ChildOptions::Handles::Separate;
    const std::wstring trace = scratch.dir + L"trace.txt";
    set_env(options, L"KORVEX_WEBVIEW2_STANDIN_TRACE", trace);
    if (c.faults) set_env(options, L"KORVEX_WEBVIEW2_STANDIN_FAIL", c.faults);
    if (c.fixed_version) set_env(options, L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", standin_runtime);
    bool filled = false;
    if (c.kind >= 0) {
      options.while_running = close_once_the_page_fills(filled);
    }
    const ChildResult result = run_child(options);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.out, startup_lines(scratch));
    EXPECT_EQ(result.err, c.err);
    if (c.kind >= 0) {
      EXPECT_TRUE(filled);
      EXPECT_EQ(result.exit_code, 0u);
      EXPECT_EQ(runtime_entry_call(trace), "CreateWebViewEnvironmentWithOptionsInternal(TRUE, runtime kind " +
                                               std::to_string(c.kind) + ", \"" +
                                               published_profile(result.out) + "\", options, handler)");
    } else {
      EXPECT_EQ(result.exit_code, 1u);
    }
  }
  install_runtime(Runtime::None);
}

// The shell opens an https address with the command registered for the
// scheme, the default browser's; for the test's life that command is one that
// writes the address to `record` instead.
class HttpsHandler {
 public:
  explicit HttpsHandler(const std::wstring& record) {
    wchar_t previous[1024] = {};
    DWORD size = sizeof previous;
    had_previous_ = RegGetValueW(HKEY_CLASSES_ROOT, key, nullptr, RRF_RT_REG_SZ, nullptr, previous, &size) ==
                    ERROR_SUCCESS;
    previous_ = previous;
    set(L"C:\\windows\\system32\\cmd.exe /c echo %1>>\"" + record + L"\"");
  }
  HttpsHandler(const HttpsHandler&) = delete;
  HttpsHandler& operator=(const HttpsHandler&) = delete;
  ~HttpsHandler() {
    if (had_previous_) {
      set(previous_);
    } else {
      RegDeleteKeyValueW(HKEY_CLASSES_ROOT, key, nullptr);
    }
  }

 private:
  static constexpr wchar_t key[] = L"https\\shell\\open\\command";
  static void set(const std::wstring& command) {
    ASSERT_EQ(RegSetKeyValueW(HKEY_CLASSES_ROOT, key, nullptr, REG_SZ, command.c_str(),
                              static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
  }
  bool had_previous_ = false;
  std::wstring previous_;
};

// A box that offers the runtime's download page (`question` and the details of
// `0x80070002`), answered No and then Yes: only Yes has the shell open the page.
void expect_download_offer(const wchar_t* scratch_name, const std::wstring& question) {
  for (const int button : {IDNO, IDYES}) {
    SCOPED_TRACE(button == IDYES ? "Yes" : "No");
    const Scratch scratch(scratch_name);
    const std::wstring record = scratch.dir + L"opened.txt";
    const HttpsHandler handler(record);
    ChildOptions options = typical_run(scratch);
    options.handles = ChildOptions::Handles::None;
    AnsweredBox answered;
    options.while_running = [&](const PROCESS_INFORMATION& process) {
      answered = answer_box(process.dwProcessId, button);
    };
    const ChildResult result = run_child(options);
    EXPECT_NE(answered.main, nullptr);
    EXPECT_EQ(answered.box.owner, answered.main);
    EXPECT_EQ(answered.box.text, question + system_failure_details(0x80070002));
    EXPECT_TRUE(answered.had_button);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_code, 1u);
    if (button == IDYES) {
      // The handler runs in a process of its own, which may finish after the program.
      wait_or_fail(
          "the https command writes the address it was given",
          [&] { return read_file(record).value_or("").ends_with("\n"); },
          [&] { return "\"" + read_file(record).value_or("") + "\" in " + utf8(record); });
      EXPECT_EQ(read_file(record).value_or(""),
                "https://developer.microsoft.com/microsoft-edge/webview2/\r\n");
    } else {
      EXPECT_FALSE(read_file(record).has_value());
    }
  }
}

TEST(InstalledRuntime, WithoutARuntimeTheBoxOffersTheDownloadPageAndYesHasTheShellOpenIt) {
  if (!in_own_runtime_prefix()) {
    GTEST_SKIP() << "removes the runtime: runs only in a prefix of its own (ctest -R e2e_runtime_tests)";
  }
  install_runtime(Runtime::None);
  expect_download_offer(L"download", download_question);
}

// --- The runtime's own life: too old, another version holding the profile, another profile, updates ---

constexpr wchar_t old_version[] = KORVEX_TEST_STANDIN_OLD_VERSION;
constexpr wchar_t new_version[] = KORVEX_TEST_STANDIN_NEW_VERSION;

const std::wstring too_old_question =
    L"Korvex needs version 137.0.3296.44 or later of the Microsoft Edge WebView2 Runtime, "
    L"and this computer has version " +
    std::wstring(old_version) +
    L". Korvex will close.\n\nUpdate the runtime from Microsoft, then start Korvex again. "
    L"Open the download page in your browser now?\n\n";
const std::wstring other_version_box =
    L"Another Korvex window is still using a different version of the Microsoft Edge WebView2 Runtime, "
    L"and the two cannot share your Korvex profile. Korvex will close.\n\n"
    L"Close every Korvex window, then start Korvex again.\n\n" +
    system_failure_details(0x8007139F);

TEST(InstalledRuntime, AnOlderRuntimeIsToldAsTooOldWithBothVersionsAndYesOpensTheDownloadPage) {
  if (!in_own_runtime_prefix()) {
    GTEST_SKIP() << "installs an old runtime: runs only in a prefix of its own (ctest -R e2e_runtime_tests)";
  }
  install_runtime(Runtime::Machine, old_version);
  {
    // The console line keeps its form: the loader's "not found".
    const Scratch scratch(L"tooold");
    ChildOptions options = typical_run(scratch);
    options.handles = ChildOptions::Handles::Separate;
    const ChildResult result = run_child(options);
    EXPECT_EQ(result.exit_code, 1u);
    EXPECT_EQ(result.err, runtime_not_found());
  }
  expect_download_offer(L"toooldbox", too_old_question);
  install_runtime(Runtime::None);
}

TEST(InstalledRuntime, ANewerRuntimeInstalledWhileKorvexRunsIsOneLineAndTheControlMadeAgainRunsIt) {
  if (!in_own_runtime_prefix()) {
    GTEST_SKIP() << "installs a newer runtime: runs only in a prefix of its own (ctest -R e2e_runtime_tests)";
  }
  install_runtime(Runtime::Machine);
  const Scratch scratch(L"update");
  const Trace trace(scratch);
  ChildOptions options = traced_run(scratch, trace);
  bool announced = false;
  std::wstring address_after_update;
  std::size_t reloads_after_update = 1;
  bool recreated = false;
  options.while_running = [&](const PROCESS_INFORMATION& process) {
    const HWND window = wait_for_main_window(process.dwProcessId);
    if (!window || !page_fills_window(window)) return;
    // The updater puts the new version beside the running one and names it.
    add_runtime_version(runtime_installs()[0], new_version);
    webview2_standin::simulate_page_action(browser_window(window),
                                           webview2_standin::PageAction::NewVersionInstalled);
    announced = trace.wait_for("runtime: NewBrowserVersionAvailable to 1 handler(s)");
    address_after_update = page_address(window);
    reloads_after_update = trace.count(reload_call);
    // The browser process exits: the control made again comes from the new version.
    recreated = fail_browser_process(window, 0) == S_OK && trace.wait_for(environment_call, 2) &&
                page_fills_window(window);
    close(window, Close::Message);
  };
  const ChildResult result = run_child(options);
  EXPECT_TRUE(announced);
  EXPECT_EQ(address_after_update, start_address);  // nothing the user sees changed
  EXPECT_EQ(reloads_after_update, 0u);
  EXPECT_TRUE(recreated);
  EXPECT_EQ(result.exit_code, 0u);
  EXPECT_EQ(result.out, startup_lines(scratch) + "A newer WebView2 Runtime is available: " +
                            utf8(new_version) + "; Korvex uses it from its next start\n" + recreating +
                            "The web view made again runs WebView2 Runtime " + utf8(new_version) +
                            " (it ran 137.0.3296.44)\n");
  EXPECT_EQ(
      trace.count("ICoreWebView2Environment.get_BrowserVersionString() -> \"" + utf8(new_version) + "\""),
      1u);
  install_runtime(Runtime::None);
}

TEST(EndToEnd, ASecondKorvexWhoseRuntimeIsAnotherVersionSaysSoWhileTheFirstKeepsRunning) {
  const Scratch first_scratch(L"holder");
  ChildOptions first = typical_run(first_scratch);
  first.handles = ChildOptions::Handles::Separate;
  AnsweredBox answered;
  ChildResult second_boxed;
  ChildResult second_console;
  bool first_still_up = false;
  first.while_running = [&](const PROCESS_INFORMATION& process) {
    const HWND window = wait_for_main_window(process.dwProcessId);
    if (!window || !page_fills_window(window)) return;
    // The second Korvex finds another version of the runtime, on the same profile.
    for (const auto handles : {ChildOptions::Handles::None, ChildOptions::Handles::Separate}) {
      const Scratch scratch(L"otherversion");
      ChildOptions second = typical_run(scratch);
      second.handles = handles;
      set_env(second, L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", built_runtime(new_version));
      if (handles == ChildOptions::Handles::None) {
        second.while_running = [&](const PROCESS_INFORMATION& other) {
          answered = answer_box(other.dwProcessId, IDOK);
        };
        second_boxed = run_child(second);
      } else {
        second_console = run_child(second);
      }
    }
    first_still_up = WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT && page_fills_window(window) &&
                     page_address(window) == start_address;
    close(window, Close::Message);
  };
  const ChildResult result = run_child(first);
  EXPECT_NE(answered.main, nullptr);
  EXPECT_EQ(answered.box.owner, answered.main);
  EXPECT_EQ(answered.box.text, other_version_box);
  EXPECT_TRUE(answered.had_button);
  EXPECT_EQ(second_boxed.exit_code, 1u);
  EXPECT_EQ(second_console.exit_code, 1u);
  EXPECT_EQ(second_console.err, "Error: " + system_failure_text(0x8007139F) + "\n");
  EXPECT_TRUE(first_still_up);
  EXPECT_EQ(result.exit_code, 0u);
  EXPECT_EQ(result.out, startup_lines(first_scratch));
  EXPECT_EQ(result.err, "");
}

std::string waiting_for_profile(int seconds) {
  return "The WebView2 user data folder is in use by another version of the browser runtime; "
         "trying again in " +
         std::to_string(seconds) + " s\n";
}

TEST(EndToEnd, ARecreationWaitsForAProfileAnotherVersionHoldsKeepingThePageOrSayingSo) {
  const struct {
    const wchar_t* faults;  // the loader calls the runtime twice for each creation
    bool comes_back;
  } cases[] = {
      {L"recreated:environment=0x8007139F:4", true},  // met twice, then free
      {L"recreated:environment=0x8007139F", false},   // held through every wait
  };
  TracedRuns runs;
  std::vector<int> came_back(std::size(cases), -1);
  std::vector<AnsweredBox> boxes(std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    ChildOptions& options = runs.add(L"heldprofile");
    set_env(options, L"KORVEX_WEBVIEW2_STANDIN_FAIL", cases[i].faults);
    if (!cases[i].comes_back) options.handles = ChildOptions::Handles::None;
    options.while_running = [&, i](const PROCESS_INFORMATION& process) {
      const Trace& trace = *runs.traces[i];
      const HWND window = wait_for_main_window(process.dwProcessId);
      if (!window || !page_fills_window(window) || fail_browser_process(window, 0) != S_OK) return;
      if (!cases[i].comes_back) {
        boxes[i] = answer_box(process.dwProcessId, IDOK);
        return;
      }
      // Two refusals, waits of 2 and 4 s, then the third try's control.
      came_back[i] = trace.wait_for(environment_call, 6) && page_fills_window(window) &&
                     page_address(window) == start_address;
      close(window, Close::Message);
    };
  }
  const std::vector<ChildResult> results = run_children(runs.options);
  {
    SCOPED_TRACE("free after two waits");
    EXPECT_EQ(came_back[0], 1);
    EXPECT_EQ(results[0].exit_code, 0u);
    EXPECT_EQ(results[0].out, startup_lines(*runs.scratches[0]) + recreating + waiting_for_profile(2) +
                                  waiting_for_profile(4));
    EXPECT_EQ(runs.traces[0]->count(environment_call), 6u);
  }
  {
    SCOPED_TRACE("held throughout");
    EXPECT_EQ(boxes[1].box.text, other_version_box);
    EXPECT_EQ(boxes[1].box.owner, boxes[1].main);
    EXPECT_EQ(results[1].exit_code, 1u);
    // The first control and four tries of the second, each called twice by the loader.
    EXPECT_EQ(runs.traces[1]->count(environment_call), 9u);
  }
}

TEST(EndToEnd, WhenTheLoadersSecondTryGivesTheBrowserAnotherProfileOneLineSaysWhich) {
  const Scratch scratch(L"secondtry");
  const std::wstring loader =
      std::wstring(app_exe).substr(0, std::wstring(app_exe).rfind(L'\\') + 1) + L"WebView2Loader.dll";
  const std::wstring dir = install_copy(scratch, loader.c_str());
  ChildOptions options = installed_run(scratch, dir);
  const Trace trace(scratch);
  set_env(options, L"KORVEX_WEBVIEW2_STANDIN_TRACE", trace.file);
  // The first completion fails once; the loader tries again with the program's own folder argument.
  set_env(options, L"KORVEX_WEBVIEW2_STANDIN_FAIL", L"environment-completed=0x80004005:1");
  bool filled = false;
  options.while_running = close_once_the_page_fills(filled);
  const ChildResult result = run_child(options);
  EXPECT_TRUE(filled);
  EXPECT_EQ(result.exit_code, 0u);
  EXPECT_EQ(trace.count(environment_call), 2u);
  EXPECT_EQ(trace.count("CreateWebViewEnvironmentWithOptionsInternal(TRUE, runtime kind 0, \"\", "), 1u);
  EXPECT_EQ(result.out, startup_lines(scratch) + "The browser uses the user data folder " + utf8(dir) +
                            "korvexapp.exe.WebView2 instead of " + utf8(local_profile_path()) + "\n");
}
}  // namespace
}  // namespace korvex::test
