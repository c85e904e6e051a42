// Copying a folder with everything in it, checking the copy, and removing a
// copy that is not wanted: how a profile moves to another volume, where a
// folder cannot simply be renamed.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "shell/step_error.h"

namespace korvex {

// One entry below a folder: its path relative to that folder, and a file's size.
struct FolderEntry {
  std::wstring path;
  bool folder = false;
  std::uint64_t size = 0;
  bool operator==(const FolderEntry&) const = default;
};

// Makes `to`, which must not exist, and copies every folder and file of `from` into it.
[[nodiscard]] std::expected<void, StepError> copy_folder_tree(const std::wstring& from,
                                                              const std::wstring& to);

// Every entry below `root`, in a fixed order; nothing when one cannot be read.
[[nodiscard]] std::optional<std::vector<FolderEntry>> list_folder_tree(const std::wstring& root);

// Removes `root` and everything in it, as far as it can.
void remove_folder_tree(const std::wstring& root);

}  // namespace korvex
