// The event loop's delivery of events to the program's handler. Portable: the
// message pump around it is in event_loop.cpp.
//
// Events can arrive before the loop runs (web-view creation dispatches the
// thread's messages while it waits), so they are kept until the handler is
// installed and handed over right after the start notification; a close
// request made during creation still ends the program.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "window/event.h"

namespace korvex {

using EventHandler = void (*)(Event event, const LoopTarget& target, LoopControl& control);

class LoopRuntime {
 public:
  // `wake` makes the message wait return; it is called when the handler decides to
  // exit (a message sent from another thread is handled inside a wait, the
  // loop's or another one's, which would not return by itself).
  explicit LoopRuntime(std::function<void()> wake) : wake_(std::move(wake)) {}

  void deliver(Event event);
  // Installs the handler and delivers the start notification, then what was kept.
  void start(EventHandler handler);
  // The loop brackets its message wait with these.
  void begin_wait() { waiting_ = true; }
  void end_wait() { waiting_ = false; }
  // Ends the loop with `code` once it is idle, as if the handler had decided
  // so: for a program that cannot go on, found outside the handler. An exit
  // decided before stands, and then `farewell` is dropped; otherwise it runs
  // when the loop stops, before the process ends (a report the user must see,
  // made from the loop rather than from wherever the exit was decided).
  void exit(std::int32_t code, std::function<void()> farewell = {});
  // The exit code once the handler has decided to exit; that decision is final.
  [[nodiscard]] std::optional<std::int32_t> exit_code() const;
  // The farewell of the decided exit, if any, then the last notification;
  // the handler's decision no longer matters.
  void finish();

  [[nodiscard]] bool started() const { return handler_ != nullptr; }
  // Events kept because no handler is installed yet, oldest first; they are removed.
  [[nodiscard]] std::vector<Event> take_kept_events();

 private:
  void call_handler(Event event);

  std::function<void()> wake_;
  EventHandler handler_ = nullptr;
  LoopControl control_ = LoopControl::Wait();
  std::vector<Event> kept_;
  std::function<void()> farewell_;
  bool waiting_ = false;
};

}  // namespace korvex
