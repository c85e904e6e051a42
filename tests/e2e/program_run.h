// What the tests of the whole program share: a run of korvexapp.exe in a
// scratch folder of its own, its start-up lines, its window, the stand-in's
// browser window and trace, and the program's message boxes.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "program_log.h"
#include "shell/wide.h"
#include "support/child_process.h"
#include "support/files.h"
#include "support/local_profile.h"
#include "support/wait.h"
#include "webview2_standin_control.h"

namespace korvex::test {

inline constexpr wchar_t app_exe[] = KORVEX_TEST_APP_EXE;
inline constexpr wchar_t source_dir[] = KORVEX_TEST_SOURCE_DIR;
inline constexpr wchar_t standin_runtime[] = KORVEX_TEST_STANDIN_RUNTIME;  // the built version folder

inline std::string utf8(const std::wstring& text) {
  return to_utf8_lossy(text);
}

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

inline ChildOptions typical_run(const Scratch& scratch) {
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
      {L"KORVEX_WEBVIEW2_STANDIN_TRACE", std::nullopt},
      {L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", std::nullopt},
      {L"KORVEX_BACKTRACE", std::nullopt},
  };
  return options;
}

inline void set_env(ChildOptions& options, const wchar_t* name, std::optional<std::wstring> value) {
  for (auto& [n, v] : options.environment) {
    if (n == name) {
      v = std::move(value);
      return;
    }
  }
  options.environment.emplace_back(name, std::move(value));
}

inline std::string startup_lines(const Scratch& scratch) {
  return "Extracting WebView2 DLL from: " + utf8(scratch.loader) + "\n" +
         "Target architecture: x64\n"
         "WebView2 DLL copied to: " +
         utf8(scratch.dir) + "korvexapp_webview2\\WebView2Loader.dll\n" +
         "WebView2 DLL loaded successfully\n"
         "WebView2 user data folder set to: " +
         utf8(local_profile_path()) + "\n" +
         "Icon loaded successfully: 256x256\n"
         "Window and taskbar icons set successfully\n";
}

inline SIZE client_size(HWND window) {
  RECT rect{};
  GetClientRect(window, &rect);
  return {rect.right - rect.left, rect.bottom - rect.top};
}

// The browser's own window, in the web view's container.
inline HWND browser_window(HWND main) {
  const HWND container = GetWindow(main, GW_CHILD);
  return container ? webview2_standin::find_browser_window(container) : nullptr;
}

inline std::string size_text(SIZE size) {
  return std::to_string(size.cx) + "x" + std::to_string(size.cy);
}

// Waits until the browser window exists and fills the main window's client
// area; when it does not, the test fails with what the browser window was.
inline bool page_fills_window(HWND main) {
  return wait_or_fail(
      "the browser window fills the main window",
      [main] {
        const HWND browser = browser_window(main);
        const SIZE outer = client_size(main);
        if (!browser || !IsWindowVisible(browser)) return false;
        const SIZE inner = client_size(browser);
        return inner.cx == outer.cx && inner.cy == outer.cy;
      },
      [main] {
        if (!IsWindow(main)) return std::string("the main window is gone");
        const HWND browser = browser_window(main);
        if (!browser) return "no browser window; main window's client " + size_text(client_size(main));
        return std::string(IsWindowVisible(browser) ? "" : "a hidden ") + "browser window of " +
               size_text(client_size(browser)) + " in a client area of " + size_text(client_size(main));
      });
}

enum class Close { Message, SystemMenu, Quit };

inline void close(HWND window, Close how) {
  switch (how) {
    case Close::Message: PostMessageW(window, WM_CLOSE, 0, 0); break;
    case Close::SystemMenu: PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0); break;
    case Close::Quit: PostThreadMessageW(GetWindowThreadProcessId(window, nullptr), WM_QUIT, 0, 0); break;
  }
}

// What most runs do while the program runs: wait for its window, note whether
// the page came and fills it, and close the window.
inline std::function<void(const PROCESS_INFORMATION&)> close_once_the_page_fills(bool& filled,
                                                                                 Close how = Close::Message) {
  return [&filled, how](const PROCESS_INFORMATION& process) {
    const HWND window = wait_for_main_window(process.dwProcessId);
    filled = window != nullptr && page_fills_window(window);
    if (window) close(window, how);
  };
}

// One of the browser's processes fails (page action 5, sent to the stand-in's
// browser window from this process); `kind` is its COREWEBVIEW2_PROCESS_FAILED_KIND.
inline HRESULT fail_browser_process(HWND main, int kind) {
  return webview2_standin::simulate_page_action(
      browser_window(main), webview2_standin::PageAction::ProcessFailed, std::to_wstring(kind));
}

inline std::wstring page_address(HWND main) {
  wchar_t text[256] = {};
  GetWindowTextW(browser_window(main), text, 256);
  return text;
}

// Waits until the main window holds a browser window other than `before`.
inline bool browser_window_replaced(HWND main, HWND before) {
  return wait_or_fail(
      "a new browser window in the main window", [&] { return browser_window(main) != before; },
      [&] { return std::string(IsWindow(main) ? "the old one still there" : "the main window is gone"); });
}

// Waits until the browser window shows `address`.
inline bool page_shows(HWND main, const std::wstring& address) {
  return wait_or_fail(
      "the page at " + utf8(address), [&] { return page_address(main) == address; },
      [&] { return "the page at \"" + utf8(page_address(main)) + "\""; });
}

