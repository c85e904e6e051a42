#include "browser/runtime_prep/profile_folder.h"

#include <windows.h>
// After windows.h, which it needs.
#include <knownfolders.h>
#include <shlobj.h>

#include <memory>
#include <string>

#include "browser/runtime_prep/file_entry.h"
#include "browser/runtime_prep/folder_path.h"
#include "browser/runtime_prep/folder_tree.h"
#include "browser/runtime_prep/temp_directory.h"
#include "shell/console.h"
#include "shell/environment.h"
#include "shell/system_error.h"
#include "shell/wide.h"

namespace korvex {
namespace {

constexpr wchar_t profile_folder_name[] = L"korvexapp_webview2_data";

struct FreeTaskMemory {
  void operator()(wchar_t* text) const { CoTaskMemFree(text); }
};

// A profile of an earlier version, under the temporary directory, moves to
// `folder` once: on the same volume a move is a rename, and nothing is ever
// deleted. Gives the folder to use for this run.
std::wstring take_over_old_profile(const std::wstring& folder) {
  if (entry_exists(folder)) return folder;
  const std::wstring old = temp_folder(profile_folder_name);
  if (!is_folder(old)) return folder;
  if (const auto parent = parent_folder(as_u16(folder))) {
    // The local application data folder normally exists; the move needs it.
    (void)create_folder_tree(std::wstring(as_wide(*parent)));
  }
  if (MoveFileExW(old.c_str(), folder.c_str(), 0)) return folder;
  // Another instance is using it, or it is on another volume: next run tries again.
  const SystemError error = last_system_error();
  out_line("Could not move the WebView2 user data folder to " + to_utf8_lossy(folder) + ": " +
           error.display() + "; using " + to_utf8_lossy(old) + " for this run");
  return old;
}

}  // namespace

std::expected<std::wstring, StepError> profile_folder_path() {
  wchar_t* found = nullptr;
  const HRESULT result = SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &found);
  const std::unique_ptr<wchar_t, FreeTaskMemory> local(found);
  if (FAILED(result))
    return std::unexpected(StepError::system(system_error(static_cast<std::uint32_t>(result))));
  return std::wstring(as_wide(join_path(as_u16(local.get()), as_u16(profile_folder_name))));
}

std::expected<void, StepError> prepare_profile_folder() {
  auto path = profile_folder_path();
  if (!path) return std::unexpected(std::move(path.error()));
  const std::wstring folder = take_over_old_profile(*path);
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
