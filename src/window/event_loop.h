// The event loop of the main thread: created once, run last, never returns.
#pragma once

#include "window/event.h"

namespace korvex {

struct LoopSettings {
  bool make_dpi_aware = true;
  bool allow_any_thread = false;
};

using EventHandler = void (*)(Event event, const LoopTarget& target, LoopControl& control);

class EventLoop {
 public:
  // Delivers the thread's messages until the handler decides to exit; the
  // process ends inside this call.
  [[noreturn]] void run(EventHandler handler);
};

[[nodiscard]] EventLoop create_event_loop(const LoopSettings& settings);

}  // namespace korvex
