// A file copied under a name of its own beside the target and then moved into
// place without replacing anything: a run killed mid-copy never leaves a
// half-written file under the target's name, and of two instances copying at
// once the first complete copy stays.
#pragma once

#include <expected>
#include <functional>
#include <string>

#include "shell/system_error.h"

namespace korvex {

// Runs between the complete copy and its move into place, where another
// instance may finish first; only tests put anything there.
using BeforePlacing = std::function<void()>;

// Copies `source` to `target`. A target that appeared meanwhile stays as it
// is and this copy goes: that is success, the target is a complete copy.
[[nodiscard]] std::expected<void, SystemError> copy_file_into_place(const std::wstring& source,
                                                                    const std::wstring& target,
                                                                    const BeforePlacing& before_placing = {});

// Removes what copies to `target` that were cut short left behind. A copy
// under way is held open without sharing its deletion, so it stays.
void remove_abandoned_copies(const std::wstring& target);

}  // namespace korvex
