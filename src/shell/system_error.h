// A failed system call's error code with the system's text for it. Portable:
// the text is looked up by system_error() in system_error_win.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace korvex {

struct SystemError {
  std::uint32_t code = 0;
  std::string message;  // the system's text for the code (or a fallback), UTF-8

  // "Access is denied. (os error 5)"
  [[nodiscard]] std::string display() const;
  // Os { code: 5, kind: PermissionDenied, message: "Access is denied." }
  [[nodiscard]] std::string debug() const;
};

// The error kind shown in debug descriptions, named after what the code means.
[[nodiscard]] std::string_view system_error_kind(std::uint32_t code);

// Composes the message for a code from what the message-table lookup gave:
// the text (trimmed), or the fallbacks when there was none or it was not UTF-16.
[[nodiscard]] std::string system_message_from_lookup(std::uint32_t code, std::u16string_view text,
                                                     std::uint32_t lookup_error);

#ifdef _WIN32
// The system's text for `code` (system message table, default language).
[[nodiscard]] SystemError system_error(std::uint32_t code);
// The calling thread's last error, read at once.
[[nodiscard]] SystemError last_system_error();
#endif

}  // namespace korvex
