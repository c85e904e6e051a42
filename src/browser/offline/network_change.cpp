#include "browser/offline/network_change.h"

#include "shell/system_library.h"

namespace korvex {
namespace {

using NotifyAddrChangeFunction = DWORD(WINAPI*)(PHANDLE, LPOVERLAPPED);

// One request at a time, for the life of the process: never cancelled, since
// the process ends instead.
struct Watch {
  SystemLibrary iphlpapi;
  SystemFunction<NotifyAddrChangeFunction> notify_addr_change;
  DWORD thread = 0;
  OVERLAPPED overlapped{};
  HANDLE wait = nullptr;
};

bool ask(Watch& watch) {
  HANDLE unused = nullptr;
  const DWORD asked = watch.notify_addr_change(&unused, &watch.overlapped);
  return asked == ERROR_IO_PENDING || asked == NO_ERROR;
}

BOOL CALLBACK post_network_changed(HWND window, LPARAM) {
  PostMessageW(window, network_changed_message(), 0, 0);
  return TRUE;
}

// On the pool's persistent thread, which never ends, so the request it makes
// again lasts: tells the windows, and asks again (Windows says it once per request).
void CALLBACK on_network_changed(PVOID context, BOOLEAN) {
  auto& watch = *static_cast<Watch*>(context);
  EnumThreadWindows(watch.thread, post_network_changed, 0);
  ask(watch);
}

}  // namespace

UINT network_changed_message() {
  static const UINT message = RegisterWindowMessageW(network_changed_message_name);
  return message;
}

void watch_network_changes() {
  // Never stopped: the process ends instead.
  static Watch watch;
  if (watch.thread != 0) return;
  watch.thread = GetCurrentThreadId();
  watch.iphlpapi = SystemLibrary::load(L"iphlpapi.dll");
  watch.notify_addr_change = watch.iphlpapi.function<NotifyAddrChangeFunction>("NotifyAddrChange");
  watch.overlapped.hEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (!watch.notify_addr_change || watch.overlapped.hEvent == nullptr || !ask(watch)) return;
  RegisterWaitForSingleObject(&watch.wait, watch.overlapped.hEvent, on_network_changed, &watch, INFINITE,
                              WT_EXECUTEINPERSISTENTTHREAD);
}

}  // namespace korvex
