// Copies the WebView2 loader library into a staging folder and puts that folder on PATH.
#pragma once

#include <expected>

#include "browser/runtime_prep/partial_copy.h"
#include "shell/step_error.h"

namespace korvex {

// `before_placing` runs between the copy and its move into place.
[[nodiscard]] std::expected<void, StepError> stage_loader_library(const BeforePlacing& before_placing = {});

}  // namespace korvex
