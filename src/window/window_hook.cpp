#include "window/window_hook.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "shell/thread_primitives.h"

namespace korvex {

struct WindowHook::Slot {
  HWND window = nullptr;  // null once the hook is removed or its window is gone
  OnMessage on_message;
  std::shared_ptr<Slot> self;  // a hook left with its window holds itself until the window goes
};

namespace {

using Slots = std::vector<std::shared_ptr<WindowHook::Slot>>;

// The hooks of each window whose procedure runs them, oldest first; a
// window's messages come on its own thread, so each thread has its table.
struct HookedWindow {
  HWND window;
  Slots slots;
};
using HookTable = std::vector<HookedWindow>;

ThreadLocal<HookTable> tables;

HookTable::iterator entry_of(HookTable& table, HWND window) {
  return std::find_if(table.begin(), table.end(),
                      [window](const HookedWindow& entry) { return entry.window == window; });
}

HookedWindow* find(HookTable& table, HWND window) {
  const auto found = entry_of(table, window);
  return found == table.end() ? nullptr : &*found;
}

// The window is gone: each of its hooks lets go of what it holds.
void forget(HookTable& table, HWND window) {
  const auto found = entry_of(table, window);
  if (found == table.end()) return;
  Slots slots = std::move(found->slots);
  table.erase(found);
  for (const auto& slot : slots) {
    slot->window = nullptr;
    slot->self.reset();
  }
}

}  // namespace

std::optional<LRESULT> WindowHook::run(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  HookTable& table = tables.get();
  HookedWindow* entry = find(table, window);
  if (entry == nullptr) {
    if (message != WM_NCDESTROY) table.push_back({window, {}});
    return std::nullopt;
  }
  std::optional<LRESULT> answer;
  if (!entry->slots.empty()) {
    // The hooks of this moment, newest first, each kept for its call: a hook
    // may add or remove hooks, its own included, and a removed one sees no more.
    const Slots now(entry->slots.rbegin(), entry->slots.rend());
    for (const auto& slot : now) {
      if (slot->window == nullptr) continue;
      answer = slot->on_message(window, message, wparam, lparam);
      if (answer) break;
    }
  }
  if (message == WM_NCDESTROY) forget(table, window);
  return answer;
}

WindowHook WindowHook::install(HWND window, OnMessage on_message) {
  if (!IsWindow(window) || GetWindowThreadProcessId(window, nullptr) != GetCurrentThreadId()) return {};
  HookedWindow* entry = find(tables.get(), window);
  if (entry == nullptr) return {};
  auto slot = std::make_shared<Slot>();
  slot->window = window;
  slot->on_message = std::move(on_message);
  entry->slots.push_back(slot);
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
    if (HookedWindow* entry = find(tables.get(), slot_->window)) {
      std::erase(entry->slots, slot_);
    }
    // A message under way for it sees no more of it.
    slot_->window = nullptr;
  }
  slot_.reset();
}

}  // namespace korvex
