/*
 * Builds one line from the window's DPI and its nearest monitor's work area and logs it.
 */
#include "window/window_log.h"

#include <string>

#include "shell/log_file.h"
#include "window/dpi.h"

namespace korvex {

void log_window_placement(HWND window) {
  std::string line = "Window DPI " + std::to_string(window_dpi(window));
  MONITORINFO monitor{};
  // GetMonitorInfoW fails unless cbSize is set first.
  monitor.cbSize = sizeof monitor;
  if (GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor)) {
    // Left and top can be negative on a monitor left of or above the primary one.
    const RECT& work = monitor.rcWork;
    line += ", monitor work area " + std::to_string(work.right - work.left) + "x" +
            std::to_string(work.bottom - work.top) + " at " + std::to_string(work.left) + "," +
            std::to_string(work.top);
  } else {
    line += ", monitor work area unknown";
  }
  log_line(line);
}

}  // namespace korvex
