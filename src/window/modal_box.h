// Every message box of the program goes through here, so that each one gives
// way to the program's end: while it is up, a close request (posted or sent),
// a quit message or the session's end ends the process at once, with the code
// the event loop decided first, and the box goes with it.
#pragma once

#include <windows.h>

#include <optional>

namespace korvex {

// MessageBoxW's box, owned by `owner`: the button that closed it, or nothing
// when it was taken down.
[[nodiscard]] std::optional<int> show_modal_box(HWND owner, const wchar_t* text, const wchar_t* caption,
                                                UINT type);

// Takes down the box show_modal_box has up on this thread, if one is, as if
// nobody had answered: what it asked no longer holds.
void take_down_modal_box();

}  // namespace korvex
