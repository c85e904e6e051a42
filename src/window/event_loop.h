// The event loop of the main thread: created once, run last, never returns.
#pragma once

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

  // Delivers the thread's messages until the handler decides to exit; the
  // process ends inside this call.
  [[noreturn]] void run(EventHandler handler);
  // Makes the running loop end the process with `code` as soon as it is idle.
  void exit(std::int32_t code) { runtime_->exit(code); }

  // Where the windows of this loop deliver their events.
  [[nodiscard]] const std::shared_ptr<LoopRuntime>& runtime() const { return runtime_; }
  [[nodiscard]] std::optional<WindowTheme> preferred_theme() const { return preferred_theme_; }

 private:
  std::shared_ptr<LoopRuntime> runtime_;
  std::optional<WindowTheme> preferred_theme_;
};

// Makes the process DPI aware and opts it in to dark frames where the system
// offers them, before any window exists. Fatal off the main thread unless allowed.
[[nodiscard]] EventLoop create_event_loop(const LoopSettings& settings);

}  // namespace korvex
