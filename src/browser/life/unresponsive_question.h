// The question put to the user when the page does not respond.
#pragma once

#include <windows.h>

#include <optional>

namespace korvex {

// A modal message box owned by `owner`, with No as the default button: a
// page that computes for a while loses nothing unless the user says so.
// Returns whether the user chose to reload the page, or nothing when the
// question was taken down (take_down_modal_box) before it was answered.
[[nodiscard]] std::optional<bool> ask_to_reload_unresponsive_page(HWND owner);

}  // namespace korvex
