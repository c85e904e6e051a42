#include "browser/control/web_view_container.h"

#include "browser/control/web_view_error.h"
#include "window/window_hook.h"

namespace korvex {
namespace {

constexpr wchar_t container_class[] = L"KorvexWebViewContainer";

constexpr UINT on_top_flags =
    SWP_ASYNCWINDOWPOS | SWP_NOOWNERZORDER | SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE;
static_assert(on_top_flags == 0x4213);

// The focus belongs to the browser's own window, the container's first child.
void on_set_focus(HWND container) {
  // Without a child there is nobody to hand the focus to, and SetFocus(nullptr)
  // would take it from the whole window.
  if (const HWND browser = GetWindow(container, GW_CHILD)) SetFocus(browser);
}

LRESULT CALLBACK container_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (const auto answer = WindowHook::run(window, message, wparam, lparam)) return *answer;
  if (message == WM_SETFOCUS) on_set_focus(window);
  return DefWindowProcW(window, message, wparam, lparam);
}

// A second registration fails because the class exists already, which is fine.
void register_container_class() {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.style = CS_HREDRAW | CS_VREDRAW;
  window_class.lpfnWndProc = container_proc;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = container_class;
  RegisterClassExW(&window_class);
}

}  // namespace

ContainerWindow::~ContainerWindow() {
  // A page's window.close() may have destroyed it already; then this fails harmlessly.
  if (handle_ != nullptr) DestroyWindow(handle_);
}

std::expected<ContainerWindow, WebViewError> create_container(HWND parent) {
  register_container_class();
  RECT client{};
  if (!GetClientRect(parent, &client)) return std::unexpected(failure_from_last_error());
  ContainerWindow container(CreateWindowExW(
      0, container_class, nullptr, WS_CHILD | WS_CLIPCHILDREN | WS_VISIBLE, 0, 0, client.right - client.left,
      client.bottom - client.top, parent, nullptr, GetModuleHandleW(nullptr), nullptr));
  if (container.handle() == nullptr) return std::unexpected(failure_from_last_error());
  if (!SetWindowPos(container.handle(), HWND_TOP, 0, 0, 0, 0, on_top_flags)) {
    return std::unexpected(failure_from_last_error());
  }
  return container;
}

}  // namespace korvex
