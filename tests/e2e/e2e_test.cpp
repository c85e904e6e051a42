// korvexapp.exe as a user meets it: started as a child process, its window
// found by class and title, checked, used and closed; its console lines, their
// order and its exit code checked afterwards.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "shell/system_error.h"
#include "shell/wide.h"
#include "support/child_process.h"
#include "support/files.h"

namespace korvex::test {
namespace {

constexpr wchar_t app_exe[] = KORVEX_TEST_APP_EXE;
constexpr wchar_t source_dir[] = KORVEX_TEST_SOURCE_DIR;

std::string utf8(const std::wstring& text) { return to_utf8_lossy(text); }

// A temporary directory of the run's own, as the program will see it (with a
// trailing backslash), holding a loader library to stage.
struct Scratch {
  std::wstring dir;
  std::wstring loader;

  explicit Scratch(const wchar_t* name) {
    dir = make_scratch_directory(name) + L"\\";
    loader = dir + L"sdk\\WebView2Loader.dll";
    CreateDirectoryW((dir + L"sdk").c_str(), nullptr);
    write_file(loader, "MZ not really a loader");
  }
};

ChildOptions typical_run(const Scratch& scratch) {
  ChildOptions options;
  options.program = app_exe;
  options.working_directory = source_dir;
  options.handles = ChildOptions::Handles::Shared;
  options.environment = {
      {L"TMP", scratch.dir},
      {L"TEMP", scratch.dir},
      {L"WEBVIEW2_DLL_PATH", scratch.loader},
      {L"WEBVIEW2_DLL_ARCH", L"x64"},
      {L"WEBVIEW2_USER_DATA_FOLDER", std::nullopt},
      {L"KORVEX_WEBVIEW2_STANDIN_FAIL", std::nullopt},
      {L"KORVEX_BACKTRACE", std::nullopt},
  };
  return options;
}

void set_env(ChildOptions& options, const wchar_t* name, std::optional<std::wstring> value) {
  for (auto& [n, v] : options.environment) {
    if (n == name) {
      v = std::move(value);
      return;
    }
  }
  options.environment.emplace_back(name, std::move(value));
}

std::string startup_lines(const Scratch& scratch) {
  return "Extracting WebView2 DLL from: " + utf8(scratch.loader) + "\n" +
         "Target architecture: x64\n"
         "WebView2 DLL copied to: " + utf8(scratch.dir) + "korvexapp_webview2\\WebView2Loader.dll\n" +
         "WebView2 DLL loaded successfully\n"
         "WebView2 user data folder set to: " + utf8(scratch.dir) + "korvexapp_webview2_data\n" +
         "Icon loaded successfully: 256x256\n"
         "Window and taskbar icons set successfully\n";
}

SIZE client_size(HWND window) {
  RECT rect{};
  GetClientRect(window, &rect);
  return {rect.right - rect.left, rect.bottom - rect.top};
}

// The browser's own window: the child of the web view's container.
HWND browser_window(HWND main) {
  const HWND container = GetWindow(main, GW_CHILD);
  return container ? GetWindow(container, GW_CHILD) : nullptr;
}

// Waits until the browser window exists and fills the main window's client area.
bool page_fills_window(HWND main) {
  for (int i = 0; i < 200; ++i) {
    const HWND browser = browser_window(main);
    const SIZE outer = client_size(main);
    if (browser && IsWindowVisible(browser)) {
      const SIZE inner = client_size(browser);
      if (inner.cx == outer.cx && inner.cy == outer.cy) return true;
    }
    Sleep(25);
  }
  return false;
}

enum class Close { Message, SystemMenu, Quit };

void close(HWND window, Close how) {
  switch (how) {
    case Close::Message: PostMessageW(window, WM_CLOSE, 0, 0); break;
    case Close::SystemMenu: PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0); break;
    case Close::Quit: PostThreadMessageW(GetWindowThreadProcessId(window, nullptr), WM_QUIT, 0, 0); break;
  }
}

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
    options.while_running = [&](const PROCESS_INFORMATION& process) {
      const HWND window = wait_for_main_window(process.dwProcessId);
      // Once the page is up: a quit message any earlier cancels the web view's creation.
      shown = window != nullptr && page_fills_window(window);
      if (window) close(window, how);
    };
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
  bool alive_after = false;
  bool filled_after_resize = false;
  options.while_running = [&](const PROCESS_INFORMATION& process) {
    const HWND window = wait_for_main_window(process.dwProcessId);
    if (!window) return;
    ShowWindow(window, SW_MINIMIZE);
    ShowWindow(window, SW_RESTORE);
    SetWindowPos(window, nullptr, 40, 30, 900, 640, SWP_NOZORDER | SWP_NOACTIVATE);
    SetWindowPos(window, nullptr, 120, 90, 0, 0, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOSIZE);
    filled_after_resize = page_fills_window(window);
    alive_after = WaitForSingleObject(process.hProcess, 500) == WAIT_TIMEOUT;
    close(window, Close::Message);
  };
  const ChildResult result = run_child(options);
  EXPECT_TRUE(alive_after);
  EXPECT_TRUE(filled_after_resize);
  EXPECT_EQ(result.exit_code, 0u);
  EXPECT_EQ(result.out, startup_lines(scratch));
}

TEST(EndToEnd, FailedPreparationStepsAreReportedInOrderAndStartUpGoesOn) {
  const Scratch scratch(L"prepfail");
  write_file(scratch.dir + L"korvexapp_webview2_data", "in the way");
  ChildOptions options = typical_run(scratch);
  options.handles = ChildOptions::Handles::Separate;
  set_env(options, L"WEBVIEW2_DLL_PATH", std::nullopt);
  set_env(options, L"WEBVIEW2_DLL_ARCH", std::nullopt);
  bool shown = false;
  options.while_running = [&](const PROCESS_INFORMATION& process) {
    const HWND window = wait_for_main_window(process.dwProcessId);
    shown = window != nullptr && page_fills_window(window);
    if (window) close(window, Close::Message);
  };
  const ChildResult result = run_child(options);
  EXPECT_TRUE(shown);
  EXPECT_EQ(result.exit_code, 0u);
  EXPECT_EQ(result.err, "Failed to load WebView2 DLL: environment variable not found\n"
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
    HICON small_icon = reinterpret_cast<HICON>(1);
    options.while_running = [&](const PROCESS_INFORMATION& process) {
      const HWND window = wait_for_main_window(process.dwProcessId);
      if (!window) return;
      small_icon = reinterpret_cast<HICON>(SendMessageW(window, WM_GETICON, ICON_SMALL, 0));
      close(window, Close::Message);
    };
    const ChildResult result = run_child(options);
    EXPECT_EQ(small_icon, nullptr) << c.line;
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

}  // namespace
}  // namespace korvex::test
