#include "browser/runtime_prep/profile_folder.h"

#include <windows.h>
// After windows.h, which it needs.
#include <knownfolders.h>
#include <shlobj.h>

#include <memory>
#include <string>

#include "browser/runtime_prep/file_entry.h"
#include "browser/runtime_prep/folder_copy.h"
#include "browser/runtime_prep/folder_path.h"
#include "browser/runtime_prep/folder_tree.h"
#include "browser/runtime_prep/temp_directory.h"
#include "shell/co_task_text.h"
#include "shell/console.h"
#include "shell/environment.h"
#include "shell/system_error.h"
#include "shell/text.h"
#include "shell/wide.h"

namespace korvex {
namespace {

constexpr wchar_t profile_folder_name[] = L"korvexapp_webview2_data";

void could_not_move(const std::wstring& folder, const std::string& reason, const std::wstring& old) {
  out_line("Could not move the WebView2 user data folder to " + to_utf8_lossy(folder) + ": " + reason +
           "; using " + to_utf8_lossy(old) + " for this run");
}

// Two instances started together may both find the old profile; the one whose
// move comes second finds the folder in place, made by the first.
bool moved_by_another_instance(const std::wstring& folder) {
  if (!is_folder(folder)) return false;
  out_line("The WebView2 user data folder was moved to " + to_utf8_lossy(folder) +
           " by another instance; using it");
  return true;
}

// A copy under a name of this process's own beside `folder`, checked to hold
// the same files with the same sizes, then renamed into place: a copy cut
// short never looks like a profile. A copy that is not used goes again.
std::expected<void, StepError> copy_profile_into_place(const std::wstring& old, const std::wstring& folder,
                                                       const MoveFolder& move) {
  // In hexadecimal: std::to_wstring would link the C runtime's formatter in.
  const std::wstring copy = folder + L".copy-" + to_wide(hex_digits(GetCurrentProcessId()));
  std::expected<void, StepError> result = copy_folder_tree(old, copy);
  if (result) {
    const auto original = list_folder_tree(old);
    if (!original || original != list_folder_tree(copy)) {
      result = std::unexpected(StepError::message("the copy does not hold the same files"));
    }
  }
  if (result) {
    if (auto renamed = move(copy, folder); !renamed)
      result = std::unexpected(StepError::system(renamed.error()));
  }
  if (!result) remove_folder_tree(copy);
  return result;
}

// A profile of an earlier version, under the temporary directory, moves to
// `folder` once. On the same volume that is a rename; on another, a checked
// copy, and the old folder stays as it was. No profile is ever deleted; only a
// copy of this run's own that is not used goes again. Gives the folder to use
// for this run.
std::wstring take_over_old_profile(const std::wstring& folder, const MoveFolder& move) {
  if (entry_exists(folder)) return folder;
  const std::wstring old = temp_folder(profile_folder_name);
  if (!is_folder(old)) return folder;
  if (const auto parent = parent_folder(as_u16(folder))) {
    // The local application data folder normally exists; the move needs it.
    (void)create_folder_tree(std::wstring(as_wide(*parent)));
  }
  const auto moved = move(old, folder);
  if (moved) return folder;
  if (moved_by_another_instance(folder)) return folder;
  if (moved.error().code != ERROR_NOT_SAME_DEVICE) {
    // Another instance is using it: the next run tries again.
    could_not_move(folder, moved.error().display(), old);
    return old;
  }
  const auto copied = copy_profile_into_place(old, folder, move);
  if (copied) {
    out_line("Copied the WebView2 user data folder to " + to_utf8_lossy(folder) + " from another volume; " +
             to_utf8_lossy(old) + " is left as it was");
    return folder;
  }
  if (moved_by_another_instance(folder)) return folder;
  could_not_move(folder, copied.error().display(), old);
  return old;
}

}  // namespace

std::expected<std::wstring, StepError> profile_folder_path() {
  wchar_t* found = nullptr;
  const HRESULT result = SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &found);
  const CoTaskText local(found);
  if (FAILED(result))
    return std::unexpected(StepError::system(system_error(static_cast<std::uint32_t>(result))));
  return std::wstring(as_wide(join_path(as_u16(local.get()), as_u16(profile_folder_name))));
}

std::expected<void, SystemError> move_folder(const std::wstring& from, const std::wstring& to) {
  if (MoveFileExW(from.c_str(), to.c_str(), 0)) return {};
  return std::unexpected(last_system_error());
}

std::expected<void, StepError> prepare_profile_folder() {
  return prepare_profile_folder(move_folder);
}

std::expected<void, StepError> prepare_profile_folder(const MoveFolder& move) {
  auto path = profile_folder_path();
  if (!path) return std::unexpected(std::move(path.error()));
  const std::wstring folder = take_over_old_profile(*path, move);
  if (auto made = create_folder_tree(folder); !made) return made;
  // The folder stays even when its path cannot be published: it is created first.
  if (!is_valid_utf16(as_u16(folder)))
    return std::unexpected(StepError::message("Invalid temp directory path"));
  // The browser loader reads the folder from here; an inherited value is replaced.
  set_environment_variable(L"WEBVIEW2_USER_DATA_FOLDER", folder);
  out_line("WebView2 user data folder set to: " + to_utf8_lossy(folder));
  return {};
}

}  // namespace korvex
