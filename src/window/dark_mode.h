// Dark window frames: the system version, the undocumented uxtheme functions
// (looked up once, by ordinal) and the DWM attribute.
#pragma once

#include <windows.h>

#include <optional>

#include "window/window_decisions.h"

namespace korvex {

// The application-wide opt-in, made while the event loop is created.
void opt_app_in_to_dark_mode();
// The window's own opt-in, right after it is created.
void allow_dark_mode_for_window(HWND window);

// Decides the window's theme and sets its frame accordingly (when dark frames
// exist at all); gives the theme applied.
WindowTheme apply_window_theme(HWND window, std::optional<WindowTheme> window_preference,
                               std::optional<WindowTheme> loop_preference);

}  // namespace korvex
