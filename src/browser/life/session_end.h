// The runtime's processes end with the session: while Windows asks whether it
// may end, and until it says it does not, the life holds what fails.
#pragma once

#include <windows.h>

#include <functional>

#include "browser/life/web_view_life.h"
#include "window/window_hook.h"

namespace korvex {

class SessionEndWatch {
 public:
  using Feed = std::function<void(const LifeEvent&)>;

  SessionEndWatch() = default;
  // Feeds the session's query and its cancellation, seen on the main window, to the life.
  SessionEndWatch(HWND main_window, Feed feed);

 private:
  WindowHook hook_;
};

}  // namespace korvex
