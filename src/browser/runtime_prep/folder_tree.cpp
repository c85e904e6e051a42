/*
 * Tries the folder itself first and goes up only when the error's kind is "NotFound". Each step
 * recurses on a shorter path, so the climb must end, and the folders are made on the way back
 * down. With only "C:\" present, "C:\a\b" fails, "C:\a" is made, then "C:\a\b" is tried again.
 */
#include "browser/runtime_prep/folder_tree.h"

#include "browser/runtime_prep/folder_path.h"

namespace korvex {
namespace {

bool parent_is_missing(const SystemError& error) {
  return system_error_kind(error.code) == "NotFound";
}

}  // namespace

std::expected<void, StepError> create_folder_tree(std::u16string_view path, const FolderSystem& system) {
  if (path.empty()) return {};  // the parent of a relative name: the working directory
  auto first = system.create_folder(path);
  if (first) return {};
  if (!parent_is_missing(first.error())) {
    if (system.is_folder(path)) return {};
    return std::unexpected(StepError::system(std::move(first.error())));
  }
  const auto parent = parent_folder(path);
  if (!parent) return std::unexpected(StepError::tree_not_creatable());
  if (auto made = create_folder_tree(*parent, system); !made) return made;

  auto again = system.create_folder(path);
  if (again || system.is_folder(path)) return {};
  return std::unexpected(StepError::system(std::move(again.error())));
}

}  // namespace korvex
