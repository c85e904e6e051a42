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

// The page's <title>, which the stand-in's browser window paints.
inline std::wstring offline_page_title() {
  return L"Korvex can't reach " + start_host();
}

// The record's line for the page.
inline std::wstring offline_page_shown() {
  return L"ICoreWebView2.NavigateToString(html titled \"" + offline_page_title() + L"\")";
}

inline std::wstring navigate_call(std::wstring_view address) {
  return L"ICoreWebView2.Navigate(\"" + std::wstring(address) + L"\")";
}

}  // namespace korvex::test
