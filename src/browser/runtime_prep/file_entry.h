// What is at a path, following links: a link whose target is gone counts as nothing.
#pragma once

#include <string>

namespace korvex {

// Any entry, file or folder.
[[nodiscard]] bool entry_exists(const std::wstring& path);
[[nodiscard]] bool is_folder(const std::wstring& path);

}  // namespace korvex
