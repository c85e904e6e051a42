// The browser profile folder, published through WEBVIEW2_USER_DATA_FOLDER.
#pragma once

#include <expected>
#include <string>

#include "shell/step_error.h"

namespace korvex {

// "korvexapp_webview2_data" in the user's local application data folder,
// where Windows keeps it: a profile under the temporary directory is deleted
// by the system's clean-ups. A profile an earlier version kept there is moved
// over once; when it cannot be moved, it is used where it is for this run.
[[nodiscard]] std::expected<void, StepError> prepare_profile_folder();

// The profile's folder in the local application data folder.
[[nodiscard]] std::expected<std::wstring, StepError> profile_folder_path();

}  // namespace korvex
