// What is at a path, following links: a link whose target is gone counts as nothing.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

namespace korvex {

// Any entry, file or folder.
[[nodiscard]] bool entry_exists(const std::wstring& path);
[[nodiscard]] bool is_folder(const std::wstring& path);
// An entry that is not a folder.
[[nodiscard]] bool is_file(const std::wstring& path);

struct CloseFile {
  void operator()(HANDLE file) const { CloseHandle(file); }
};
// An open file's handle (never INVALID_HANDLE_VALUE), closed by its owner.
using UniqueFile = std::unique_ptr<void, CloseFile>;

}  // namespace korvex
