/*
 * Walks folder trees with FindFirstFileW to copy, list or remove them, recursing once per folder.
 * for_each_entry is the shared loop: a callback that returns false stops it, and in copying and
 * listing that false travels up through every level. Both skip the same links and left-out paths,
 * so a listing of the source can be compared with one of the copy. Removal leaves nothing out on
 * purpose and carries on past failures.
 */
#include "browser/runtime_prep/folder_copy.h"

#include <windows.h>

#include <algorithm>
#include <functional>

#include "shell/system_error.h"

namespace korvex {
namespace {

struct CloseFind {
  HANDLE find;
  ~CloseFind() { FindClose(find); }
};

// Calls `visit` with the name and data of each entry directly in `folder`;
// false when the folder cannot be read or `visit` returns false.
bool for_each_entry(const std::wstring& folder, const std::function<bool(const WIN32_FIND_DATAW&)>& visit) {
  WIN32_FIND_DATAW data{};
  const HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return false;
  // Set up only once the handle is known to be good; from here every return, also one forced by
  // `visit`, closes the search.
  const CloseFind closing{find};
  do {
    const std::wstring_view name = data.cFileName;
    // The search also returns the folder itself and its parent, and recursing into them would not
    // end. `continue` still runs the loop condition, so it moves on to the next entry.
    if (name == L"." || name == L"..") continue;
    if (!visit(data)) return false;
  } while (FindNextFileW(find, &data));
  // FindNextFileW returns false at the end and on an error alike; only this code means that every
  // entry was seen.
  return GetLastError() == ERROR_NO_MORE_FILES;
}

bool is_folder_entry(const WIN32_FIND_DATAW& data) {
  return (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool is_link(const WIN32_FIND_DATAW& data) {
  return (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

std::uint64_t whole(DWORD high, DWORD low) {
  // Widened before the shift, because a DWORD cannot be shifted by its full 32 bits. High 1 and
  // low 5 give 4294967301.
  return (std::uint64_t{high} << 32) | low;
}

std::wstring below(const std::wstring& relative, const wchar_t* name) {
  return relative.empty() ? std::wstring(name) : relative + L"\\" + name;
}

bool list_into(const std::wstring& root, const std::wstring& relative, const LeaveOut& leave_out,
               std::vector<FolderEntry>& entries) {
  const std::wstring folder = relative.empty() ? root : root + L"\\" + relative;
  return for_each_entry(folder, [&](const WIN32_FIND_DATAW& data) {
    const std::wstring path = below(relative, data.cFileName);
    // Tested before the folder case, since a link to a folder has the directory attribute too and
    // would be walked into. Returning true passes the entry over and keeps the listing going.
    if (is_link(data) || (leave_out && leave_out(path))) return true;
    if (is_folder_entry(data)) {
      // Folders are listed with time 0 because the copy does not carry their times over; a real
      // time would make a good copy compare unequal.
      entries.push_back({path, true, 0, 0});
      return list_into(root, path, leave_out, entries);
    }
    entries.push_back({path, false, whole(data.nFileSizeHigh, data.nFileSizeLow),
                       whole(data.ftLastWriteTime.dwHighDateTime, data.ftLastWriteTime.dwLowDateTime)});
    return true;
  });
}

// The copy's time is the one the original had when it was found, so that a
// check of the copy against that listing sees a file rewritten meanwhile.
bool copy_file_with_time(const std::wstring& source, const std::wstring& target, const FILETIME& written) {
  if (!CopyFileW(source.c_str(), target.c_str(), TRUE)) return false;
  const HANDLE file = CreateFileW(target.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const BOOL set = SetFileTime(file, nullptr, nullptr, &written);
  // CloseHandle may change the thread's last error, which the caller reads after a false return,
  // so SetFileTime's value is kept across it.
  const DWORD error = GetLastError();
  CloseHandle(file);
  SetLastError(error);
  return set != FALSE;
}

struct CopyWalk {
  const LeaveOut& leave_out;
  std::vector<std::wstring>* links;

  std::expected<void, StepError> copy(const std::wstring& from, const std::wstring& to,
                                      const std::wstring& relative) const {
    // Fails when `to` already exists, so a copy is never mixed into an older folder.
    if (!CreateDirectoryW(to.c_str(), nullptr))
      return std::unexpected(StepError::system(last_system_error()));
    std::expected<void, StepError> result;
    const bool read = for_each_entry(from, [&](const WIN32_FIND_DATAW& data) {
      const std::wstring source = from + L"\\" + data.cFileName;
      const std::wstring path = below(relative, data.cFileName);
      // Comes ahead of leave_out, so a link is reported in `links` even where its path would be
      // left out.
      if (is_link(data)) {
        if (links) links->push_back(source);
        return true;
      }
      if (leave_out && leave_out(path)) return true;
      const std::wstring target = to + L"\\" + data.cFileName;
      if (is_folder_entry(data)) {
        result = copy(source, target, path);
        return result.has_value();
      }
      if (copy_file_with_time(source, target, data.ftLastWriteTime)) return true;
      result = std::unexpected(StepError::system(last_system_error()));
      return false;
    });
    // A false walk has two causes. An error already in `result` came from the callback and is
    // kept; otherwise reading the folder itself failed.
    if (!read && result) return std::unexpected(StepError::system(last_system_error()));
    return result;
  }
};

}  // namespace

std::expected<void, StepError> copy_folder_tree(const std::wstring& from, const std::wstring& to,
                                                const LeaveOut& leave_out, std::vector<std::wstring>* links) {
  return CopyWalk{leave_out, links}.copy(from, to, {});
}

std::optional<std::vector<FolderEntry>> list_folder_tree(const std::wstring& root,
                                                         const LeaveOut& leave_out) {
  std::vector<FolderEntry> entries;
  if (!list_into(root, {}, leave_out, entries)) return std::nullopt;
  // The system promises no order of entries; sorted by path, two listings can be compared with ==.
  std::ranges::sort(entries, {}, &FolderEntry::path);
  return entries;
}

void remove_folder_tree(const std::wstring& root) {
  (void)for_each_entry(root, [&](const WIN32_FIND_DATAW& data) {
    const std::wstring path = root + L"\\" + data.cFileName;
    if (is_link(data) && is_folder_entry(data)) {
      RemoveDirectoryW(path.c_str());  // the link only, never what it leads to
    } else if (is_folder_entry(data)) {
      remove_folder_tree(path);
    } else {
      SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);  // a read-only file would stay
      DeleteFileW(path.c_str());
    }
    return true;
  });
  // Works only on an empty folder, so an entry that could not be deleted keeps all the folders
  // above it. The search on `root` is closed by now.
  RemoveDirectoryW(root.c_str());
}

}  // namespace korvex
