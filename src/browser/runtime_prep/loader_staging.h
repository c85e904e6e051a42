// Copies the WebView2 loader library into a staging folder and puts that folder on PATH.
#pragma once

#include <expected>

#include "shell/step_error.h"

namespace korvex {

[[nodiscard]] std::expected<void, StepError> stage_loader_library();

}  // namespace korvex
