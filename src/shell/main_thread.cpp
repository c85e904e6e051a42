#include "shell/main_thread.h"

#include <windows.h>

namespace korvex {
namespace {
// Runs before main, on the thread that starts the process.
const DWORD recorded_main_thread = GetCurrentThreadId();
}  // namespace

bool on_main_thread() {
  return GetCurrentThreadId() == recorded_main_thread;
}

}  // namespace korvex
