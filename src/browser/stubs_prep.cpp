// Placeholders until the runtime preparation steps land.
#include "browser/loader_staging.h"
#include "browser/profile_folder.h"

namespace korvex {

std::expected<void, StepError> stage_loader_library() { return {}; }
std::expected<void, StepError> prepare_profile_folder() { return {}; }

}  // namespace korvex
