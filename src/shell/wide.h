// Windows' wchar_t is UTF-16; portable code speaks char16_t. These views
// cross between the two without copying.
#pragma once

#include <string>
#include <string_view>

#include "shell/text.h"

namespace korvex {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows only: wchar_t is UTF-16 there");

inline std::u16string_view as_u16(std::wstring_view text) {
  return {reinterpret_cast<const char16_t*>(text.data()), text.size()};
}
inline std::wstring_view as_wide(std::u16string_view text) {
  return {reinterpret_cast<const wchar_t*>(text.data()), text.size()};
}
inline std::wstring to_wide(std::string_view utf8) { return std::wstring(as_wide(utf8_to_utf16(utf8))); }
// For console lines: an unpaired surrogate shows as U+FFFD.
inline std::string to_utf8_lossy(std::wstring_view text) { return utf16_to_utf8_lossy(as_u16(text)); }

}  // namespace korvex
