// A procedure put in front of a window's own for as long as an object wants
// it. The window's procedure runs the hooks itself, first thing for every
// message (WindowHook::run): the program's windows are of its own classes, so
// no subclass is needed, and none can be lost. Another party's subclass stays
// in front of the window's procedure and so of the hooks; when it lets go,
// the window's procedure, with its hooks, is what the window keeps.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>

namespace korvex {

class WindowHook {
 public:
  // Sees each message before the window's own handling and before the hooks
  // installed before it: a result answers the message, nothing passes it on.
  // It also sees WM_NCDESTROY, after which the hook is gone by itself.
  using OnMessage =
      std::function<std::optional<LRESULT>(HWND window, UINT message, WPARAM wparam, LPARAM lparam)>;

  WindowHook() = default;
  // Empty when the window cannot be hooked: gone, of another thread, or one
  // whose procedure does not run hooks.
  [[nodiscard]] static WindowHook install(HWND window, OnMessage on_message);

  // For the procedure of a window that takes hooks, first thing for every
  // message: the hooks' answer, or nothing when the window handles it itself.
  // The window takes hooks from its first message on, until WM_NCDESTROY.
  [[nodiscard]] static std::optional<LRESULT> run(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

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
