#include "browser/control/runtime_watch.h"

#include <wrl/client.h>

#include "browser/control/web_view_loader.h"
#include "shell/co_task_text.h"
#include "shell/com_object.h"
#include "shell/console.h"
#include "shell/environment.h"
#include "shell/wide.h"

namespace korvex {
namespace {

using Microsoft::WRL::ComPtr;

std::wstring_view without_trailing_separators(std::wstring_view folder) {
  while (folder.size() > 3 && (folder.back() == L'\\' || folder.back() == L'/')) folder.remove_suffix(1);
  return folder;
}

// Windows' file names ignore case.
bool same_folder(std::wstring_view a, std::wstring_view b) {
  a = without_trailing_separators(a);
  b = without_trailing_separators(b);
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()),
                              TRUE) == CSTR_EQUAL;
}

}  // namespace

void check_profile_folder(ICoreWebView2Environment* environment) {
  // The profile step sets it; when it failed, the browser's own choice was expected.
  const std::optional<std::wstring> meant = read_environment(L"WEBVIEW2_USER_DATA_FOLDER");
  if (!meant || meant->empty()) return;
  ComPtr<ICoreWebView2Environment7> environment7;
  if (FAILED(environment->QueryInterface(IID_PPV_ARGS(&environment7)))) return;
  LPWSTR used = nullptr;
  const HRESULT read = environment7->get_UserDataFolder(&used);
  const CoTaskText owner(used);
  if (FAILED(read) || used == nullptr || same_folder(used, *meant)) return;
  out_line("The browser uses the user data folder " + to_utf8_lossy(used) + " instead of " +
           to_utf8_lossy(*meant));
}

std::optional<std::string> browser_version(ICoreWebView2Environment* environment) {
  LPWSTR version = nullptr;
  const HRESULT read = environment->get_BrowserVersionString(&version);
  const CoTaskText owner(version);
  if (FAILED(read) || version == nullptr || *version == L'\0') return std::nullopt;
  return to_utf8_lossy(version);
}

void watch_for_newer_runtime(ICoreWebView2Environment* environment) {
  // Only a line: the page goes on in the browser it has.
  const auto handler = make_callback<ICoreWebView2NewBrowserVersionAvailableEventHandler>(
      [](ICoreWebView2Environment*, IUnknown*) {
        const std::optional<std::string> version = available_runtime_version();
        out_line("A newer WebView2 Runtime is available: " + version.value_or("unknown version") +
                 "; Korvex uses it from its next start");
        return S_OK;
      });
  EventRegistrationToken token{};
  // A runtime that cannot tell is one whose updates go unmentioned; the page is not the worse for it.
  (void)environment->add_NewBrowserVersionAvailable(handler.Get(), &token);
}

}  // namespace korvex
