#include "browser/runtime_prep/profile_copy.h"

#include <windows.h>

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "browser/runtime_prep/file_entry.h"
#include "browser/runtime_prep/folder_copy.h"
#include "browser/runtime_prep/profile_cache.h"
#include "shell/console.h"
#include "shell/text.h"
#include "shell/wide.h"

namespace korvex {
namespace {

constexpr std::wstring_view copy_infix = L".copy-";
constexpr std::wstring_view lock_suffix = L".lock";

std::wstring copy_name(const std::wstring& folder) {
  // In hexadecimal: std::to_wstring would link the C runtime's formatter in.
  return folder + std::wstring(copy_infix) + to_wide(hex_digits(GetCurrentProcessId()));
}

std::wstring lock_of(const std::wstring& copy) {
  return copy + std::wstring(lock_suffix);
}

// Held while the copy is made and placed; it goes by itself when its handle
// does, a killed run's too.
std::expected<UniqueFile, SystemError> hold_copy_lock(const std::wstring& copy) {
  const HANDLE lock = CreateFileW(lock_of(copy).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (lock == INVALID_HANDLE_VALUE) return std::unexpected(last_system_error());
  return UniqueFile(lock);
}

// A lock another process holds cannot be opened for deletion.
bool copy_is_live(const std::wstring& copy) {
  const HANDLE lock =
      CreateFileW(lock_of(copy).c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (lock != INVALID_HANDLE_VALUE) {
    CloseHandle(lock);  // abandoned: it goes with the handle
    return false;
  }
  return GetLastError() == ERROR_SHARING_VIOLATION;
}

// Whether a browser uses the folder now: its lock cannot be opened for writing.
std::optional<SystemError> browser_using(const std::wstring& user_data_folder) {
  const HANDLE lock =
      CreateFileW(browser_lock_of(user_data_folder).c_str(), GENERIC_WRITE,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (lock != INVALID_HANDLE_VALUE) {
    CloseHandle(lock);
    return std::nullopt;
  }
  const SystemError error = last_system_error();
  if (error.code == ERROR_FILE_NOT_FOUND || error.code == ERROR_PATH_NOT_FOUND) return std::nullopt;
  return error;  // in use, or it cannot be told: the folder is used where it is
}

bool left_out(std::wstring_view relative) {
  return is_rebuilt_cache(as_u16(relative));
}

void name_links(std::vector<std::wstring> links) {
  if (links.empty()) return;
  std::ranges::sort(links);  // the file system's own order is none
  std::string line = "Left out of the WebView2 user data folder's copy, as links are not followed:";
  for (std::size_t i = 0; i < links.size(); ++i) line += (i == 0 ? " " : ", ") + to_utf8_lossy(links[i]);
  out_line(line);
}

// The copy, made and checked: the old folder's listing before the copy, the
// copy's, and the old folder's after it must all be the same (names, sizes,
// last-write times), and no browser may have started on the old one meanwhile.
std::expected<void, StepError> make_checked_copy(const std::wstring& old, const std::wstring& copy,
                                                 const BeforeCheck& before_check) {
  const auto before = list_folder_tree(old, left_out);
  if (!before) return std::unexpected(StepError::system(last_system_error()));
  std::vector<std::wstring> links;
  if (auto copied = copy_folder_tree(old, copy, left_out, &links); !copied) return copied;
  name_links(std::move(links));
  if (before_check) before_check(copy);
  if (list_folder_tree(copy, left_out) != before) {
    return std::unexpected(StepError::message("the copy does not hold the same files"));
  }
  if (list_folder_tree(old, left_out) != before || browser_using(old)) {
    return std::unexpected(StepError::message("the profile changed while it was copied"));
  }
  return {};
}

}  // namespace

std::wstring browser_lock_of(const std::wstring& user_data_folder) {
  return user_data_folder + L"\\EBWebView\\lockfile";
}

std::expected<void, StepError> copy_profile_into_place(const std::wstring& old, const std::wstring& folder,
                                                       const MoveFolder& move,
                                                       const BeforeCheck& before_check) {
  if (const auto in_use = browser_using(old)) return std::unexpected(StepError::system(*in_use));
  const std::wstring copy = copy_name(folder);
  auto lock = hold_copy_lock(copy);
  if (!lock) return std::unexpected(StepError::system(lock.error()));
  std::expected<void, StepError> result = make_checked_copy(old, copy, before_check);
  if (result) {
    if (auto renamed = move(copy, folder); !renamed)
      result = std::unexpected(StepError::system(renamed.error()));
  }
  if (!result) remove_folder_tree(copy);
  return result;
}

void remove_abandoned_profile_copies(const std::wstring& folder) {
  const std::size_t name_at = folder.find_last_of(L'\\') + 1;
  const std::wstring parent = folder.substr(0, name_at);
  WIN32_FIND_DATAW found{};
  const HANDLE search = FindFirstFileW((folder + std::wstring(copy_infix) + L"*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  std::vector<std::wstring> copies;
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) copies.push_back(parent + found.cFileName);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  for (const std::wstring& copy : copies) {
    if (!copy_is_live(copy)) remove_folder_tree(copy);
  }
}

}  // namespace korvex
