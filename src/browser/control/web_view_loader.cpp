#include "browser/control/web_view_loader.h"

#include "browser/control/web_view_error.h"
#include "browser/control/web_view_values.h"
#include "shell/co_task_text.h"
#include "shell/system_library.h"
#include "shell/wide.h"

namespace korvex {
namespace {

// Pinned: the environment and all made from it live in the loader, and a
// request may still be in flight when the process ends (main returning after
// a failure runs static destructors), so nothing may ever unload it.
SystemLibrary load_and_pin() {
  SystemLibrary library = SystemLibrary::load_beside_program(L"WebView2Loader.dll");
  HMODULE pinned = nullptr;
  if (library.loaded()) {
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCWSTR>(library.handle()), &pinned);
  }
  return library;
}

const SystemLibrary& loader_library() {
  static const SystemLibrary library = load_and_pin();
  return library;
}

}  // namespace

const SystemLibrary& webview2_loader_library() {
  return loader_library();
}

std::expected<CreateEnvironmentWithOptions, WebViewError> webview2_loader() {
  const SystemLibrary& library = loader_library();
  if (!library.loaded()) {
    SetLastError(library.load_error());
    return std::unexpected(failure_from_last_error());
  }
  const auto create =
      library.function<CreateEnvironmentWithOptions>("CreateCoreWebView2EnvironmentWithOptions");
  if (create.missing()) return std::unexpected(failure_from_last_error());
  return create.get();
}

}  // namespace korvex

namespace korvex {

std::optional<std::string> available_runtime_version() {
  const SystemLibrary& library = loader_library();
  if (!library.loaded()) return std::nullopt;
  const auto available = library.function<decltype(&GetAvailableCoreWebView2BrowserVersionString)>(
      "GetAvailableCoreWebView2BrowserVersionString");
  if (available.missing()) return std::nullopt;
  LPWSTR text = nullptr;
  const HRESULT asked = available.get()(nullptr, &text);
  const CoTaskText owner(text);
  if (FAILED(asked) || text == nullptr || *text == L'\0') return std::nullopt;
  return to_utf8_lossy(text);
}

bool older_than_target(const std::string& version) {
  const SystemLibrary& library = loader_library();
  if (!library.loaded()) return false;
  const auto compare = library.function<decltype(&CompareBrowserVersions)>("CompareBrowserVersions");
  if (compare.missing()) return false;
  int order = 0;
  const std::wstring wide = to_wide(version);
  return SUCCEEDED(compare.get()(wide.c_str(), target_browser_version, &order)) && order < 0;
}

}  // namespace korvex
