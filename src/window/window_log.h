// The log's header line about the main window: its DPI and its monitor's work area.
#pragma once

#include <windows.h>

namespace korvex {

void log_window_placement(HWND window);

}  // namespace korvex
