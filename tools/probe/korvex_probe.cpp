// korvex-probe: finds the running Korvex window from outside and acts on it.
//   korvex-probe wait [TIMEOUT_MS]   waits until the window is visible
//   korvex-probe page [TIMEOUT_MS]   waits until the browser's window fills it
//   korvex-probe close | sysclose | quit
//   korvex-probe info
//   korvex-probe start PROGRAM       starts PROGRAM as the desktop does, without
//                                    standard handles, and leaves it running
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

namespace {

HWND find_main_window() {
  return FindWindowW(L"Window Class", L"Korvex");
}

// 0 once the main window exists and `ready` holds for it, 1 (and `failure`) at the timeout.
template <typename Ready>
int wait_until(DWORD timeout_ms, Ready ready, const char* failure) {
  const ULONGLONG deadline = GetTickCount64() + timeout_ms;
  while (GetTickCount64() < deadline) {
    const HWND window = find_main_window();
    if (window != nullptr && ready(window)) return 0;
    Sleep(50);
  }
  std::fputs(failure, stderr);
  return 1;
}

// The browser's window: the child of the web view's container, as large as
// the main window's client area once the control has been sized.
bool page_fills(HWND window) {
  const HWND container = GetWindow(window, GW_CHILD);
  const HWND browser = container ? GetWindow(container, GW_CHILD) : nullptr;
  if (browser == nullptr || !IsWindowVisible(browser)) return false;
  RECT outer{};
  RECT inner{};
  GetClientRect(window, &outer);
  GetClientRect(browser, &inner);
  return inner.right - inner.left == outer.right - outer.left &&
         inner.bottom - inner.top == outer.bottom - outer.top;
}

// One line a test can parse: the window's style words, its client size, its
// place on the screen and the work area of the monitor it is on.
int info(HWND window) {
  RECT client{};
  GetClientRect(window, &client);
  RECT outer{};
  GetWindowRect(window, &outer);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor);
  const RECT& work = monitor.rcWork;
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  std::printf(
      "window=%p pid=%lu style=0x%08lX exstyle=0x%08lX client=%ldx%ld outer=%ld,%ld,%ld,%ld "
      "work=%ld,%ld,%ld,%ld\n",
      static_cast<void*>(window), pid, static_cast<unsigned long>(GetWindowLongW(window, GWL_STYLE)),
      static_cast<unsigned long>(GetWindowLongW(window, GWL_EXSTYLE)), client.right - client.left,
      client.bottom - client.top, outer.left, outer.top, outer.right, outer.bottom, work.left, work.top,
      work.right, work.bottom);
  return 0;
}

// Started from the desktop, the program has no standard error and shows its
// failures in boxes: what a picture of a box needs.
int start(const wchar_t* program) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;  // and every handle null
  PROCESS_INFORMATION process{};
  std::wstring command_line = std::wstring(L"\"") + program + L"\"";
  if (!CreateProcessW(program, command_line.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr, nullptr,
                      &startup, &process)) {
    std::fprintf(stderr, "korvex-probe: could not start %ls: error %lu\n", program, GetLastError());
    return 1;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    std::fputs("usage: korvex-probe wait|page [TIMEOUT_MS] | close | sysclose | quit | info | start PROGRAM\n",
               stderr);
    return 2;
  }
  const wchar_t* command = argv[1];
  if (std::wcscmp(command, L"start") == 0 && argc == 3) return start(argv[2]);
  const DWORD timeout_ms = argc > 2 ? static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10)) : 20000;
  if (std::wcscmp(command, L"wait") == 0) {
    return wait_until(timeout_ms, IsWindowVisible, "korvex-probe: no visible Korvex window\n");
  }
  if (std::wcscmp(command, L"page") == 0) {
    return wait_until(timeout_ms, page_fills, "korvex-probe: no browser window fills the Korvex window\n");
  }
  const HWND window = find_main_window();
  if (window == nullptr) {
    std::fputs("korvex-probe: no Korvex window\n", stderr);
    return 1;
  }
  if (std::wcscmp(command, L"close") == 0) return PostMessageW(window, WM_CLOSE, 0, 0) ? 0 : 1;
  if (std::wcscmp(command, L"sysclose") == 0) return PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0) ? 0 : 1;
  if (std::wcscmp(command, L"quit") == 0) {
    const DWORD thread = GetWindowThreadProcessId(window, nullptr);
    return PostThreadMessageW(thread, WM_QUIT, 0, 0) ? 0 : 1;
  }
  if (std::wcscmp(command, L"info") == 0) return info(window);
  std::fputs("korvex-probe: unknown command\n", stderr);
  return 2;
}
