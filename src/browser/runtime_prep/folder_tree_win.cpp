/*
 * Binds the portable walk to Windows: CreateDirectoryW makes one folder and is_folder looks for an
 * existing one. Each view is copied into a string first, because a view need not end in a zero.
 */
#include <windows.h>

#include "browser/runtime_prep/file_entry.h"
#include "browser/runtime_prep/folder_tree.h"
#include "shell/wide.h"

namespace korvex {

std::expected<void, StepError> create_folder_tree(const std::wstring& path) {
  const FolderSystem system{
      .create_folder = [](std::u16string_view folder) -> std::expected<void, SystemError> {
        if (CreateDirectoryW(std::wstring(as_wide(folder)).c_str(), nullptr)) return {};
        return std::unexpected(last_system_error());
      },
      .is_folder = [](std::u16string_view folder) { return is_folder(std::wstring(as_wide(folder))); },
  };
  return create_folder_tree(as_u16(path), system);
}

}  // namespace korvex
