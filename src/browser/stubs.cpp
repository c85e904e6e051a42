// Placeholders until the browser runtime steps land.
#include "browser/loader_staging.h"
#include "browser/profile_folder.h"
#include "browser/web_view.h"

namespace korvex {

std::expected<void, StepError> stage_loader_library() { return {}; }
std::expected<void, StepError> prepare_profile_folder() { return {}; }
std::expected<WebViewHost, WebViewError> create_web_view(const MainWindow&, std::wstring_view) {
  return WebViewHost(nullptr);
}

}  // namespace korvex
