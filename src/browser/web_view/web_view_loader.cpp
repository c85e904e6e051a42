#include "browser/web_view/web_view_loader.h"

#include "browser/web_view/web_view_error.h"
#include "shell/system_library.h"

namespace korvex {

std::expected<CreateEnvironmentWithOptions, WebViewError> webview2_loader() {
  // Kept until the process ends: the environment and all made from it live in it.
  static const SystemLibrary library = SystemLibrary::load_beside_program(L"WebView2Loader.dll");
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
