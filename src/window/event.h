// What the event loop hands to the program's event handler. Portable.
#pragma once

#include <cstdint>
#include <string>

namespace korvex {

using WindowId = std::uintptr_t;  // the window's handle, as a number

enum class EventKind {
  LoopStarted,
  WindowCloseRequested,
  WindowResized,
  WindowMoved,
  WindowFocusChanged,
  WindowDestroyed,
  RedrawRequested,
  HoveredFile,
  HoveredFileCancelled,
  DroppedFile,
  LoopDestroyed,
  Other,
};

struct Event {
  EventKind kind = EventKind::Other;
  WindowId window = 0;
  std::u16string path;  // the file of a hovered or dropped file event
};

// The handler's decision after each event; the last value written counts.
class LoopControl {
 public:
  enum class Kind { Wait, Exit };

  static LoopControl Wait() { return LoopControl(Kind::Wait, 0); }
  static LoopControl Exit(std::int32_t code) { return LoopControl(Kind::Exit, code); }

  [[nodiscard]] Kind kind() const { return kind_; }
  [[nodiscard]] std::int32_t exit_code() const { return code_; }
  bool operator==(const LoopControl&) const = default;

 private:
  LoopControl(Kind kind, std::int32_t code) : kind_(kind), code_(code) {}
  Kind kind_;
  std::int32_t code_;
};

// The loop's window target, handed to the handler; this program's handler needs nothing from it.
struct LoopTarget {};

}  // namespace korvex
