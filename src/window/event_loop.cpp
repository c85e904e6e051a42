#include "window/event_loop.h"

#include <windows.h>

#include <string>

#include "shell/console.h"
#include "shell/fatal.h"
#include "shell/main_thread.h"
#include "shell/system_error.h"
#include "shell/thread_primitives.h"
#include "window/dark_mode.h"
#include "window/dpi.h"

namespace korvex {
namespace {

[[noreturn]] void stop(LoopRuntime& runtime, std::int32_t code) {
  runtime.finish();
  flush_stdout();
  // At once: the window, the web view and the icon go with the process.
  ExitProcess(static_cast<UINT>(code));
}

// The loop of this thread, for the boxes that must give way to its exit.
ThreadLocal<std::weak_ptr<LoopRuntime>> this_thread_loop;

}  // namespace

std::shared_ptr<LoopRuntime> event_loop_of_this_thread() {
  return this_thread_loop.get().lock();
}

EventLoop create_event_loop(const LoopSettings& settings) {
  if (!settings.allow_any_thread && !on_main_thread()) {
    fatal(
        "initializing the event loop outside of the main thread is a significant cross-platform "
        "compatibility hazard; if the event loop really must be created on another thread, set "
        "`LoopSettings::allow_any_thread`");
  }
  if (settings.make_dpi_aware) make_process_dpi_aware();
  // No hidden window: the loop is woken by a message to its own thread. The
  // one wait off this thread (the network watch, on a thread-pool wait)
  // only posts to the thread's windows.
  opt_app_in_to_dark_mode();
  const DWORD thread = GetCurrentThreadId();
  auto runtime = std::make_shared<LoopRuntime>([thread] { PostThreadMessageW(thread, WM_NULL, 0, 0); });
  // From wherever the thread is (a box's loop, a wait for the browser runtime), never returning.
  runtime->on_end_now([runtime = runtime.get()](std::int32_t code) { stop(*runtime, code); });
  this_thread_loop.get() = runtime;
  return EventLoop(std::move(runtime), settings.preferred_theme);
}

void EventLoop::run(EventHandler handler) {
  LoopRuntime& runtime = *runtime_;
  start(handler);
  for (;;) {
    // Between messages the loop is idle: an exit decided during the last batch takes effect.
    if (const auto code = runtime.exit_code()) stop(runtime, *code);
    MSG message;
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) stop(runtime, runtime.exit_code().value_or(0));  // the quit message
    if (got == -1) fatal(std::string(unexpected_error) + last_system_error().debug());
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

}  // namespace korvex
