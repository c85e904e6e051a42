// Creating a folder together with every missing parent. The walk itself is
// portable; the system's part comes in through FolderSystem.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "shell/step_error.h"
#include "shell/system_error.h"

namespace korvex {

struct FolderSystem {
  // Creates one folder whose parent exists; the system's error when it cannot.
  std::function<std::expected<void, SystemError>(std::u16string_view)> create_folder;
  // True when a folder (following links) is at the path.
  std::function<bool(std::u16string_view)> is_folder;
};

// An existing folder is success. A failure for a missing parent creates the
// parent the same way and tries again; any other failure still counts as
// success when a folder is there now (someone else made it). A path without a
// parent that cannot be made gives the "failed to create whole tree" error.
[[nodiscard]] std::expected<void, StepError> create_folder_tree(std::u16string_view path,
                                                                const FolderSystem& system);

#ifdef _WIN32
// The same with the system's folders.
[[nodiscard]] std::expected<void, StepError> create_folder_tree(const std::wstring& path);
#endif

}  // namespace korvex
