// What the stand-in records and shows for the program's page for a server
// that cannot be reached, from the start address alone.
#pragma once

#include <string>
#include <string_view>

#include "start_address.h"

namespace korvex::test {

inline std::wstring start_host() {
  std::wstring host(start_address);
  host.erase(0, std::wstring_view(L"https://").size());
  return host.substr(0, host.find(L'/'));
}

// The page's <title>, which the stand-in's browser window paints: for a
// network failure, or for a certificate the server showed (`not_secure`).
inline std::wstring offline_page_title(bool not_secure = false) {
  if (not_secure) return L"Korvex: the connection to " + start_host() + L" is not secure";
  return L"Korvex can't reach " + start_host();
}

// The record's line for the page.
inline std::wstring offline_page_shown(bool not_secure = false) {
  return L"ICoreWebView2.NavigateToString(html titled \"" + offline_page_title(not_secure) + L"\")";
}

inline std::wstring navigate_call(std::wstring_view address) {
  return L"ICoreWebView2.Navigate(\"" + std::wstring(address) + L"\")";
}

}  // namespace korvex::test
