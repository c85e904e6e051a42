// Test support: the system's own message for an error code, asked for here
// the plain way, as the oracle for the program's error texts.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "shell/text.h"
#include "shell/wide.h"

namespace korvex::test {

// FormatMessage's text for the code, without the line break it ends with;
// empty when the system has none.
inline std::string system_text(std::uint32_t code) {
  wchar_t buffer[2048] = {};
  const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                      code, 0, buffer, static_cast<DWORD>(std::size(buffer)), nullptr);
  std::wstring text(buffer, length);
  while (text.ends_with(L'\n') || text.ends_with(L'\r')) text.pop_back();
  return to_utf8_lossy(text);
}

// How the program shows a failed call with that code and the system's message
// (in debug form, whose rules the host tests pin with literal texts).
inline std::string system_failure_text(std::uint32_t code) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(code));
  return std::string("WebView2Error(WindowsError(Error { code: HRESULT(") + hex +
         "), message: " + debug_form(system_text(code)) + " }))";
}

}  // namespace korvex::test
