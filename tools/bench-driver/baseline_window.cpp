// The start-up baseline: the least a Windows program does to show one window.
#include <windows.h>

namespace {

// Closing only posts WM_QUIT and leaves the window to go with the process. DefWindowProcW would
// destroy the window instead, and with nothing posting WM_QUIT the loop would wait on.
LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_CLOSE) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = procedure;
  window_class.hInstance = instance;
  window_class.lpszClassName = L"Baseline Class";
  RegisterClassExW(&window_class);
  const HWND window = CreateWindowExW(0, L"Baseline Class", L"Baseline", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                      CW_USEDEFAULT, 1200, 800, nullptr, nullptr, instance, nullptr);
  ShowWindow(window, SW_SHOW);
  MSG message;
  // GetMessageW returns 0 for WM_QUIT and -1 on an error; the comparison ends the loop on both.
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}
