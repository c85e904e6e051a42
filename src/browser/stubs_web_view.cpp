// Placeholder until the web view host lands.
#include "browser/web_view.h"

namespace korvex {

std::expected<WebViewHost, WebViewError> create_web_view(const MainWindow&, std::wstring_view) {
  return WebViewHost(nullptr);
}

}  // namespace korvex
