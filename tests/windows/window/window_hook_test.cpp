// Hooks that a window's own procedure runs before its own handling, with
// comctl32's subclasses (someone else's) put on before and after them.
#include "window/window_hook.h"

#include <commctrl.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace korvex::test {
namespace {

// WM_APP and above is left to applications, so the system sends no such message by itself and a
// log holds only what a test's own probe caused.
constexpr UINT probe = WM_APP + 7;
// A window procedure takes no context argument, so the log is reached through this pointer. It
// serves one PlainWindow's log at a time: the latest constructed sets it, and any one destroyed
// clears it.
std::vector<std::string>* seen_by_window = nullptr;

LRESULT CALLBACK own_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // An answer from a hook ends the message here, so the window neither notes the probe nor reaches
  // DefWindowProcW; an empty result lets it go on.
  if (const auto answer = WindowHook::run(window, message, wparam, lparam)) return *answer;
  if (message == probe) {
    if (seen_by_window != nullptr) seen_by_window->push_back("window");
    // DefWindowProcW returns 0 for a message it does not know, so 1 shows that the probe got as
    // far as this branch.
    return 1;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

// A plain window of a class of the test's own, whose procedure runs the hooks, then notes each probe.
class PlainWindow {
 public:
  explicit PlainWindow(std::vector<std::string>& seen) {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = own_procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"Korvex hook test";
    // A second PlainWindow in the same process finds the class already registered; the call then
    // fails and the first registration serves, which is why its result is not looked at.
    RegisterClassExW(&window_class);
    window_ = CreateWindowExW(0, L"Korvex hook test", L"", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
    seen_by_window = &seen;
  }
  PlainWindow(const PlainWindow&) = delete;
  PlainWindow& operator=(const PlainWindow&) = delete;
  ~PlainWindow() {
    if (window_ != nullptr) DestroyWindow(window_);
    seen_by_window = nullptr;
  }
  [[nodiscard]] HWND handle() const { return window_; }
  // The member is emptied before DestroyWindow runs, so handle() is already null during the last
  // messages and the destructor does not destroy the window twice.
  void destroy() { DestroyWindow(std::exchange(window_, nullptr)); }

 private:
  HWND window_ = nullptr;
};

// The log is held by reference and must outlive the hook. Without an answer the hook only notes
// the probe and passes it on; with one, such as 42, it stops the probe there.
WindowHook::OnMessage noting(std::vector<std::string>& seen, std::string name,
                             std::optional<LRESULT> answer = std::nullopt) {
  return
      [&seen, name = std::move(name), answer](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        // Everything but the probe passes unanswered, so that even an answering hook leaves the
        // window's ordinary messages alone.
        if (message != probe) return std::nullopt;
        seen.push_back(name);
        return answer;
      };
}

LRESULT CALLBACK noting_subclass(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                 DWORD_PTR seen) {
  if (message == probe) reinterpret_cast<std::vector<std::string>*>(seen)->push_back("comctl32");
  // Passes the message down the subclass chain, which ends in own_procedure, where the hooks run.
  // Noting before this call is what puts "comctl32" ahead of them in the log.
  return DefSubclassProc(window, message, wparam, lparam);
}

std::vector<std::string> probed(HWND window, std::vector<std::string>& seen, LRESULT expected = 1) {
  seen.clear();
  // Sent to a window of the same thread, the message is handled before SendMessageW returns, so
  // the log is complete when it is taken.
  EXPECT_EQ(SendMessageW(window, probe, 0, 0), expected);
  return std::exchange(seen, {});
}

using Seen = std::vector<std::string>;

TEST(WindowHook, HooksSeeEachMessageNewestFirstBeforeTheWindowAndBehindSomeoneElsesSubclass) {
  Seen seen;
  PlainWindow window(seen);
  ASSERT_TRUE(SetWindowSubclass(window.handle(), noting_subclass, 1, reinterpret_cast<DWORD_PTR>(&seen)));
  {
    WindowHook first = WindowHook::install(window.handle(), noting(seen, "first"));
    WindowHook second = WindowHook::install(window.handle(), noting(seen, "second"));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(probed(window.handle(), seen), (Seen{"comctl32", "second", "first", "window"}));

    // The newest hook runs first, and its 42 becomes the result of SendMessageW: "second", "first"
    // and "window" are missing from the log.
    WindowHook answering = WindowHook::install(window.handle(), noting(seen, "answering", 42));
    EXPECT_EQ(probed(window.handle(), seen, 42), (Seen{"comctl32", "answering"}));
    // Assigning an empty WindowHook lets go of the one held. The two newer hooks go while "first"
    // stays, until the end of the scope takes it too.
    answering = WindowHook();
    second = WindowHook();
    EXPECT_EQ(probed(window.handle(), seen), (Seen{"comctl32", "first", "window"}));
  }
  EXPECT_EQ(probed(window.handle(), seen), (Seen{"comctl32", "window"}));
  // The subclass has to come off first: while it is on, GWLP_WNDPROC holds comctl32's procedure,
  // not the window's.
  ASSERT_TRUE(RemoveWindowSubclass(window.handle(), noting_subclass, 1));
  EXPECT_EQ(GetWindowLongPtrW(window.handle(), GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&own_procedure))
      << "nothing of the hooks' is left in front of the window's own procedure";
  EXPECT_EQ(probed(window.handle(), seen), (Seen{"window"}));
}

// A toolkit's subclass that comes or lets go while the hooks are there takes
// nothing with it: the hooks go on seeing every message, down to the last one.
TEST(WindowHook, SomeoneElsesSubclassPutOnOrTakenOffLeavesTheHooksInPlace) {
  Seen seen;
  PlainWindow window(seen);
  ASSERT_TRUE(SetWindowSubclass(window.handle(), noting_subclass, 1, reinterpret_cast<DWORD_PTR>(&seen)));
  WindowHook hook = WindowHook::install(window.handle(), noting(seen, "hook"));
  bool saw_last_message = false;
  WindowHook left = WindowHook::install(window.handle(), [&](HWND, UINT message, WPARAM, LPARAM) {
    if (message == WM_NCDESTROY) saw_last_message = true;
    return std::optional<LRESULT>();
  });
  left.leave_with_window();
  ASSERT_TRUE(RemoveWindowSubclass(window.handle(), noting_subclass, 1));
  EXPECT_EQ(probed(window.handle(), seen), (Seen{"hook", "window"}));
  // Put on after the hooks this time, and still seen before them, since a subclass stands in front
  // of the whole window procedure.
  ASSERT_TRUE(SetWindowSubclass(window.handle(), noting_subclass, 2, reinterpret_cast<DWORD_PTR>(&seen)));
  EXPECT_EQ(probed(window.handle(), seen), (Seen{"comctl32", "hook", "window"}));
  ASSERT_TRUE(RemoveWindowSubclass(window.handle(), noting_subclass, 2));
  EXPECT_EQ(probed(window.handle(), seen), (Seen{"hook", "window"}));
  // Destroyed here and not at the end of the scope, so that WM_NCDESTROY has arrived by the time
  // the flag is checked.
  window.destroy();
  EXPECT_TRUE(saw_last_message);
}

TEST(WindowHook, AHookRemovedOrAddedWhileAMessageIsDispatchedTakesEffectWithTheNextMessage) {
  Seen seen;
  PlainWindow window(seen);
  WindowHook older = WindowHook::install(window.handle(), noting(seen, "older"));
  WindowHook added;
  // Held by pointer so that the hook's function can destroy its own handle while it runs.
  std::unique_ptr<WindowHook> self;
  // Lets go of itself and of the older hook, and adds one, all from inside a message.
  self = std::make_unique<WindowHook>(WindowHook::install(
      window.handle(), [&](HWND hooked, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message != probe) return std::nullopt;
        seen.push_back("changing");
        added = WindowHook::install(hooked, noting(seen, "added"));
        older = WindowHook();
        self.reset();
        // The hook's own state is still there for the rest of the call.
        seen.push_back("still " + std::to_string(seen.size()));
        return std::nullopt;
      }));
  // "older" is gone before its turn and "added" is not called yet. The size is read before the
  // second entry is pushed, with only "changing" in the log, hence "still 1".
  EXPECT_EQ(probed(window.handle(), seen), (Seen{"changing", "still 1", "window"}));
  EXPECT_EQ(probed(window.handle(), seen), (Seen{"added", "window"}));
}

TEST(WindowHook, AHookLeftWithItsWindowHoldsWhatItHoldsUntilTheWindowIsDestroyed) {
  Seen seen;
  PlainWindow window(seen);
  auto held = std::make_shared<int>(7);
  // The hook's function becomes the only owner of the value, so the weak pointer expires just when
  // that function is destroyed.
  std::weak_ptr<int> watch = held;
  bool saw_last_message = false;
  WindowHook hook = WindowHook::install(
      window.handle(), [held = std::move(held), &saw_last_message](HWND, UINT message, WPARAM, LPARAM) {
        if (message == WM_NCDESTROY) saw_last_message = true;
        return std::optional<LRESULT>();
      });
  ASSERT_TRUE(hook);
  hook.leave_with_window();
  // The handle is empty after leaving, yet the function lives on, as the unexpired pointer shows.
  EXPECT_FALSE(hook);
  EXPECT_FALSE(watch.expired());
  window.destroy();
  EXPECT_TRUE(saw_last_message);
  EXPECT_TRUE(watch.expired()) << "the hook went with its window";
  // And a handle kept past its window lets go harmlessly.
  PlainWindow other(seen);
  WindowHook kept = WindowHook::install(other.handle(), noting(seen, "kept"));
  other.destroy();
}

TEST(WindowHook, NoHookForAWindowOfAnotherThreadNoWindowOrAWindowThatRunsNoHooks) {
  Seen seen;
  PlainWindow window(seen);
  // Starts as true, so that only a refused install can make the check below pass.
  bool hooked = true;
  std::thread([&] {
    hooked = static_cast<bool>(WindowHook::install(window.handle(), noting(seen, "x")));
  }).join();
  EXPECT_FALSE(hooked);
  PlainWindow gone(seen);
  // Copied before destroy(), which empties the member: install gets the handle of a destroyed
  // window, not a null one.
  const HWND handle = gone.handle();
  gone.destroy();
  EXPECT_FALSE(WindowHook::install(handle, noting(seen, "x")));
  // A system class's procedure knows nothing of hooks: one would never be called.
  const HWND system_window = CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                                             GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(system_window, nullptr);
  EXPECT_FALSE(WindowHook::install(system_window, noting(seen, "x")));
  DestroyWindow(system_window);
  // The refused installs left nothing behind: "x" is not in the log.
  EXPECT_EQ(probed(window.handle(), seen), (Seen{"window"}));
}

}  // namespace
}  // namespace korvex::test
