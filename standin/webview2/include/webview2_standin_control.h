// What tests see of the browser-runtime stand-in beyond the SDK's interfaces:
// the record of the calls it received and the page actions it can simulate.
// The record lives in the stand-in's WebView2Loader.dll, so a test and the
// host it drives read one record: the test program imports the very library
// the host loads from the same folder.
#pragma once

#include <objbase.h>
#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

// Exported by the library's module definition file.
#ifdef KORVEX_STANDIN_LIBRARY
#define KORVEX_STANDIN_API
#else
#define KORVEX_STANDIN_API __declspec(dllimport)
#endif

extern "C" {
// The record as lines, each ended by a line feed, in a CoTaskMemAlloc'd text.
KORVEX_STANDIN_API HRESULT STDAPICALLTYPE KorvexStandinRecordedCalls(LPWSTR* text);
KORVEX_STANDIN_API void STDAPICALLTYPE KorvexStandinClearRecordedCalls();
}

namespace korvex::webview2_standin {

// Every call the stand-in received in this process, in order, one line each
// (the same lines KORVEX_WEBVIEW2_STANDIN_TRACE=FILE appends to FILE).
[[nodiscard]] inline std::vector<std::wstring> recorded_calls() {
  std::vector<std::wstring> lines;
  LPWSTR text = nullptr;
  if (FAILED(KorvexStandinRecordedCalls(&text)) || text == nullptr) return lines;
  for (std::wstring_view rest(text); !rest.empty();) {
    const std::size_t end = rest.find(L'\n');
    lines.emplace_back(rest.substr(0, end));
    rest.remove_prefix(end == std::wstring_view::npos ? rest.size() : end + 1);
  }
  CoTaskMemFree(text);
  return lines;
}
inline void clear_recorded_calls() {
  KorvexStandinClearRecordedCalls();
}

// The window a controller creates inside its parent; its text is the address
// it was last navigated to.
inline constexpr wchar_t browser_window_class[] = L"KorvexStandinBrowser";
[[nodiscard]] inline HWND find_browser_window(HWND parent) {
  return FindWindowExW(parent, nullptr, browser_window_class, nullptr);
}

// What a page can do that reaches the host. From another process, send the
// browser window WM_COPYDATA with dwData = the action and lpData = the
// argument as UTF-16 (no terminating NUL); the reply is the HRESULT the host's
// handlers returned.
enum class PageAction : ULONG_PTR {
  WindowClose = 1,  // window.close(); no argument
  NewWindow = 2,    // window.open(argument)
  Download = 3,     // a download the browser proposes to save as `argument`
  WebMessage = 4,   // window.chrome.webview.postMessage(argument)
  // One of the browser's processes fails: `argument` is the
  // COREWEBVIEW2_PROCESS_FAILED_KIND in decimal. The browser process
  // (kind 0) takes the browser window with it; a renderer that exits (1)
  // leaves the page empty until it is reloaded; a hung one (2) is reported
  // again every KORVEX_WEBVIEW2_STANDIN_UNRESPONSIVE_MS (default 5000)
  // until the page is reloaded or responds again. The event comes from the
  // thread's dispatch, after this message has been answered.
  ProcessFailed = 5,
  PageResponds = 6,  // the hung page responds again; no argument
};
inline HRESULT simulate_page_action(HWND browser_window, PageAction action, std::wstring_view argument = {}) {
  if (!IsWindow(browser_window)) return HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE);
  COPYDATASTRUCT data{};
  data.dwData = static_cast<ULONG_PTR>(action);
  data.cbData = static_cast<DWORD>(argument.size() * sizeof(wchar_t));
  data.lpData = const_cast<wchar_t*>(argument.data());
  return static_cast<HRESULT>(SendMessageW(browser_window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data)));
}

}  // namespace korvex::webview2_standin
