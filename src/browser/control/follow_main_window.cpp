#include "browser/control/follow_main_window.h"

#include <wrl/client.h>

#include <memory>
#include <optional>

#include "browser/control/web_view_error.h"
#include "window/window_hook.h"

namespace korvex {
namespace {

constexpr UINT fit_flags = SWP_ASYNCWINDOWPOS | SWP_NOACTIVATE | SWP_NOZORDER;
static_assert(fit_flags == 0x4014);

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

// What the hook follows; it lives with the hook, as long as the window.
struct Followed {
  Microsoft::WRL::ComPtr<ICoreWebView2Controller> controller;
};

// Where the window keeps its hook's state, so that a control made again finds it.
constexpr wchar_t followed_property[] = L"Korvex.FollowedController";

std::optional<LRESULT> on_message(Followed& followed, HWND window, UINT message, WPARAM wparam) {
  if (message == WM_NCDESTROY) RemovePropW(window, followed_property);
  ICoreWebView2Controller* const controller = followed.controller.Get();
  if (controller == nullptr) return std::nullopt;
  switch (message) {
    case WM_SIZE:
      if (wparam != SIZE_MINIMIZED) on_size(window, *controller);  // minimised, the control keeps its size
      break;
    case WM_MOVE:
    case WM_MOVING: controller->NotifyParentWindowPositionChanged(); break;
    case WM_SETFOCUS:
    case WM_ENTERSIZEMOVE: controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC); break;
    // The hook stays until the window is gone, with nothing left to act on.
    case WM_DESTROY: followed.controller.Reset(); break;
    default: break;
  }
  return std::nullopt;
}

}  // namespace

void follow_main_window(HWND main_window, ICoreWebView2Controller* controller) {
  auto* followed = static_cast<Followed*>(GetPropW(main_window, followed_property));
  if (followed == nullptr) {
    if (controller == nullptr) return;
    auto state = std::make_shared<Followed>();
    WindowHook hook =
        WindowHook::install(main_window, [state](HWND window, UINT message, WPARAM wparam, LPARAM) {
          return on_message(*state, window, message, wparam);
        });
    if (!hook || !SetPropW(main_window, followed_property, state.get())) return;  // the hook goes again
    hook.leave_with_window();
    followed = state.get();
  }
  // A control made again replaces the one the hook followed before.
  followed->controller = controller;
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
