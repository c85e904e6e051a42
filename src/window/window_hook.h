// A procedure put in front of a window's own for as long as an object wants
// it, through comctl32's window subclassing. comctl32 is not one of Windows'
// known DLLs, so the program does not import it: its functions are looked up
// in the system folder at their first use.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>

namespace korvex {

// The subclassing functions themselves, for a procedure that must be a plain
// function (the main window's own). Each fails cleanly when comctl32 is missing.
using SubclassProcedure = LRESULT(CALLBACK*)(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR);
[[nodiscard]] bool set_subclass(HWND window, SubclassProcedure procedure, UINT_PTR id, DWORD_PTR data);
void remove_subclass(HWND window, SubclassProcedure procedure, UINT_PTR id);
// What a subclass procedure returns for a message it passes on.
[[nodiscard]] LRESULT call_next_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

class WindowHook {
 public:
  // Sees each message before the window's procedure and the hooks installed
  // before it: a result answers the message, nothing passes it on. It also
  // sees WM_NCDESTROY, after which the hook is gone by itself.
  using OnMessage =
      std::function<std::optional<LRESULT>(HWND window, UINT message, WPARAM wparam, LPARAM lparam)>;

  WindowHook() = default;
  // Empty when the window cannot be hooked (one of another thread, or no comctl32).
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
