// What tests see of the browser-runtime stand-in beyond the SDK's interfaces:
// where it is installed, the record of the calls it received and the page
// actions it can simulate. The record lives in the stand-in's
// EmbeddedBrowserWebView.dll, which Microsoft's loader loads by its installed
// path; a test finds the library by that same path, so the test and the host
// it drives read one record from one loaded instance.
#pragma once

#include <objbase.h>
#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

extern "C" {
// The record as lines, each ended by a line feed, in a CoTaskMemAlloc'd text.
HRESULT STDAPICALLTYPE KorvexStandinRecordedCalls(LPWSTR* text);
void STDAPICALLTYPE KorvexStandinClearRecordedCalls();
}

namespace korvex::webview2_standin {

// The runtime's version folder as an installer registers it, and the key
// Microsoft tells installers to check for the runtime.
inline constexpr wchar_t runtime_version[] = L"137.0.3296.44";
inline constexpr wchar_t client_state_key[] =
    L"Software\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
inline constexpr wchar_t machine_client_state_key[] =
    L"SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
inline constexpr wchar_t clients_key[] =
    L"Software\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
inline constexpr wchar_t machine_clients_key[] =
    L"SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
inline constexpr wchar_t library_below_version_folder[] = L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";

// The runtime folder the loader takes, in its order: the variable of a
// fixed-version runtime, then the machine's install, then the user's.
[[nodiscard]] inline std::wstring runtime_folder() {
  wchar_t value[MAX_PATH] = {};
  DWORD length = GetEnvironmentVariableW(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", value, MAX_PATH);
  if (length > 0 && length < MAX_PATH) return std::wstring(value, length);
  for (const auto& [root, key] : {std::pair{HKEY_LOCAL_MACHINE, machine_client_state_key},
                                  std::pair{HKEY_CURRENT_USER, client_state_key}}) {
    DWORD size = sizeof value;
    if (RegGetValueW(root, key, L"EBWebView", RRF_RT_REG_SZ, nullptr, value, &size) == ERROR_SUCCESS &&
        value[0] != L'\0') {
      return value;
    }
  }
  return {};
}

namespace detail {
// The stand-in by its installed path: the instance the loader loaded, or the
// one it will load. The reference taken here keeps it loaded, so it is looked
// for only until it is found.
[[nodiscard]] inline HMODULE runtime_library() {
  static HMODULE library = nullptr;
  if (library != nullptr) return library;
  const std::wstring folder = runtime_folder();
  if (folder.empty()) return nullptr;
  const std::wstring path = folder + library_below_version_folder;
  library = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  return library;
}
template <typename Function>
[[nodiscard]] Function* runtime_function(const char* name) {
  const HMODULE library = runtime_library();
  return library ? reinterpret_cast<Function*>(reinterpret_cast<void*>(GetProcAddress(library, name)))
                 : nullptr;
}
}  // namespace detail

// Every call the stand-in received in this process, in order, one line each
// (the same lines KORVEX_WEBVIEW2_STANDIN_TRACE=FILE appends to FILE); nothing
// when no stand-in runtime is installed.
[[nodiscard]] inline std::vector<std::wstring> recorded_calls() {
  std::vector<std::wstring> lines;
  const auto read =
      detail::runtime_function<decltype(KorvexStandinRecordedCalls)>("KorvexStandinRecordedCalls");
  LPWSTR text = nullptr;
  if (read == nullptr || FAILED(read(&text)) || text == nullptr) return lines;
  for (std::wstring_view rest(text); !rest.empty();) {
    const std::size_t end = rest.find(L'\n');
    lines.emplace_back(rest.substr(0, end));
    rest.remove_prefix(end == std::wstring_view::npos ? rest.size() : end + 1);
  }
  CoTaskMemFree(text);
  return lines;
}
inline void clear_recorded_calls() {
  if (const auto clear = detail::runtime_function<decltype(KorvexStandinClearRecordedCalls)>(
          "KorvexStandinClearRecordedCalls")) {
    clear();
  }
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
  // window.close(); an argument lists, as for ProcessFailed, the processes
  // of the closed page that fail right after it
  WindowClose = 1,
  NewWindow = 2,   // window.open(argument)
  Download = 3,    // a download the browser proposes to save as `argument`
  WebMessage = 4,  // window.chrome.webview.postMessage(argument)
  // One of the browser's processes fails: `argument` is the
  // COREWEBVIEW2_PROCESS_FAILED_KIND in decimal, or several separated by
  // commas, whose reports are queued back to back before the host hears of
  // the first ("1,0": a renderer's exit, then its browser's; once the browser
  // has gone, the kinds after it are only reports). The browser process
  // (kind 0) takes the browser window with it; a renderer that exits (1)
  // leaves the page empty until it is reloaded; a hung one (2) is reported
  // again every KORVEX_WEBVIEW2_STANDIN_UNRESPONSIVE_MS (default 5000)
  // until the page is reloaded or responds again (the report due next is
  // then recorded as "runtime: unresponsive reports stop" instead). The
  // event comes from the thread's dispatch, after this message has been answered.
  ProcessFailed = 5,
  PageResponds = 6,  // the hung page responds again; no argument
  // Windows says the network changed: the notification the program asked
  // Windows for is posted to the browser window's top-level window, as
  // Windows' own would come. No argument.
  NetworkChanged = 7,
  // Something is dropped on the page, which does not handle the drop: the
  // browser navigates to it. `argument` is a file's path (the navigation
  // goes to its file:/// address) or an address (a dropped link). As every
  // navigation, it is told to the NavigationStarting handlers first, from
  // the thread's dispatch; one that cancels it leaves the page as it was.
  FileDropped = 8,
  // A newer runtime has been installed beside this one: the environment's
  // NewBrowserVersionAvailable handlers hear of it from the thread's
  // dispatch. The browser goes on running this version. No argument (the
  // test installs the newer version itself, where the loader finds it).
  NewVersionInstalled = 9,
  // The runtime's library, which runs in the host's process, makes the host
  // crash: a write through a null pointer on its UI thread, from the
  // thread's dispatch after this message has been answered. No argument.
  HostCrashes = 10,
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
