// Windows path text for the preparation steps, worked out without the system
// so it can be checked anywhere. Portable.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvex {

// `folder` and `name` with one backslash between them, unless `folder`
// already ends with one.
[[nodiscard]] std::u16string join_path(std::u16string_view folder, std::u16string_view name);

// The folder that holds the last component of `path`, trailing separators
// ignored: "C:\a\b" gives "C:\a", "C:\a" gives "C:\", "a" gives "". Nothing for
// a path that is only a root or prefix ("C:\", "\\server\share\", "") .
[[nodiscard]] std::optional<std::u16string_view> parent_folder(std::u16string_view path);

// The search path with `folder` in front; the separator is written even when
// nothing follows it, and a folder already listed is listed again.
[[nodiscard]] std::u16string prepend_search_path(std::u16string_view folder, std::u16string_view previous);

}  // namespace korvex
