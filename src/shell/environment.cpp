/*
 * Reads and sets process environment variables, keeping an unset variable apart from an empty one.
 */
#include "shell/environment.h"

#include <windows.h>

#include "shell/fatal.h"
#include "shell/wide.h"

namespace korvex {

std::optional<std::wstring> read_environment(const wchar_t* name) {
  std::wstring value;
  DWORD capacity = 256;
  for (;;) {
    // A value of 300 units makes the first call return 301; the second, with that capacity,
    // returns 300 and ends the loop. It is a loop because the value can grow between two calls.
    value.resize(capacity);
    // An empty value also returns 0; clearing the last error first keeps a stale code from passing
    // for "not found".
    SetLastError(ERROR_SUCCESS);
    const DWORD n = GetEnvironmentVariableW(name, value.data(), capacity);
    if (n == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::wstring();
    }
    if (n < capacity) {
      value.resize(n);
      return value;
    }
    capacity = n;  // n counts the terminating NUL when the buffer was too small
  }
}

std::expected<std::wstring, StepError> read_environment_text(const wchar_t* name) {
  auto value = read_environment(name);
  if (!value) return std::unexpected(StepError::environment_not_found());
  if (!is_valid_utf16(as_u16(*value))) {
    return std::unexpected(StepError::environment_not_unicode(std::u16string(as_u16(*value))));
  }
  return std::move(*value);
}

void set_environment_variable(const wchar_t* name, const std::wstring& value) {
  if (!SetEnvironmentVariableW(name, value.c_str())) {
    const SystemError error = last_system_error();
    fatal("failed to set environment variable `" + debug_form(as_u16(name)) + "` to `" +
          debug_form(as_u16(value)) + "`: " + error.display());
  }
}

}  // namespace korvex
