#include "window/window_procedure.h"

#include <cstdint>
#include <cwchar>

#include "window/dark_mode.h"
#include "window/window_hook.h"
#include "window/window_state.h"

namespace korvex {
namespace {

// The class's one extra slot: the toolkit's state, once attached.
constexpr int state_slot = 0;

WindowId id_of(HWND window) {
  return reinterpret_cast<WindowId>(window);
}

void send(const WindowState& state, EventKind kind, HWND window) {
  state.loop->deliver(Event{kind, id_of(window), {}});
}

// The system's suggestion keeps the window's logical size on the new monitor.
LRESULT on_dpi_changed(HWND window, WindowState& state, WPARAM wparam, LPARAM lparam) {
  {
    const std::lock_guard guard(state.lock);
    state.scale_factor = scale_factor_for_dpi(LOWORD(wparam));
  }
  const auto* suggested = reinterpret_cast<const RECT*>(lparam);
  SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
               suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
  return 0;
}

// The user switched between light and dark applications.
void on_setting_change(HWND window, WindowState& state, LPARAM lparam) {
  const auto* area = reinterpret_cast<const wchar_t*>(lparam);
  if (area == nullptr || std::wcscmp(area, L"ImmersiveColorSet") != 0) return;
  std::optional<WindowTheme> preference;
  {
    const std::lock_guard guard(state.lock);
    preference = state.preferred_theme;
  }
  const WindowTheme theme = apply_window_theme(window, preference, state.loop_theme_preference);
  const std::lock_guard guard(state.lock);
  state.current_theme = theme;
}

WindowState* attached_state(HWND window) {
  return reinterpret_cast<WindowState*>(GetWindowLongPtrW(window, state_slot));
}

// Turns messages into events.
LRESULT toolkit_procedure(HWND window, WindowState& state, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CLOSE:
      // The handler decides; the window stays until the process ends.
      send(state, EventKind::WindowCloseRequested, window);
      return 0;
    // The program holds nothing that a session's end must wait for.
    case WM_QUERYENDSESSION: return TRUE;
    case WM_ENDSESSION:
      // The session ends once this returns: the process ends first, with the code decided.
      if (wparam != FALSE) state.loop->end_now();
      return 0;
    case WM_PAINT:
      send(state, EventKind::RedrawRequested, window);
      break;  // the default validates the window
    case WM_SIZE: send(state, EventKind::WindowResized, window); break;
    case WM_MOVE: send(state, EventKind::WindowMoved, window); break;
    case WM_SETFOCUS:
    case WM_KILLFOCUS: send(state, EventKind::WindowFocusChanged, window); break;
    case WM_DPICHANGED: return on_dpi_changed(window, state, wparam, lparam);
    case WM_SETTINGCHANGE: on_setting_change(window, state, lparam); break;
    case WM_DESTROY: send(state, EventKind::WindowDestroyed, window); break;
    case WM_NCDESTROY: detach_window_procedure(window); break;
    default: break;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

LRESULT CALLBACK class_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (const auto answer = WindowHook::run(window, message, wparam, lparam)) return *answer;
  if (WindowState* state = attached_state(window))
    return toolkit_procedure(window, *state, message, wparam, lparam);
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    const auto* flags = static_cast<const std::uint32_t*>(create->lpCreateParams);
    if (flags != nullptr && GetWindowLongPtrW(window, GWLP_USERDATA) == 0) {
      SetWindowLongPtrW(window, GWLP_USERDATA, static_cast<LONG_PTR>(*flags));
    }
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

bool attach_window_procedure(HWND window, WindowState& state) {
  if (GetClassLongPtrW(window, GCL_CBWNDEXTRA) < window_extra_bytes) return false;
  SetWindowLongPtrW(window, state_slot, reinterpret_cast<LONG_PTR>(&state));
  return attached_state(window) == &state;
}

void detach_window_procedure(HWND window) {
  SetWindowLongPtrW(window, state_slot, 0);
}

}  // namespace korvex
