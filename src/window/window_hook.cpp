#include "window/window_hook.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace korvex {
namespace {

constexpr wchar_t chain_property[] = L"Korvex.WindowHooks";

}  // namespace

struct WindowHook::Slot {
  HWND window = nullptr;  // null once the hook is off its window
  OnMessage on_message;
  std::shared_ptr<Slot> self;  // a hook left with its window holds itself until the window goes
};

namespace {

using Slot = WindowHook::Slot;

// One per hooked window, behind a window property, in front of the procedure
// the window had when the first hook came. When the last hook goes and someone
// has put a procedure in front of the chain since, the chain stays, empty, so
// that theirs still reaches the window's own.
struct Chain {
  WNDPROC next = nullptr;
  std::vector<std::shared_ptr<Slot>> hooks;  // newest first
  int dispatching = 0;                       // messages in flight through the chain, nested ones too
  bool destroyed = false;
};

Chain* chain_of(HWND window) {
  return static_cast<Chain*>(GetPropW(window, chain_property));
}

LRESULT CALLBACK chain_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// Takes the chain out of the window's procedures when nothing is in flight and
// nothing needs it any more.
void release_if_unused(HWND window, Chain* chain) {
  if (chain->dispatching != 0 || (!chain->hooks.empty() && !chain->destroyed)) return;
  const auto ours = reinterpret_cast<LONG_PTR>(&chain_procedure);
  if (GetWindowLongPtrW(window, GWLP_WNDPROC) == ours) {
    SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(chain->next));
  } else if (!chain->destroyed) {
    return;  // another procedure in front of ours still calls it
  }
  RemovePropW(window, chain_property);
  delete chain;
}

void take_off(Chain& chain, const Slot* slot) {
  std::erase_if(chain.hooks, [slot](const std::shared_ptr<Slot>& hook) { return hook.get() == slot; });
}

// Each hook sees the message in turn, newest first, until one answers it. A
// hook added meanwhile sees the next message; a hook removed meanwhile sees no
// more of this one.
std::optional<LRESULT> run_hooks(HWND window, Chain& chain, UINT message, WPARAM wparam, LPARAM lparam) {
  const std::vector<std::shared_ptr<Slot>> hooks = chain.hooks;
  for (const auto& hook : hooks) {
    if (hook->window == nullptr) continue;
    if (auto answer = hook->on_message(window, message, wparam, lparam)) return answer;
  }
  return std::nullopt;
}

void let_go_of_every_hook(Chain& chain) {
  const std::vector<std::shared_ptr<Slot>> hooks = std::exchange(chain.hooks, {});
  for (const auto& hook : hooks) {
    hook->window = nullptr;
    hook->self.reset();
  }
}

LRESULT CALLBACK chain_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  Chain* chain = chain_of(window);
  if (chain == nullptr) return DefWindowProcW(window, message, wparam, lparam);
  ++chain->dispatching;
  const std::optional<LRESULT> answer = run_hooks(window, *chain, message, wparam, lparam);
  const LRESULT result = answer ? *answer : CallWindowProcW(chain->next, window, message, wparam, lparam);
  if (message == WM_NCDESTROY) {
    chain->destroyed = true;
    let_go_of_every_hook(*chain);
  }
  --chain->dispatching;
  release_if_unused(window, chain);
  return result;
}

Chain* chain_for(HWND window) {
  if (Chain* chain = chain_of(window)) return chain;
  auto chain = std::make_unique<Chain>();
  if (!SetPropW(window, chain_property, chain.get())) return nullptr;
  SetLastError(ERROR_SUCCESS);
  const LONG_PTR previous =
      SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&chain_procedure));
  if (previous == 0 && GetLastError() != ERROR_SUCCESS) {
    RemovePropW(window, chain_property);
    return nullptr;
  }
  chain->next = reinterpret_cast<WNDPROC>(previous);
  return chain.release();
}

}  // namespace

WindowHook WindowHook::install(HWND window, OnMessage on_message) {
  // Only the thread that owns a window may change its procedure.
  if (!IsWindow(window) || GetWindowThreadProcessId(window, nullptr) != GetCurrentThreadId()) return {};
  Chain* chain = chain_for(window);
  if (chain == nullptr || chain->destroyed) return {};
  auto slot = std::make_shared<Slot>();
  slot->window = window;
  slot->on_message = std::move(on_message);
  chain->hooks.insert(chain->hooks.begin(), slot);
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
  // Kept until the end: the hook's function may be what holds this handle.
  const std::shared_ptr<Slot> slot = std::move(slot_);
  const HWND window = std::exchange(slot->window, nullptr);
  if (window == nullptr) return;
  if (Chain* chain = chain_of(window)) {
    take_off(*chain, slot.get());
    release_if_unused(window, chain);
  }
}

}  // namespace korvex
