// The browser profile folder, published through WEBVIEW2_USER_DATA_FOLDER.
#pragma once

#include <expected>

#include "shell/step_error.h"

namespace korvex {

[[nodiscard]] std::expected<void, StepError> prepare_profile_folder();

}  // namespace korvex
