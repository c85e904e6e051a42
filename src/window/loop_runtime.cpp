#include "window/loop_runtime.h"

#include <utility>

namespace korvex {

void LoopRuntime::deliver(Event event) {
  if (handler_ == nullptr) {
    kept_.push_back(std::move(event));
    return;
  }
  const bool decided_before = control_.kind() == LoopControl::Kind::Exit;
  const bool asked_to_exit = call_handler(std::move(event));
  tell_if_decided();
  // A box's own loop would hold the exit until the box is answered.
  if (asked_to_exit && boxes_ > 0) end_now();
  // Also outside the loop's own wait: a wait for the browser runtime, asleep in
  // its own GetMessage, ends as soon as it sees the decision.
  if (!decided_before && control_.kind() == LoopControl::Kind::Exit && wake_) wake_();
}

void LoopRuntime::start(EventHandler handler) {
  handler_ = handler;
  call_handler(Event{EventKind::LoopStarted, 0, {}});
  for (Event& event : take_kept_events()) call_handler(std::move(event));
  tell_if_decided();
}

void LoopRuntime::exit(std::int32_t code, std::function<void()> farewell) {
  if (control_.kind() == LoopControl::Kind::Exit) return;
  control_ = LoopControl::Exit(code);
  farewell_ = std::move(farewell);
  tell_if_decided();
  if (wake_) wake_();
}

void LoopRuntime::end_now() {
  if (control_.kind() != LoopControl::Kind::Exit) control_ = LoopControl::Exit(0);
  tell_if_decided();
  // The report of a loss is a box too, and the user asked not to wait for boxes.
  farewell_ = {};
  if (end_now_) end_now_(control_.exit_code());
}

std::optional<std::int32_t> LoopRuntime::exit_code() const {
  if (control_.kind() != LoopControl::Kind::Exit) return std::nullopt;
  return control_.exit_code();
}

void LoopRuntime::finish() {
  if (std::exchange(finished_, true)) return;  // the last notification goes once
  if (auto farewell = std::exchange(farewell_, {})) farewell();
  if (handler_ != nullptr) call_handler(Event{EventKind::LoopDestroyed, 0, {}});
}

std::shared_ptr<void> LoopRuntime::on_exit_decided(std::function<void()> listener) {
  auto handle = std::make_shared<char>();
  exit_listeners_.emplace_back(handle, std::move(listener));
  return handle;
}

void LoopRuntime::tell_if_decided() {
  if (exit_told_ || control_.kind() != LoopControl::Kind::Exit) return;
  exit_told_ = true;
  // A listener may subscribe or let go of its handle while it is told.
  auto listeners = exit_listeners_;
  std::erase_if(exit_listeners_, [](const auto& listener) { return listener.first.expired(); });
  for (const auto& [handle, listener] : listeners) {
    if (!handle.expired()) listener();
  }
}

std::vector<Event> LoopRuntime::take_kept_events() {
  return std::exchange(kept_, {});
}

bool LoopRuntime::call_handler(Event event) {
  const LoopTarget target;
  if (control_.kind() == LoopControl::Kind::Exit) {
    // An exit once decided stands: the events after a close request in the same
    // batch (a repaint, a resize) would otherwise set Wait again and lose it.
    LoopControl ignored = LoopControl::Wait();
    handler_(std::move(event), target, ignored);
    return ignored.kind() == LoopControl::Kind::Exit;
  }
  handler_(std::move(event), target, control_);
  return control_.kind() == LoopControl::Kind::Exit;
}

}  // namespace korvex
