/*
 * Copies a file to a name of its own beside the target, then renames it through the handle that is
 * still open. copy_file_into_place opens the source, creates a PartialCopy, fills it and places
 * it; on a return before that, the destructor deletes the partial file. remove_abandoned_copies
 * recognises leftovers by the pattern partial_name writes, so the two must change together.
 */
#include "browser/runtime_prep/partial_copy.h"

#include <windows.h>

#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "browser/runtime_prep/file_entry.h"
#include "shell/text.h"
#include "shell/wide.h"

namespace korvex {
namespace {

constexpr std::wstring_view partial_suffix = L".partial";

// The target's name, a dot, something of this run's own and the suffix.
// In hexadecimal: std::to_wstring would link the C runtime's formatter in.
std::wstring partial_name(const std::wstring& target) {
  // The process id keeps instances running at once apart, and the tick count tells apart runs that
  // are given the same id later.
  return target + L"." + to_wide(hex_digits(GetCurrentProcessId())) + L"-" +
         to_wide(hex_digits(GetTickCount64())) + std::wstring(partial_suffix);
}

bool is_partial_name(std::wstring_view file, std::wstring_view target_name) {
  // The length test comes first: it keeps the index below in range and demands something between
  // dot and suffix. For "a.dll" a name needs more than 5 + 1 + 8 = 14 characters, so
  // "a.dll.partial" with 13 is refused.
  return file.size() > target_name.size() + 1 + partial_suffix.size() && file.starts_with(target_name) &&
         file[target_name.size()] == L'.' && file.ends_with(partial_suffix);
}

std::expected<UniqueFile, SystemError> open_file(const std::wstring& path, DWORD access, DWORD sharing,
                                                 DWORD disposition) {
  const HANDLE opened =
      CreateFileW(path.c_str(), access, sharing, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (opened == INVALID_HANDLE_VALUE) return std::unexpected(last_system_error());
  return UniqueFile(opened);
}

std::expected<void, SystemError> copy_bytes(HANDLE from, HANDLE to) {
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(from, buffer.data(), static_cast<DWORD>(buffer.size()), &read, nullptr)) {
      return std::unexpected(last_system_error());
    }
    // A read that succeeds with no bytes is the end of the file; an empty source gives an empty
    // copy.
    if (read == 0) return {};
    for (DWORD done = 0; done < read;) {
      DWORD written = 0;
      if (!WriteFile(to, buffer.data() + done, read - done, &written, nullptr)) {
        return std::unexpected(last_system_error());
      }
      done += written;
    }
  }
}

// Renames the open file; fails when anything already has the new name.
std::expected<void, SystemError> rename_without_replacing(HANDLE file, const std::wstring& to) {
  const std::size_t name_bytes = to.size() * sizeof(wchar_t);
  const std::size_t size = sizeof(FILE_RENAME_INFO) + name_bytes;
  // Elements of 64 bits give the structure its alignment, and the count is rounded up: 50 bytes
  // take 57 / 8 = 7 elements.
  std::vector<std::uint64_t> storage((size + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t));
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(storage.data());
  info->ReplaceIfExists = FALSE;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(name_bytes);
  std::memcpy(info->FileName, to.data(), name_bytes);
  if (!SetFileInformationByHandle(file, FileRenameInfo, info, static_cast<DWORD>(size))) {
    return std::unexpected(last_system_error());
  }
  return {};
}

// This run's copy while it is written: held open without sharing its
// deletion, so that another instance's clean-up leaves it alone, and deleted
// again unless it was placed.
class PartialCopy {
 public:
  static std::expected<PartialCopy, SystemError> create(const std::wstring& target) {
    std::wstring path = partial_name(target);
    // DELETE access is what renaming through the handle requires. CREATE_NEW fails on a name
    // already taken instead of writing into another copy.
    auto file = open_file(path, GENERIC_WRITE | DELETE, FILE_SHARE_READ, CREATE_NEW);
    if (!file) return std::unexpected(file.error());
    return PartialCopy(std::move(path), std::move(*file));
  }
  // A move empties file_, so the destructor of the object moved from finds nothing to delete.
  PartialCopy(PartialCopy&&) = default;
  PartialCopy& operator=(PartialCopy&&) = delete;
  ~PartialCopy() {
    if (!file_ || placed_) return;
    // Closed first: this handle does not share deletion, so DeleteFileW would fail while it is
    // open.
    file_.reset();
    DeleteFileW(path_.c_str());
  }

  [[nodiscard]] HANDLE handle() const { return file_.get(); }
  [[nodiscard]] std::expected<void, SystemError> place(const std::wstring& target) {
    auto renamed = rename_without_replacing(file_.get(), target);
    placed_ = renamed.has_value();
    return renamed;
  }

 private:
  PartialCopy(std::wstring path, UniqueFile file) : path_(std::move(path)), file_(std::move(file)) {}
  std::wstring path_;
  UniqueFile file_;
  bool placed_ = false;
};

struct CloseSearch {
  void operator()(HANDLE search) const { FindClose(search); }
};

}  // namespace

std::expected<void, SystemError> copy_file_into_place(const std::wstring& source, const std::wstring& target,
                                                 const BeforePlacing& before_placing) {
  // Sharing only reading keeps writers out of the source during the copy, so it cannot mix old and
  // new content.
  const auto from = open_file(source, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  if (!from) return std::unexpected(from.error());
  auto partial = PartialCopy::create(target);
  if (!partial) return std::unexpected(partial.error());
  if (auto copied = copy_bytes(from->get(), partial->handle()); !copied) return copied;
  if (before_placing) before_placing();
  // A failed rename is success when a file is at the target now; a folder there, or nothing,
  // passes the error on. Either way placed_ stays false and the partial file is deleted.
  if (auto placed = partial->place(target); !placed && !is_file(target)) return placed;
  return {};
}

void remove_abandoned_copies(const std::wstring& target) {
  const std::size_t name_at = target.find_last_of(L'\\') + 1;  // 0 when there is no folder
  const std::wstring_view target_name = std::wstring_view(target).substr(name_at);
  WIN32_FIND_DATAW found{};
  const HANDLE search = FindFirstFileW((target + L".*" + std::wstring(partial_suffix)).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  const std::unique_ptr<void, CloseSearch> owner(search);
  do {
    // Checked again by name because the search pattern is looser: Windows also matches it against
    // short file names.
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
        is_partial_name(found.cFileName, target_name)) {
      // Fails, and the file stays, while its writer holds it.
      DeleteFileW((target.substr(0, name_at) + found.cFileName).c_str());
    }
  } while (FindNextFileW(search, &found));
}

}  // namespace korvex
