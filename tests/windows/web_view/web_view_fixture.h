// What the web view tests share: a plain top-level window standing in for the
// main window, a scratch profile folder, the stand-in's faults and record.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "browser/web_view.h"
#include "shell/text.h"
#include "shell/wide.h"
#include "support/child_process.h"
#include "support/system_text.h"
#include "support/wait.h"
#include "webview2_standin_control.h"
#include "window/main_window.h"
#include "window/window_hook.h"

// RECT lives in the global namespace, so its comparison and printing for gtest do too.
inline bool operator==(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
inline void PrintTo(const RECT& rect, std::ostream* out) {
  *out << "{" << rect.left << ", " << rect.top << ", " << rect.right << ", " << rect.bottom << "}";
}

namespace korvex::test {

// A top-level window of our own with a given client size, shown. Its
// procedure runs the window's hooks first, as the program's main window does.
class TestWindow {
 public:
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (const auto answer = WindowHook::run(window, message, wparam, lparam)) return *answer;
    if (own_handling) own_handling(message);
    return DefWindowProcW(window, message, wparam, lparam);
  }
  // What a test notes in the window's own handling, after its hooks, for as long as it is there.
  static inline std::function<void(UINT message)> own_handling;
  struct NotingOwnHandling {
    explicit NotingOwnHandling(std::function<void(UINT message)> note) { own_handling = std::move(note); }
    NotingOwnHandling(const NotingOwnHandling&) = delete;
    NotingOwnHandling& operator=(const NotingOwnHandling&) = delete;
    ~NotingOwnHandling() { own_handling = nullptr; }
  };

  explicit TestWindow(int width = 800, int height = 600) {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"KorvexWebViewTestWindow";
    RegisterClassExW(&window_class);
    // A frameless window shown without activation: Wine without a window
    // manager waits two seconds to take down a managed (framed or activated)
    // window, and nothing here needs a frame.
    handle_ = CreateWindowExW(0, window_class.lpszClassName, L"Web view test", WS_POPUP, 40, 40, width,
                              height, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ShowWindow(handle_, SW_SHOWNA);
    SetFocus(handle_);  // active and focused, as the program's main window is
    pump_messages();
  }
  TestWindow(const TestWindow&) = delete;
  TestWindow& operator=(const TestWindow&) = delete;
  ~TestWindow() {
    if (IsWindow(handle_)) DestroyWindow(handle_);
  }

  [[nodiscard]] HWND handle() const { return handle_; }
  [[nodiscard]] MainWindow main_window() const { return MainWindow(handle_); }
  void destroy() { DestroyWindow(handle_); }

 private:
  HWND handle_ = nullptr;
};

inline std::wstring hex_window(HWND window) {
  wchar_t text[32];
  std::swprintf(text, std::size(text), L"0x%llX",
                static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(window)));
  return text;
}

inline std::wstring hex_code(std::uint32_t code) {
  wchar_t text[16];
  std::swprintf(text, std::size(text), L"0x%08X", static_cast<unsigned>(code));
  return text;
}

// The window's position and size in its parent's client coordinates.
inline RECT rect_in_parent(HWND window) {
  RECT rect{};
  GetWindowRect(window, &rect);
  MapWindowPoints(HWND_DESKTOP, GetParent(window), reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

inline std::wstring window_text(HWND window) {
  wchar_t text[512] = {};
  GetWindowTextW(window, text, static_cast<int>(std::size(text)));
  return text;
}

// Two records as one assertion, with the first line that differs in its message.
inline ::testing::AssertionResult same_lines(const std::vector<std::wstring>& actual,
                                             const std::vector<std::wstring>& expected) {
  const std::size_t common = std::min(actual.size(), expected.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (actual[i] != expected[i]) {
      return ::testing::AssertionFailure() << "line " << i << " is\n  " << to_utf8_lossy(actual[i])
                                           << "\nexpected\n  " << to_utf8_lossy(expected[i]);
    }
  }
  if (actual.size() != expected.size()) {
    auto failure = ::testing::AssertionFailure();
    failure << actual.size() << " lines, expected " << expected.size();
    for (std::size_t i = common; i < actual.size(); ++i) failure << "\n  extra: " << to_utf8_lossy(actual[i]);
    for (std::size_t i = common; i < expected.size(); ++i)
      failure << "\n  missing: " << to_utf8_lossy(expected[i]);
    return failure;
  }
  return ::testing::AssertionSuccess();
}

// Each test sets the faults (and delays) it wants and a profile folder of its
// own, starts with an empty record and leaves no fault behind.
class WebViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static const std::wstring scratch = make_scratch_directory(L"webview");
    profile_ = scratch + L"\\profile";
    SetEnvironmentVariableW(L"WEBVIEW2_USER_DATA_FOLDER", profile_.c_str());
    SetEnvironmentVariableW(L"KORVEX_WEBVIEW2_STANDIN_FAIL", nullptr);
    SetEnvironmentVariableW(L"KORVEX_WEBVIEW2_STANDIN_TRACE", nullptr);
    SetEnvironmentVariableW(L"KORVEX_WEBVIEW2_STANDIN_DELAY", nullptr);
    SetEnvironmentVariableW(L"KORVEX_WEBVIEW2_STANDIN_UNRESPONSIVE_MS", nullptr);
    webview2_standin::clear_recorded_calls();
  }
  void TearDown() override {
    SetEnvironmentVariableW(L"KORVEX_WEBVIEW2_STANDIN_FAIL", nullptr);
    SetEnvironmentVariableW(L"KORVEX_WEBVIEW2_STANDIN_DELAY", nullptr);
    // A creation that failed before its wait leaves the environment's completion
    // queued: it runs here, not in the next test's record.
    pump_messages();
  }

  static void fail_with(const wchar_t* faults) {
    SetEnvironmentVariableW(L"KORVEX_WEBVIEW2_STANDIN_FAIL", faults);
  }

  static std::vector<std::wstring> record() { return webview2_standin::recorded_calls(); }
  // The record from the first line that starts with `prefix`.
  static std::vector<std::wstring> record_from(std::wstring_view prefix) {
    std::vector<std::wstring> lines = record();
    auto first = std::find_if(lines.begin(), lines.end(),
                              [&](const std::wstring& line) { return line.starts_with(prefix); });
    return {first, lines.end()};
  }
  static bool recorded(std::wstring_view line) {
    const std::vector<std::wstring> lines = record();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  std::wstring profile_;
};

}  // namespace korvex::test
