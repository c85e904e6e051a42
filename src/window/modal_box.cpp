#include "window/modal_box.h"

#include <cwchar>
#include <memory>

#include "shell/thread_primitives.h"
#include "window/event_loop.h"

namespace korvex {
namespace {

struct OpenBox {
  HWND owner = nullptr;
  bool taken_down = false;
  OpenBox* outer = nullptr;
};
// The innermost box open on this thread.
ThreadLocal<OpenBox*> innermost_box;

struct Search {
  HWND owner;
  HWND found = nullptr;
};

BOOL CALLBACK find_dialog(HWND window, LPARAM data) {
  auto& search = *reinterpret_cast<Search*>(data);
  wchar_t name[16] = {};
  GetClassNameW(window, name, static_cast<int>(std::size(name)));
  if (std::wcscmp(name, L"#32770") != 0 || GetWindow(window, GW_OWNER) != search.owner) return TRUE;
  search.found = window;
  return FALSE;
}

// The box is the dialog of this thread that `owner` owns.
HWND dialog_owned_by(HWND owner) {
  Search search{owner};
  EnumThreadWindows(GetCurrentThreadId(), find_dialog, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// The box's own loop takes a quit message and ends the box, which then goes
// the slow way (an activated window); the program need not wait for that.
LRESULT CALLBACK on_message_taken(int code, WPARAM wparam, LPARAM lparam) {
  const auto* message = reinterpret_cast<const MSG*>(lparam);
  if (code == HC_ACTION && wparam == PM_REMOVE && message->message == WM_QUIT) {
    if (const auto loop = event_loop_of_this_thread()) loop->end_now();
  }
  return CallNextHookEx(nullptr, code, wparam, lparam);
}

// Counts the box as up with the loop, and watches for a quit, for as long as it lives.
class BoxScope {
 public:
  BoxScope(HWND owner, std::shared_ptr<LoopRuntime> loop) : loop_(std::move(loop)) {
    box_.owner = owner;
    box_.outer = innermost_box.get();
    innermost_box.get() = &box_;
    if (!loop_) return;
    loop_->box_opened();
    quit_hook_ = SetWindowsHookExW(WH_GETMESSAGE, on_message_taken, nullptr, GetCurrentThreadId());
  }
  BoxScope(const BoxScope&) = delete;
  BoxScope& operator=(const BoxScope&) = delete;
  ~BoxScope() {
    if (quit_hook_ != nullptr) UnhookWindowsHookEx(quit_hook_);
    if (loop_) loop_->box_closed();
    innermost_box.get() = box_.outer;
  }
  [[nodiscard]] bool taken_down() const { return box_.taken_down; }

 private:
  OpenBox box_;
  std::shared_ptr<LoopRuntime> loop_;
  HHOOK quit_hook_ = nullptr;
};

}  // namespace

std::optional<int> show_modal_box(HWND owner, const wchar_t* text, const wchar_t* caption, UINT type) {
  const std::shared_ptr<LoopRuntime> loop = event_loop_of_this_thread();
  int button = 0;
  bool taken_down = false;
  {
    const BoxScope scope(owner, loop);
    button = MessageBoxW(owner, text, caption, type);
    taken_down = scope.taken_down();
  }
  if (taken_down) return std::nullopt;
  return button;
}

void take_down_modal_box() {
  OpenBox* innermost = innermost_box.get();
  if (innermost == nullptr || innermost->taken_down) return;
  const HWND box = dialog_owned_by(innermost->owner);
  if (box == nullptr) return;  // not made yet, or gone already
  innermost->taken_down = true;
  EndDialog(box, 0);
}

}  // namespace korvex
