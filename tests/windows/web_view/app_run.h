// korvexapp.exe run as a child process against the stand-in, for the web
// view's tests of the whole program: its window, its page and the stand-in's trace.
#pragma once

#include <windows.h>

#include <algorithm>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/files.h"
#include "support/wait.h"
#include "web_view_fixture.h"

namespace korvex::test {

inline RECT client_of(HWND window) {
  RECT rect{};
  GetClientRect(window, &rect);
  return rect;
}

inline HWND browser_in(HWND main) {
  const HWND container = GetWindow(main, GW_CHILD);
  return container ? webview2_standin::find_browser_window(container) : nullptr;
}

inline bool fills(HWND browser, HWND main) {
  return browser != nullptr && rect_in_parent(GetParent(browser)) == client_of(main) &&
         rect_in_parent(browser) == client_of(main);
}

inline std::vector<std::wstring> read_trace(const std::wstring& path) {
  const std::string text = read_file(path).value_or("");
  std::istringstream bytes(text);
  std::vector<std::wstring> lines;
  std::string line;
  while (std::getline(bytes, line)) lines.push_back(to_wide(line));
  return lines;
}

inline bool has_line_starting(const std::vector<std::wstring>& lines, std::wstring_view prefix) {
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::wstring& line) { return line.starts_with(prefix); });
}

// The program from the repository's root, with a temporary directory and a trace of its own.
struct AppRun {
  std::wstring scratch = make_scratch_directory(L"webview-app");
  std::wstring trace = scratch + L"\\trace.txt";
  ChildOptions options;

  explicit AppRun(const wchar_t* faults = nullptr) {
    options.program = KORVEX_TEST_APP_EXE;
    options.working_directory = KORVEX_TEST_SOURCE_DIR;
    options.environment = {
        {L"TMP", scratch + L"\\"},
        {L"TEMP", scratch + L"\\"},
        {L"WEBVIEW2_USER_DATA_FOLDER", std::nullopt},
        {L"KORVEX_WEBVIEW2_STANDIN_TRACE", trace},
        {L"KORVEX_WEBVIEW2_STANDIN_FAIL", faults ? std::optional<std::wstring>(faults) : std::nullopt},
    };
  }
};

}  // namespace korvex::test
