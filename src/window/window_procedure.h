// The main window's procedures: the class procedure, which only keeps the state
// flags, and the toolkit's procedure put in front of it at the end of creation,
// which turns messages into events.
#pragma once

#include <windows.h>

namespace korvex {

struct WindowState;

LRESULT CALLBACK class_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// Attaches the toolkit's procedure; `state` must outlive the window or the attachment.
[[nodiscard]] bool attach_window_procedure(HWND window, WindowState& state);
void detach_window_procedure(HWND window);

}  // namespace korvex
