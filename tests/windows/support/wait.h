// Test support: waiting for a state that another thread or process brings
// about at its own pace, and letting this thread's queued messages through.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <string>
#include <string_view>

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

// As wait_until, for a state the test cannot do without: when the limit has
// passed, the test fails there and then with what it waited for and, from
// `seen`, what it saw instead, before any later wait can add to the time
// (a test program stopped by CTest's own limit reports nothing).
inline bool wait_or_fail(std::string_view what, const std::function<bool()>& condition,
                         const std::function<std::string()>& seen = {}) {
  if (wait_until(condition)) return true;
  ADD_FAILURE() << "not within " << wait_limit_ms / 1000 << " s: " << what
                << (seen ? "; saw instead: " + seen() : std::string());
  return false;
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
