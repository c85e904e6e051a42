// The stand-in's record of the calls it receives: one line per call, with
// its values, kept in process and appended to KORVEX_WEBVIEW2_STANDIN_TRACE.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace korvex::webview2_standin {

void record(std::wstring_view line);
// Records `call`, with " -> 0x…" after it when `result` is a failure, and gives `result` back.
HRESULT record_result(std::wstring_view call, HRESULT result);
// Appends "shown: PAGE" to KORVEX_WEBVIEW2_STANDIN_SHOWN, apart from the record,
// whose order tests compare: when it is painted depends on the display.
void tell_shown(std::wstring_view page);
// Writes the last document NavigateToString was given, as UTF-8, to the file
// KORVEX_WEBVIEW2_STANDIN_DOCUMENT names: what a picture of the page renders.
void keep_document(std::string_view html);

// How values read in the record.
[[nodiscard]] std::wstring quoted(LPCWSTR text);      // "text", or null
[[nodiscard]] std::wstring flag(BOOL value);          // TRUE or FALSE
[[nodiscard]] std::wstring hex(std::uint32_t value);  // 0x0000000F
[[nodiscard]] std::wstring hex(HRESULT value);
[[nodiscard]] std::wstring window(HWND handle);       // 0x1234A
[[nodiscard]] std::wstring rect(const RECT& bounds);  // {0, 0, 1200, 800}
[[nodiscard]] inline std::wstring present(const void* object, const wchar_t* name) {
  return object ? name : L"null";
}

}  // namespace korvex::webview2_standin
