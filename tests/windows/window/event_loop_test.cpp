// The event loop until the process ends, seen from outside: this program runs
// itself as a child that creates a window and runs the loop, then checks exit
// codes and console lines. (The real program's closes and quits are the
// end-to-end tests'.)
#include "window/event_loop.h"

#include <gtest/gtest.h>
#include <objbase.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <string_view>
#include <thread>

#include "browser/control/await_completion.h"
#include "shell/console.h"
#include "shell/wide.h"
#include "support/child_process.h"
#include "support/wait.h"
#include "window/main_window.h"
#include "window/window_fixture.h"

namespace korvex::test {
namespace {

std::wstring self_path() {
  wchar_t path[MAX_PATH];
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  return path;
}

ChildResult run_self(const wchar_t* mode) {
  ChildOptions options;
  options.program = self_path();
  options.arguments = std::wstring(L"--child=") + mode;
  options.environment.emplace_back(L"KORVEX_BACKTRACE", std::nullopt);
  return run_child(options);
}

TEST(EventLoopCreation, OffTheMainThreadIsFatal) {
  const ChildResult result = run_self(L"off-main-thread");
  EXPECT_EQ(result.exit_code, 101u);
  EXPECT_TRUE(result.err.starts_with("\nthread '<unnamed>' failed at src/window/event_loop.cpp:"))
      << result.err;
  EXPECT_NE(
      result.err.find("outside of the main thread is a significant cross-platform compatibility hazard"),
      std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find("`LoopSettings::allow_any_thread`"), std::string::npos) << result.err;
}

TEST(MainWindowCreation, AMultithreadedApartmentOnTheMainThreadIsFatal) {
  const ChildResult result = run_self(L"mta");
  EXPECT_EQ(result.exit_code, 101u);
  EXPECT_EQ(result.out, "");
  EXPECT_TRUE(result.err.starts_with("\nthread 'main' failed at src/window/main_window.cpp:")) << result.err;
  EXPECT_NE(result.err.find("OleInitialize failed! Result was: `RPC_E_CHANGED_MODE`. Make sure that no other "
                            "component uses the multithreaded COM apartment on the same thread, or turn off "
                            "drag-and-drop support.\n"),
            std::string::npos)
      << result.err;
}

// The child prints one event a line. The loop orders only its own
// notifications: the start first, the loop-destroyed one last. What the system
// sends in between (focus, activation, paint) may come before or after the
// close, even within its batch, so the close is counted, not placed.
void expect_one_whole_loop(const std::string& out) {
  EXPECT_TRUE(out.starts_with("LoopStarted\n")) << out;
  EXPECT_TRUE(out.ends_with("LoopDestroyed\nafter the last notification\n")) << out;
}

std::size_t close_requests(std::string_view out) {
  std::size_t count = 0;
  for (std::size_t at = out.find("WindowCloseRequested\n"); at != std::string_view::npos;
       at = out.find("WindowCloseRequested\n", at + 1)) {
    ++count;
  }
  return count;
}

TEST(EventLoop, ACloseRequestDuringCreationEndsTheLoopRightAfterItStarts) {
  const ChildResult result = run_self(L"close-during-creation");
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, 7u);  // the handler's code
  expect_one_whole_loop(result.out);
  EXPECT_EQ(close_requests(result.out), 1u) << result.out;
  EXPECT_EQ(result.err, "");
}

TEST(EventLoop, ACloseSentFromAnotherThreadWakesTheSleepingLoop) {
  const ChildResult result = run_self(L"sent-close");
  // Only the close can end this loop, and only if it wakes the loop from its wait.
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, 7u);
  expect_one_whole_loop(result.out);
  EXPECT_EQ(close_requests(result.out), 1u) << result.out;
}

TEST(EventLoop, AQuitMessageEndsTheLoopWithZero) {
  const ChildResult result = run_self(L"quit");
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, 0u);  // whatever the quit message carries
  expect_one_whole_loop(result.out);
  EXPECT_EQ(close_requests(result.out), 0u) << result.out;
}

// The decision stands, whatever the quit carries (5): a quit queued ahead of
// the loop's own wake, behind a close sent from another thread that decides
// the exit inside the same GetMessage.
TEST(EventLoop, AQuitMessageAfterAnExitWasDecidedEndsWithTheDecidedCode) {
  const struct {
    const wchar_t* mode;
    unsigned code;
  } cases[] = {{L"quit-after-exit-7", 7}, {L"quit-after-exit-0", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(to_utf8_lossy(c.mode));
    const ChildResult result = run_self(c.mode);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_code, c.code);
    expect_one_whole_loop(result.out);
    EXPECT_EQ(close_requests(result.out), 1u) << result.out;
  }
}