// Waits until the window (a box, mostly) is gone.
inline bool window_gone(HWND window, std::string_view what) {
  return wait_or_fail(
      std::string(what) + " is gone", [&] { return !IsWindow(window); },
      [] { return std::string("it is still there"); });
}

// The stand-in's trace of a run, read while it runs.
struct Trace {
  std::wstring file;

  explicit Trace(const Scratch& scratch) : file(scratch.dir + L"trace.txt") {}

  // The lines that start with `prefix`; with `after`, only those after the
  // first line that starts with it (none while there is no such line).
  [[nodiscard]] std::size_t count(std::string_view prefix, std::string_view after = {}) const {
    const std::string text = read_file(file).value_or("");
    std::size_t found = 0;
    bool counting = after.empty();
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t end = std::min(text.find('\n', at), text.size());
      const std::string_view line = std::string_view(text).substr(at, end - at);
      if (counting && line.starts_with(prefix)) ++found;
      if (!counting && line.starts_with(after)) counting = true;
      at = end + 1;
    }
    return found;
  }
  // Waits until `prefix` starts `times` lines; when that does not happen in
  // time, false, and the test fails with how many there were and the last line.
  [[nodiscard]] bool wait_for(std::string_view prefix, std::size_t times = 1) const {
    return wait_or_fail(
        std::to_string(times) + " trace line(s) starting \"" + std::string(prefix) + "\"",
        [&] { return count(prefix) >= times; },
        [&] {
          return std::to_string(count(prefix)) + " of them; the trace ends with \"" + last_line() + "\"";
        });
  }

  [[nodiscard]] std::string last_line() const {
    std::string text = read_file(file).value_or("");
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text.substr(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
  }
};

inline ChildOptions traced_run(const Scratch& scratch, const Trace& trace) {
  ChildOptions options = typical_run(scratch);
  options.handles = ChildOptions::Handles::Separate;
  set_env(options, L"KORVEX_WEBVIEW2_STANDIN_TRACE", trace.file);
  set_env(options, L"KORVEX_WEBVIEW2_STANDIN_DELAY", std::nullopt);
  set_env(options, L"KORVEX_WEBVIEW2_STANDIN_UNRESPONSIVE_MS", std::nullopt);
  return options;
}

// The runs of one table, started side by side: each with a scratch folder and
// a trace of its own.
struct TracedRuns {
  std::vector<std::unique_ptr<Scratch>> scratches;
  std::vector<std::unique_ptr<Trace>> traces;
  std::vector<ChildOptions> options;

  // A new run's options; its folder is `name` with the run's number.
  ChildOptions& add(const wchar_t* name) {
    scratches.push_back(std::make_unique<Scratch>((name + std::to_wstring(scratches.size())).c_str()));
    traces.push_back(std::make_unique<Trace>(*scratches.back()));
    options.push_back(traced_run(*scratches.back(), *traces.back()));
    return options.back();
  }
};

// The program's message box, its owner and its text.
struct Box {
  HWND window = nullptr;
  HWND owner = nullptr;
  std::wstring text;
};
// The box once it is up with its owner and its text: a box found by its
// caption alone may still be on its way up, or on its way out. When that state
// does not come, the test fails with what the box last looked like (or the
// process's windows), and gets that box.
inline Box wait_for_box(DWORD process) {
  Box box;
  wait_or_fail(
      "a message box \"Korvex\" of process " + std::to_string(process) + " up with its owner and its text",
      [&] {
        box = {};
        box.window = find_window(process, L"#32770", L"Korvex");
        if (box.window == nullptr) return false;
        box.owner = GetWindow(box.window, GW_OWNER);
        wchar_t text[1024] = {};
        GetDlgItemTextW(box.window, 0xFFFF, text, static_cast<int>(std::size(text)));
        box.text = text;
        return box.owner != nullptr && !box.text.empty();
      },
      [&] {
        if (box.window == nullptr) return windows_of(process);
        return std::string(box.owner ? "a box with its owner" : "a box without an owner") +
               " and the text \"" + utf8(box.text) + "\"";
      });
  return box;
}
inline void press(const Box& box, int button) {
  PostMessageW(box.window, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(box.window, button)));
}

// What the program and the stand-in write.
inline constexpr char recreating[] = "Browser process exited; recreating the web view\n";
inline constexpr char hung_report[] = "ICoreWebView2ProcessFailedEventArgs.get_ProcessFailedKind() -> 2";
inline constexpr char reload_call[] = "ICoreWebView2.Reload()";
inline constexpr char environment_call[] = "CreateWebViewEnvironmentWithOptionsInternal(";
inline constexpr char environment_completed[] =
    "ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler.Invoke";
inline constexpr char unresponsive[] = "Browser render process unresponsive\n";
inline constexpr char reports_stop[] = "runtime: unresponsive reports stop";
// The box of a control lost for good to browser process exits.
inline constexpr wchar_t loss_box_text[] =
    L"The browser inside Korvex stopped and could not be started again. Korvex will close.\n\n"
    L"Start Korvex again. If this keeps happening, repair the Microsoft Edge WebView2 Runtime: in "
    L"Settings, open Apps, choose Microsoft Edge WebView2 Runtime, then Modify and Repair.\n\n"
    L"Details: The browser failed too often: at last, the browser's main process ended unexpectedly "
    L"(BrowserProcessExited).";

}  // namespace korvex::test
