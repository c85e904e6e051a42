// The main window's class procedure: until the toolkit's state is attached at
// the end of creation it only keeps the state flags; from then on it turns
// messages into events. It is the class's own, not a subclass, so that no
// library is loaded for it; it runs the window's hooks before anything else.
#pragma once

#include <windows.h>

namespace korvex {

struct WindowState;

// What the class must reserve in each window (WNDCLASSEXW::cbWndExtra).
inline constexpr int window_extra_bytes = sizeof(LONG_PTR);

LRESULT CALLBACK class_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// Attaches the toolkit's procedure (fails for a window of another class); `state` must outlive the window or
// the attachment.
[[nodiscard]] bool attach_window_procedure(HWND window, WindowState& state);
void detach_window_procedure(HWND window);

}  // namespace korvex