// ---- The child's side ----

HWND child_window = nullptr;

const char* kind_name(EventKind kind) {
  switch (kind) {
    case EventKind::LoopStarted: return "LoopStarted";
    case EventKind::WindowCloseRequested: return "WindowCloseRequested";
    case EventKind::WindowResized: return "WindowResized";
    case EventKind::WindowMoved: return "WindowMoved";
    case EventKind::WindowFocusChanged: return "WindowFocusChanged";
    case EventKind::WindowDestroyed: return "WindowDestroyed";
    case EventKind::RedrawRequested: return "RedrawRequested";
    case EventKind::HoveredFile: return "HoveredFile";
    case EventKind::HoveredFileCancelled: return "HoveredFileCancelled";
    case EventKind::DroppedFile: return "DroppedFile";
    case EventKind::LoopDestroyed: return "LoopDestroyed";
    case EventKind::Other: return "Other";
  }
  return "?";
}

// What a close request decides.
std::int32_t close_code = 7;

// Prints every event; a close request ends with `close_code`. Standard output is written
// by line, so what the loop's stop flushes is what the parent reads.
void print_events(Event event, const LoopTarget&, LoopControl& control) {
  out_line(kind_name(event.kind));
  control =
      event.kind == EventKind::WindowCloseRequested ? LoopControl::Exit(close_code) : LoopControl::Wait();
  if (event.kind == EventKind::LoopDestroyed) out_line("after the last notification");
}

void quit_on_start(Event event, const LoopTarget& target, LoopControl& control) {
  if (event.kind == EventKind::LoopStarted) PostQuitMessage(5);
  print_events(std::move(event), target, control);
}

void close_from_another_thread_on_start(Event event, const LoopTarget& target, LoopControl& control) {
  if (event.kind == EventKind::LoopStarted) {
    std::thread([] { SendMessageW(child_window, WM_CLOSE, 0, 0); }).detach();
  }
  print_events(std::move(event), target, control);
}

// GetMessage handles sent messages before it returns a posted one: the close
// is decided there, and the wake it posts comes after the quit posted now.
// Nothing else is posted ahead of the quit, so that it is what that
// GetMessage returns. The start is printed first: what is dispatched here
// (focus, activation) comes after it, as in every other run.
void quit_behind_a_sent_close_on_start(Event event, const LoopTarget& target, LoopControl& control) {
  const bool started = event.kind == EventKind::LoopStarted;
  print_events(std::move(event), target, control);
  if (started) {
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE | PM_QS_POSTMESSAGE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    std::thread([] { SendMessageW(child_window, WM_CLOSE, 0, 0); }).detach();
    if (!wait_until([] { return (HIWORD(GetQueueStatus(QS_SENDMESSAGE)) & QS_SENDMESSAGE) != 0; })) {
      ExitProcess(9);  // the close never came
    }
    PostThreadMessageW(GetCurrentThreadId(), WM_QUIT, 5, 0);
  }
}

int child_main(std::string_view mode) {
  if (mode == "off-main-thread") {
    std::thread([] { (void)create_event_loop(LoopSettings{}); }).join();
    return 3;
  }
  if (mode == "mta") CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  EventLoop loop = create_event_loop(LoopSettings{});
  auto window = create_main_window(loop, program_settings());
  if (!window) return 4;
  child_window = window->handle();
  window->request_redraw();
  if (mode == "close-during-creation") {
    // As the program does: the handler is installed, then web-view creation's
    // own wait dispatches the close, and ends once the handler decided.
    loop.start(print_events);
    PostMessageW(child_window, WM_CLOSE, 0, 0);
    const auto waited = dispatch_until([] { return false; }, [&loop] { return loop.exit_decided(); });
    if (waited || waited.error().kind() != WebViewError::Kind::WaitCancelled) return 6;
    loop.run(print_events);
  }
  if (mode == "quit") loop.run(quit_on_start);
  if (mode == "sent-close") loop.run(close_from_another_thread_on_start);
  if (mode == "quit-after-exit-7" || mode == "quit-after-exit-0") {
    close_code = mode.back() - '0';
    loop.run(quit_behind_a_sent_close_on_start);
  }
  return 3;
}

}  // namespace
}  // namespace korvex::test

int main(int argc, char** argv) {
  constexpr std::string_view flag = "--child=";
  if (argc > 1 && std::string_view(argv[1]).starts_with(flag)) {
    return korvex::test::child_main(std::string_view(argv[1]).substr(flag.size()));
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
