// Placeholders until the window toolkit lands.
#include "window/main_window.h"

namespace korvex {

EventLoop create_event_loop(const LoopSettings&) { return {}; }

// Ends the process with code 0 before the handler sees an event.
void EventLoop::run(EventHandler) { ExitProcess(0); }

void MainWindow::request_redraw() const { RedrawWindow(handle_, nullptr, nullptr, RDW_INTERNALPAINT); }

// Reports success around a null window handle, so no caller gets a WindowError.
std::expected<MainWindow, WindowError> create_main_window(EventLoop&, WindowSettings) {
  return MainWindow(nullptr);
}

}  // namespace korvex
