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
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "window/event.h"

namespace korvex {

using EventHandler = void (*)(Event event, const LoopTarget& target, LoopControl& control);

class LoopRuntime {
 public:
  // `wake` makes the thread's message wait return, the loop's or a nested
  // one's; it is called whenever an exit is decided (a message sent from
  // another thread is handled inside a wait, which would not return by itself).
  explicit LoopRuntime(std::function<void()> wake) : wake_(std::move(wake)) {}

  void deliver(Event event);
  // Installs the handler and delivers the start notification, then what was kept.
  void start(EventHandler handler);
  // Ends the loop with `code` once it is idle, as if the handler had decided
  // so: for a program that cannot go on, found outside the handler. Every
  // wait of the thread is woken, the loop's and any nested one. An exit
  // decided before stands, and then `farewell` is dropped; otherwise it runs
  // when the loop stops, before the process ends (a report the user must see,
  // made from the loop rather than from wherever the exit was decided).
  void exit(std::int32_t code, std::function<void()> farewell = {});
  // Ends the process at once with the decided code, 0 when none is: for the
  // session's end, and for an exit asked for while a box is up, which must
  // not wait for the box. Without an `end_now` (set by the loop that runs)
  // the exit is only decided.
  void end_now();
  void on_end_now(std::function<void(std::int32_t)> end_now) { end_now_ = std::move(end_now); }
  // A box of the program's is up from `box_opened` until `box_closed`: every
  // exit the handler asks for meanwhile (a close request) ends the process at once.
  void box_opened() { ++boxes_; }
  void box_closed() { --boxes_; }
  // Calls `listener` the moment an exit is decided, however it is (the
  // handler, exit, end_now), from inside that call, while the returned handle
  // lives. Those that must stop what they do when the program ends need not
  // wait for their next event to learn it.
  [[nodiscard]] std::shared_ptr<void> on_exit_decided(std::function<void()> listener);
  // The exit code once the handler has decided to exit; that decision is final.
  [[nodiscard]] std::optional<std::int32_t> exit_code() const;
  // The farewell of the decided exit, if any, then the last notification;
  // the handler's decision no longer matters.
  void finish();

  [[nodiscard]] bool started() const { return handler_ != nullptr; }
  // Events kept because no handler is installed yet, oldest first; they are removed.
  [[nodiscard]] std::vector<Event> take_kept_events();

 private:
  // Whether the handler asked to exit.
  bool call_handler(Event event);
  // Tells the listeners once, when an exit has been decided.
  void tell_if_decided();

  std::function<void()> wake_;
  EventHandler handler_ = nullptr;
  LoopControl control_ = LoopControl::Wait();
  std::vector<Event> kept_;
  std::function<void()> farewell_;
  std::function<void(std::int32_t)> end_now_;
  std::vector<std::pair<std::weak_ptr<void>, std::function<void()>>> exit_listeners_;
  int boxes_ = 0;
  bool finished_ = false;
  bool exit_told_ = false;
};

}  // namespace korvex
