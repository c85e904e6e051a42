#include "browser/web_view/follow_main_window.h"

#include <commctrl.h>

#include "browser/web_view/web_view_error.h"
#include "shell/system_library.h"

namespace korvex {
namespace {

constexpr UINT fit_flags = SWP_ASYNCWINDOWPOS | SWP_NOACTIVATE | SWP_NOZORDER;
static_assert(fit_flags == 0x4014);

constexpr UINT_PTR hook_id = 1;

LRESULT CALLBACK follow_main_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR id,
                                         DWORD_PTR data);

RECT bounds_of(const RECT& client) {
  return RECT{0, 0, client.right - client.left, client.bottom - client.top};
}

// Every failure here is ignored: the window goes on whether or not the control follows.
void on_size(HWND window, ICoreWebView2Controller& controller) {
  RECT client{};
  if (!GetClientRect(window, &client)) return;
  const RECT bounds = bounds_of(client);
  controller.put_Bounds(bounds);
  HWND container = nullptr;
  if (FAILED(controller.get_ParentWindow(&container))) return;
  SetWindowPos(container, nullptr, 0, 0, bounds.right, bounds.bottom, fit_flags);
}

void on_destroy(HWND window, ICoreWebView2Controller& controller) {
  controller.Release();
  // The hook stays until the window is gone, with nothing left to act on.
  SetWindowSubclass(window, follow_main_window_proc, hook_id, 0);
}

LRESULT CALLBACK follow_main_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                         DWORD_PTR data) {
  if (auto* controller = reinterpret_cast<ICoreWebView2Controller*>(data)) {
    switch (message) {
      case WM_SIZE:
        if (wparam != SIZE_MINIMIZED) on_size(window, *controller);  // minimised, the control keeps its size
        break;
      case WM_MOVE:
      case WM_MOVING: controller->NotifyParentWindowPositionChanged(); break;
      case WM_SETFOCUS:
      case WM_ENTERSIZEMOVE: controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC); break;
      case WM_DESTROY: on_destroy(window, *controller); break;
      default: break;
    }
  }
  return DefSubclassProc(window, message, wparam, lparam);
}

// The controller the hook holds, if any. MinGW's import library lacks
// GetWindowSubclass, and older comctl32 versions export it by number only.
ICoreWebView2Controller* followed_controller(HWND main_window) {
  using GetWindowSubclassFunction = BOOL(WINAPI*)(HWND, SUBCLASSPROC, UINT_PTR, DWORD_PTR*);
  static const SystemLibrary comctl32 = SystemLibrary::load(L"comctl32.dll");
  static const auto get_window_subclass = comctl32.function<GetWindowSubclassFunction>(WORD{411});
  DWORD_PTR data = 0;
  if (!get_window_subclass || !get_window_subclass(main_window, follow_main_window_proc, hook_id, &data)) {
    return nullptr;
  }
  return reinterpret_cast<ICoreWebView2Controller*>(data);
}

}  // namespace

void follow_main_window(HWND main_window, ICoreWebView2Controller* controller) {
  ICoreWebView2Controller* const previous = followed_controller(main_window);
  if (controller != nullptr) controller->AddRef();  // the hook's own reference, released on WM_DESTROY
  if (!SetWindowSubclass(main_window, follow_main_window_proc, hook_id,
                         reinterpret_cast<DWORD_PTR>(controller))) {
    if (controller != nullptr) controller->Release();
    return;
  }
  // A control made again replaces the one the hook followed before.
  if (previous != nullptr) previous->Release();
}

std::expected<void, WebViewError> fit_to_main_window(HWND main_window, HWND container,
                                                     ICoreWebView2Controller* controller) {
  RECT client{};
  if (!GetClientRect(main_window, &client)) return std::unexpected(failure_from_last_error());
  const RECT bounds = bounds_of(client);
  if (auto fitted = check(controller->put_Bounds(bounds)); !fitted) return fitted;
  if (!SetWindowPos(container, nullptr, 0, 0, bounds.right, bounds.bottom, fit_flags)) {
    return std::unexpected(failure_from_last_error());
  }
  return {};
}

}  // namespace korvex
