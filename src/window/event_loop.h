// The event loop of the main thread: created once, run last, never returns.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "window/event.h"
#include "window/loop_runtime.h"
#include "window/window_decisions.h"

namespace korvex {

struct LoopSettings {
  bool make_dpi_aware = true;
  bool allow_any_thread = false;
  std::optional<WindowTheme> preferred_theme;  // none: every window follows the system
};

class EventLoop {
 public:
  EventLoop(std::shared_ptr<LoopRuntime> runtime, std::optional<WindowTheme> preferred_theme)
      : runtime_(std::move(runtime)), preferred_theme_(preferred_theme) {}

  // Installs the handler ahead of the loop: the events of windows of this loop
  // are decided from now on, also while something else dispatches the
  // thread's messages (a wait for the browser runtime).
  void start(EventHandler handler) {
    if (!runtime_->started()) runtime_->start(handler);
  }
  // Delivers the thread's messages until the handler decides to exit; the
  // process ends inside this call. An exit decided before ends it at once.
  [[noreturn]] void run(EventHandler handler);
  // Makes the running loop end the process with `code` as soon as it is idle;
  // `farewell` runs first, from the loop (see LoopRuntime::exit).
  void exit(std::int32_t code, std::function<void()> farewell = {}) {
    runtime_->exit(code, std::move(farewell));
  }
  // Whether the loop has decided to end the process.
  [[nodiscard]] bool exit_decided() const { return runtime_->exit_code().has_value(); }

  // Where the windows of this loop deliver their events.
  [[nodiscard]] const std::shared_ptr<LoopRuntime>& runtime() const { return runtime_; }
  [[nodiscard]] std::optional<WindowTheme> preferred_theme() const { return preferred_theme_; }

 private:
  std::shared_ptr<LoopRuntime> runtime_;
  std::optional<WindowTheme> preferred_theme_;
};

// The event loop created on this thread, while it lives; null when none is.
[[nodiscard]] std::shared_ptr<LoopRuntime> event_loop_of_this_thread();

// Makes the process DPI aware and opts it in to dark frames where the system
// offers them, before any window exists. Fatal off the main thread unless allowed.
[[nodiscard]] EventLoop create_event_loop(const LoopSettings& settings);

}  // namespace korvex
