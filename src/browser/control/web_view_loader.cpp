#include "browser/control/web_view_loader.h"

#include "browser/control/web_view_error.h"
#include "shell/system_library.h"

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

}  // namespace

std::expected<CreateEnvironmentWithOptions, WebViewError> webview2_loader() {
  static const SystemLibrary library = load_and_pin();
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
