// A profile copied to another volume: made under a name of this process's own
// beside its new place while no browser uses the old one, without the caches
// the browser rebuilds by itself, checked against the old one before and
// after, then renamed into place. The old folder is never changed.
#pragma once

#include <expected>
#include <functional>
#include <string>

#include "shell/step_error.h"
#include "shell/system_error.h"

namespace korvex {

// How a folder is renamed into place, without replacing anything.
using MoveFolder =
    std::function<std::expected<void, SystemError>(const std::wstring& from, const std::wstring& to)>;

// Runs between the copy and its check, with the copy's path; only tests put
// anything there.
using BeforeCheck = std::function<void(const std::wstring& copy)>;

// Copies `old` to `folder`. Links inside `old` are not followed: one line
// names them. A copy that is not used is removed again.
[[nodiscard]] std::expected<void, StepError> copy_profile_into_place(const std::wstring& old,
                                                                     const std::wstring& folder,
                                                                     const MoveFolder& move,
                                                                     const BeforeCheck& before_check = {});

// Removes what copies to `folder` that were cut short left behind. A copy
// under way is told by its lock beside it, held open without sharing its
// deletion, so it stays.
void remove_abandoned_profile_copies(const std::wstring& folder);

// The browser's lock in a user data folder: the runtime holds it open, without
// sharing writes or deletion, while its browser runs on that folder.
[[nodiscard]] std::wstring browser_lock_of(const std::wstring& user_data_folder);

}  // namespace korvex
