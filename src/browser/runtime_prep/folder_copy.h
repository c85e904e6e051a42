// Copying a folder with everything in it, checking the copy, and removing a
// copy that is not wanted: how a profile moves to another volume, where a
// folder cannot simply be renamed.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/step_error.h"

namespace korvex {

// One entry below a folder: its path relative to that folder, and a file's
// size and last-write time (a FILETIME's 64 bits).
struct FolderEntry {
  std::wstring path;
  bool folder = false;
  std::uint64_t size = 0;
  std::uint64_t written = 0;
  bool operator==(const FolderEntry&) const = default;
};

// What a copy and its listing pass over, by the path relative to the folder
// copied; a folder passed over goes with everything in it. Links (reparse
// points) are passed over always: they lead out of the folder, or round in it.
using LeaveOut = std::function<bool(std::wstring_view relative)>;

// Makes `to`, which must not exist, and copies every folder and file of `from`
// into it, each file with its last-write time. The links passed over are
// added to `links` (their full paths), when it is given.
[[nodiscard]] std::expected<void, StepError> copy_folder_tree(const std::wstring& from,
                                                              const std::wstring& to,
                                                              const LeaveOut& leave_out = {},
                                                              std::vector<std::wstring>* links = nullptr);

// Every entry below `root` that a copy takes, in a fixed order; nothing when
// one cannot be read.
[[nodiscard]] std::optional<std::vector<FolderEntry>> list_folder_tree(const std::wstring& root,
                                                                       const LeaveOut& leave_out = {});

// Removes `root` and everything in it, as far as it can.
void remove_folder_tree(const std::wstring& root);

}  // namespace korvex
