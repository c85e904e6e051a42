// Test support: waiting for a state that another thread or process brings
// about at its own pace, and letting this thread's queued messages through.
#pragma once

#include <windows.h>

#include <functional>

namespace korvex::test {

// The suite's one limit for anything to happen. Generous: a loaded 2-core
// machine runs many Wine processes at once, and a miss must fail the test,
// never send it on to act on what has not come.
inline constexpr DWORD wait_limit_ms = 30000;

// Looks at `condition` until it holds or the limit has passed; says whether it held.
inline bool wait_until(const std::function<bool()>& condition) {
  const ULONGLONG give_up = GetTickCount64() + wait_limit_ms;
  for (;;) {
    if (condition()) return true;
    if (GetTickCount64() > give_up) return false;
    Sleep(20);
  }
}

// Dispatches what is queued for this thread, as a message pump would, without
// waiting for more.
inline void pump_messages() {
  MSG message{};
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

}  // namespace korvex::test
