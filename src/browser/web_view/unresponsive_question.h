// The question put to the user when the page does not respond.
#pragma once

#include <windows.h>

namespace korvex {

// A modal message box owned by `owner`, with No as the default button: a
// page that computes for a while loses nothing unless the user says so.
// Returns whether the user chose to reload the page.
[[nodiscard]] bool ask_to_reload_unresponsive_page(HWND owner);

}  // namespace korvex
