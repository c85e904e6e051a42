// What tests see of the browser-runtime stand-in beyond the SDK's interfaces:
// the record of the calls it received and the page actions it can simulate.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

namespace korvex::webview2_standin {

// Every call the stand-in received in this process, in order, one line each
// (the same lines KORVEX_WEBVIEW2_STANDIN_TRACE=FILE appends to FILE).
[[nodiscard]] std::vector<std::wstring> recorded_calls();
void clear_recorded_calls();

// The window a controller creates inside its parent; its text is the address
// it was last navigated to.
inline constexpr wchar_t browser_window_class[] = L"KorvexStandinBrowser";
[[nodiscard]] HWND find_browser_window(HWND parent);

// What a page can do that reaches the host. From another process, send the
// browser window WM_COPYDATA with dwData = the action and lpData = the
// argument as UTF-16 (no terminating NUL); the reply is the HRESULT the host's
// handlers returned.
enum class PageAction : ULONG_PTR {
  WindowClose = 1,  // window.close(); no argument
  NewWindow = 2,    // window.open(argument)
  Download = 3,     // a download the browser proposes to save as `argument`
  WebMessage = 4,   // window.chrome.webview.postMessage(argument)
};
HRESULT simulate_page_action(HWND browser_window, PageAction action, std::wstring_view argument = {});

}  // namespace korvex::webview2_standin
