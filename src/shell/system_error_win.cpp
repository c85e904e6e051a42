#include <windows.h>

#include "shell/system_error.h"
#include "shell/wide.h"

namespace korvex {

SystemError system_error(std::uint32_t code) {
  // The message table's texts are short; a longer one makes the lookup fail
  // (error 122), and the fallback text names that.
  wchar_t buffer[2048];
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                     buffer, static_cast<DWORD>(std::size(buffer)), nullptr);
  const DWORD lookup_error = length == 0 ? GetLastError() : 0;
  return {code, system_message_from_lookup(code, as_u16({buffer, length}), lookup_error)};
}

SystemError last_system_error() { return system_error(GetLastError()); }

}  // namespace korvex
