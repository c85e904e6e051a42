// Error codes and texts of failed system and COM calls. Portable: the lookups
// themselves are in web_view_error_win.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace korvex {

// A thread's last error as an HRESULT: a positive error is a Win32 code
// (0x80070000 with its low 16 bits), anything else is used as it is.
[[nodiscard]] constexpr std::uint32_t hresult_from_last_error(std::uint32_t error) {
  return static_cast<std::int32_t>(error) > 0 ? 0x80070000u | (error & 0xFFFFu) : error;
}

// Where the system keeps the text for a code: NT status codes wrapped as
// HRESULTs (facility bit 0x10000000) are in ntdll's message table, without that bit.
struct MessageTable {
  bool ntdll = false;
  std::uint32_t id = 0;
  bool operator==(const MessageTable&) const = default;
};
[[nodiscard]] constexpr MessageTable message_table_for(std::uint32_t code) {
  constexpr std::uint32_t nt_facility_bit = 0x10000000u;
  if ((code & nt_facility_bit) != 0) return {true, code & ~nt_facility_bit};
  return {false, code};
}

// A message as the error keeps it: trailing white space removed, as UTF-8
// (an unpaired surrogate becomes U+FFFD).
[[nodiscard]] std::string error_message_text(std::u16string_view text);

}  // namespace korvex
