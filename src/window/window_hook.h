// A procedure put in front of a window's own for as long as an object wants
// it, through comctl32's window subclassing: one stack of subclasses per
// window, shared with any other code that subclasses it, so that none can
// take another's place when it lets go. comctl32 is not one of Windows' known
// DLLs, so the program does not import it: its functions are looked up in the
// system folder when the first hook is installed, which is after the window
// is shown (the main window's own procedure is its class's).
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>

namespace korvex {

class WindowHook {
 public:
  // Sees each message before the window's procedure and the hooks installed
  // before it: a result answers the message, nothing passes it on. It also
  // sees WM_NCDESTROY, after which the hook is gone by itself.
  using OnMessage =
      std::function<std::optional<LRESULT>(HWND window, UINT message, WPARAM wparam, LPARAM lparam)>;

  WindowHook() = default;
  // Empty when the window cannot be hooked (gone, or one of another thread).
  [[nodiscard]] static WindowHook install(HWND window, OnMessage on_message);

  WindowHook(WindowHook&&) noexcept = default;
  WindowHook& operator=(WindowHook&& other) noexcept;
  WindowHook(const WindowHook&) = delete;
  WindowHook& operator=(const WindowHook&) = delete;
  // Removes the hook if its window is still there.
  ~WindowHook();

  [[nodiscard]] explicit operator bool() const { return slot_ != nullptr; }
  // The hook stays until its window is gone, with what its function holds:
  // for what follows a window rather than an object. This handle is then empty.
  void leave_with_window();

  struct Slot;

 private:
  explicit WindowHook(std::shared_ptr<Slot> slot) : slot_(std::move(slot)) {}
  void remove();

  std::shared_ptr<Slot> slot_;
};

}  // namespace korvex
