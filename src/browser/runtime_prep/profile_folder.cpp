#include "browser/runtime_prep/profile_folder.h"

#include <string>

#include "browser/runtime_prep/folder_tree.h"
#include "browser/runtime_prep/temp_directory.h"
#include "shell/console.h"
#include "shell/environment.h"
#include "shell/wide.h"

namespace korvex {

std::expected<void, StepError> prepare_profile_folder() {
  const std::wstring folder = temp_folder(L"korvexapp_webview2_data");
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
