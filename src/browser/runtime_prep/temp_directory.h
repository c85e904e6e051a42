// The user's temporary directory, where both preparation steps keep their folders.
#pragma once

#include <string>
#include <string_view>

namespace korvex {

// As the system reports it (GetTempPath2W where the system has it, otherwise
// GetTempPathW), normally with a trailing backslash. A system that cannot say
// where it is leaves nothing to prepare: that is fatal.
[[nodiscard]] std::wstring temp_directory();

// The folder `name` in the temporary directory.
[[nodiscard]] std::wstring temp_folder(std::wstring_view name);

}  // namespace korvex
