// The process environment, read as UTF-16.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "shell/step_error.h"

namespace korvex {

// The raw value; nothing when the variable is not set (an empty value is set).
[[nodiscard]] std::optional<std::wstring> read_environment(const wchar_t* name);

// A required variable as Unicode text: absent and unpaired surrogates are errors.
[[nodiscard]] std::expected<std::wstring, StepError> read_environment_text(const wchar_t* name);

// Sets a variable for this process and the ones it starts. A refusal is fatal.
void set_environment_variable(const wchar_t* name, const std::wstring& value);

}  // namespace korvex
