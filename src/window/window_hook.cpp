#include "window/window_hook.h"

#include <utility>

#include "shell/system_library.h"

namespace korvex {
namespace {

using SubclassProcedure = LRESULT(CALLBACK*)(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR);
using SetSubclass = BOOL(WINAPI*)(HWND, SubclassProcedure, UINT_PTR, DWORD_PTR);
using RemoveSubclass = BOOL(WINAPI*)(HWND, SubclassProcedure, UINT_PTR);
using DefSubclass = LRESULT(WINAPI*)(HWND, UINT, WPARAM, LPARAM);

// By number: older comctl32 versions export these by number only.
struct Subclassing {
  SystemLibrary comctl32 = SystemLibrary::load(L"comctl32.dll");
  SystemFunction<SetSubclass> set = comctl32.function<SetSubclass>(WORD{410});
  SystemFunction<RemoveSubclass> remove = comctl32.function<RemoveSubclass>(WORD{412});
  SystemFunction<DefSubclass> next = comctl32.function<DefSubclass>(WORD{413});
};

// Main thread only, as every window of the program is; loaded at the first hook.
const Subclassing& subclassing() {
  static const Subclassing functions;
  return functions;
}

void remove_subclass(HWND window, SubclassProcedure procedure, UINT_PTR id) {
  if (const auto& remove = subclassing().remove) remove(window, procedure, id);
}

}  // namespace

struct WindowHook::Slot : std::enable_shared_from_this<Slot> {
  HWND window = nullptr;  // null once the window is gone
  OnMessage on_message;
  std::shared_ptr<Slot> self;  // a hook left with its window holds itself until the window goes

  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                    DWORD_PTR data) {
    // Kept for the call: the owner may let go of its hook from inside it.
    const std::shared_ptr<Slot> slot = reinterpret_cast<Slot*>(data)->weak_from_this().lock();
    std::optional<LRESULT> answer;
    if (slot != nullptr && slot->window != nullptr)
      answer = slot->on_message(window, message, wparam, lparam);
    if (message == WM_NCDESTROY && slot != nullptr) {
      remove_subclass(window, procedure, reinterpret_cast<UINT_PTR>(slot.get()));
      slot->window = nullptr;
      slot->self.reset();
    }
    if (answer) return *answer;
    const auto& next = subclassing().next;
    return next ? next(window, message, wparam, lparam) : DefWindowProcW(window, message, wparam, lparam);
  }
};

WindowHook WindowHook::install(HWND window, OnMessage on_message) {
  // Subclassing works on this thread's windows only.
  if (!IsWindow(window) || GetWindowThreadProcessId(window, nullptr) != GetCurrentThreadId()) return {};
  const auto& set = subclassing().set;
  if (!set) return {};
  auto slot = std::make_shared<Slot>();
  slot->window = window;
  slot->on_message = std::move(on_message);
  // The slot's address tells this hook from every other on the window.
  const auto id = reinterpret_cast<UINT_PTR>(slot.get());
  if (!set(window, &Slot::procedure, id, id)) return {};
  return WindowHook(std::move(slot));
}

WindowHook& WindowHook::operator=(WindowHook&& other) noexcept {
  if (this != &other) {
    remove();
    slot_ = std::move(other.slot_);
  }
  return *this;
}

WindowHook::~WindowHook() {
  remove();
}

void WindowHook::leave_with_window() {
  if (slot_ == nullptr || slot_->window == nullptr) return;
  slot_->self = slot_;
  slot_.reset();
}

void WindowHook::remove() {
  if (slot_ == nullptr) return;
  if (slot_->window != nullptr) {
    remove_subclass(slot_->window, &Slot::procedure, reinterpret_cast<UINT_PTR>(slot_.get()));
    // A message under way for it sees no more of it.
    slot_->window = nullptr;
  }
  slot_.reset();
}

}  // namespace korvex
