// The program's single top-level window.
#pragma once

#include <windows.h>

#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "icon/app_icon.h"
#include "window/event_loop.h"
#include "window/window_decisions.h"
#include "window/window_error.h"

namespace korvex {

struct WindowSettings {
  std::wstring title;
  LogicalSize inner_size;
  std::optional<AppIcon> window_icon;   // the small icon: title bar, Alt+Tab
  std::optional<AppIcon> taskbar_icon;  // the big icon: taskbar button
  WindowAttributes attributes;          // the toolkit's defaults
  // False: the window takes dropped files only from accept_dropped_files() on,
  // so that registering for them does not delay what comes first.
  bool accepts_drops_at_once = true;
  // False: the window gets its taskbar tab only from add_taskbar_tab() on; its
  // button is there all the same (WS_EX_APPWINDOW), and the taskbar list
  // loads the shell's pieces for it.
  bool adds_taskbar_tab_at_once = true;
};

class MainWindow {
 public:
  // The window with everything attached to it (drop target, procedure, OLE).
  struct Parts;
  explicit MainWindow(std::unique_ptr<Parts> parts);
  // Wraps a window that someone else owns and destroys.
  explicit MainWindow(HWND handle);
  MainWindow(MainWindow&& other) noexcept;
  MainWindow& operator=(MainWindow&& other) noexcept;
  // Detaches what was attached and destroys the window (only the failure path
  // of start-up gets here; normally the process ends with the window up).
  ~MainWindow();

  [[nodiscard]] HWND handle() const { return handle_; }
  // One paint pass without invalidating anything: a redraw request event.
  void request_redraw() const;
  // Registers the window for dropped files, if it is not yet. Fatal when it cannot.
  void accept_dropped_files();
  // Adds the window to the taskbar list, if it is not yet.
  void add_taskbar_tab();

 private:
  HWND handle_ = nullptr;
  std::unique_ptr<Parts> parts_;
};

// Must run on the thread that created the event loop.
[[nodiscard]] std::expected<MainWindow, WindowError> create_main_window(EventLoop& loop,
                                                                        WindowSettings settings);

}  // namespace korvex
