// The program's single top-level window.
#pragma once

#include <windows.h>

#include <expected>
#include <optional>
#include <string>

#include "icon/app_icon.h"
#include "window/event_loop.h"
#include "window/window_error.h"

namespace korvex {

struct LogicalSize {
  double width = 0;
  double height = 0;
};

struct WindowSettings {
  std::wstring title;
  LogicalSize inner_size;
  std::optional<AppIcon> window_icon;   // the small icon: title bar, Alt+Tab
  std::optional<AppIcon> taskbar_icon;  // the big icon: taskbar button
};

class MainWindow {
 public:
  explicit MainWindow(HWND handle) : handle_(handle) {}
  [[nodiscard]] HWND handle() const { return handle_; }
  void request_redraw() const;

 private:
  HWND handle_;
};

[[nodiscard]] std::expected<MainWindow, WindowError> create_main_window(EventLoop& loop,
                                                                       WindowSettings settings);

}  // namespace korvex
