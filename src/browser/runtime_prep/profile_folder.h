// The browser profile folder, published through WEBVIEW2_USER_DATA_FOLDER.
#pragma once

#include <expected>
#include <functional>
#include <string>

#include "browser/runtime_prep/profile_copy.h"
#include "shell/step_error.h"

namespace korvex {

// "korvexapp_webview2_data" in the user's local application data folder,
// where Windows keeps it: a profile under the temporary directory is deleted
// by the system's clean-ups. A profile an earlier version kept there is moved
// over once (on another volume, copied and checked, the old one left as it
// was); when it cannot be moved, it is used where it is for this run.
[[nodiscard]] std::expected<void, StepError> prepare_profile_folder();

// How the step moves a folder: a rename that never replaces anything, the
// system's error when it fails. A test puts another instance's move first.
[[nodiscard]] std::expected<void, SystemError> move_folder(const std::wstring& from, const std::wstring& to);

// The same step, with the moves made through `move`, and `before_check` run
// between a copy across volumes and its check.
[[nodiscard]] std::expected<void, StepError> prepare_profile_folder(const MoveFolder& move,
                                                                    const BeforeCheck& before_check = {});

// The profile's folder in the local application data folder.
[[nodiscard]] std::expected<std::wstring, StepError> profile_folder_path();

}  // namespace korvex
