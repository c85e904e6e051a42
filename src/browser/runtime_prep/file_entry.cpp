/*
 * Answers what is at a path by its attributes, with links resolved first. The three public
 * questions all go through followed_attributes, which reads the path's own attributes and opens
 * the target only for a reparse point. A failure at either step becomes nullopt, so a path that
 * cannot be read answers false to all three.
 */
#include "browser/runtime_prep/file_entry.h"

#include <windows.h>

#include <optional>

namespace korvex {
namespace {

// The attributes of the entry a link leads to.
std::optional<DWORD> link_target_attributes(const std::wstring& path) {
  // No access asked for and every sharing allowed: this only looks.
  const HANDLE opened = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  // CreateFileW reports failure as INVALID_HANDLE_VALUE, not null, so it is turned away before
  // UniqueFile would take it for a handle to close.
  if (opened == INVALID_HANDLE_VALUE) return std::nullopt;
  const UniqueFile file(opened);
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file.get(), &info)) return std::nullopt;
  return info.dwFileAttributes;
}

std::optional<DWORD> followed_attributes(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return std::nullopt;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return attributes;
  return link_target_attributes(path);
}

}  // namespace

bool entry_exists(const std::wstring& path) {
  return followed_attributes(path).has_value();
}

bool is_folder(const std::wstring& path) {
  const auto attributes = followed_attributes(path);
  return attributes && (*attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool is_file(const std::wstring& path) {
  const auto attributes = followed_attributes(path);
  return attributes && (*attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace korvex
