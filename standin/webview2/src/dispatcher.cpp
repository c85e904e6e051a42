/*
 * Runs tasks later on the thread that posted them, through a message-only window owned by that
 * thread. An undelayed task joins a first-in, first-out queue and posts one message, and each
 * message runs one task. A delayed task waits in a map under its timer's id. The queue is
 * thread-local, so no lock is needed, but the thread must pump messages or nothing runs.
 */
#include "dispatcher.h"

#include <windows.h>

#include <deque>
#include <map>

#include "com_object.h"
#include "record.h"

namespace korvex::webview2_standin {
namespace {

constexpr wchar_t class_name[] = L"KorvexStandinDispatcher";
constexpr UINT run_task = WM_APP + 1;

struct ThreadQueue {
  HWND window = nullptr;
  std::deque<std::function<void()>> tasks;
  std::map<UINT_PTR, std::function<void()>> delayed;  // by timer id
  UINT_PTR last_timer = 0;
};
thread_local ThreadQueue queue;

void run_delayed(HWND window, UINT_PTR timer) {
  // A Windows timer repeats until it is killed.
  KillTimer(window, timer);  // once
  const auto found = queue.delayed.find(timer);
  if (found == queue.delayed.end()) return;
  // Taken out of the map before it runs, since the task may post further tasks or pump messages
  // and so change the map.
  std::function<void()> task = std::move(found->second);
  queue.delayed.erase(found);
  task();
}

LRESULT CALLBACK dispatcher_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_TIMER) {
    run_delayed(window, wparam);
    return 0;
  }
  if (message != run_task) return DefWindowProcW(window, message, wparam, lparam);
  if (!queue.tasks.empty()) {
    std::function<void()> task = std::move(queue.tasks.front());
    queue.tasks.pop_front();
    task();
  }
  return 0;
}

// A message-only window per thread, made on first use and kept for the
// thread's life.
HWND dispatcher_window() {
  if (queue.window != nullptr) return queue.window;
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = dispatcher_proc;
  window_class.hInstance = module_instance();
  window_class.lpszClassName = class_name;
  RegisterClassExW(&window_class);  // already registered by another thread: fine
  queue.window = CreateWindowExW(0, class_name, nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                 module_instance(), nullptr);
  return queue.window;
}

}  // namespace

void post_task(std::function<void()> task, unsigned delay_ms) {
  const HWND window = dispatcher_window();
  if (delay_ms > 0 && window != nullptr) {
    // Ids start at 1 and are not reused, so a late WM_TIMER finds no entry instead of another
    // task.
    const UINT_PTR timer = ++queue.last_timer;
    queue.delayed.emplace(timer, std::move(task));
    if (SetTimer(window, timer, delay_ms, nullptr) == 0) {
      queue.delayed.erase(timer);
      record(L"stand-in: could not start a timer, error " + std::to_wstring(GetLastError()));
    }
    return;
  }
  queue.tasks.push_back(std::move(task));
  if (window == nullptr || !PostMessageW(window, run_task, 0, 0)) {
    // Without a message of its own the task would be run by the next task's message, and every
    // later one would lag behind.
    queue.tasks.pop_back();
    record(L"stand-in: could not post a completion, error " + std::to_wstring(GetLastError()));
  }
}

}  // namespace korvex::webview2_standin
