#include "shell/event_handler.h"

namespace korvex {

void handle_event(Event event, const LoopTarget& /*target*/, LoopControl& control) {
  control = LoopControl::Wait();
  // The program has one window, so any close request ends it.
  if (event.kind == EventKind::WindowCloseRequested) control = LoopControl::Exit(0);
  // The event, and any path it carries, is released here.
}

}  // namespace korvex
