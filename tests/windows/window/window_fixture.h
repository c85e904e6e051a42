// Shared by the window tests: the program's settings, a test icon, and a way to
// let the thread's queued messages reach their windows.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <vector>

#include "icon/app_icon.h"
#include "support/wait.h"
#include "window/main_window.h"

namespace korvex::test {

inline WindowSettings program_settings(const std::optional<AppIcon>& icon = std::nullopt) {
  WindowSettings settings;
  settings.title = L"Korvex";
  settings.inner_size = {1200, 800};
  settings.window_icon = icon;
  settings.taskbar_icon = icon;
  return settings;
}

// A 16 by 16 icon of one colour.
inline AppIcon make_test_icon() {
  const std::vector<BYTE> and_mask(2 * 16, 0x00);  // 2 bytes a row, all opaque
  const std::vector<BYTE> colour(16 * 16 * 4, 0x80);
  return AppIcon::adopt(CreateIcon(GetModuleHandleW(nullptr), 16, 16, 1, 32, and_mask.data(), colour.data()));
}

// A window of the program's settings, hidden, so that destroying it is quick under Wine.
inline MainWindow hidden_window(EventLoop& loop, const std::optional<AppIcon>& icon = std::nullopt) {
  WindowSettings settings = program_settings(icon);
  settings.attributes.visible = false;
  auto window = create_main_window(loop, std::move(settings));
  if (!window) ADD_FAILURE() << window.error().debug();
  return window ? std::move(*window) : MainWindow(nullptr);
}

// One shown window with the program's settings and no icon, shared by the tests
// that only look at it: Wine without a window manager takes two seconds to hide
// a shown window, so each one destroyed costs that much.
struct ProgramWindow {
  EventLoop loop = create_event_loop(LoopSettings{});
  MainWindow window = created(loop);

  // Events kept since the last call; the loop never runs in these tests.
  std::vector<Event> take_events() { return loop.runtime()->take_kept_events(); }

 private:
  static MainWindow created(EventLoop& loop) {
    auto window = create_main_window(loop, program_settings());
    if (!window) {
      ADD_FAILURE() << window.error().debug();
      return MainWindow(nullptr);
    }
    return std::move(*window);
  }
};

inline ProgramWindow& program_window() {
  static ProgramWindow shared;
  return shared;
}

inline std::vector<EventKind> kinds_of(const std::vector<Event>& events) {
  std::vector<EventKind> kinds;
  for (const Event& event : events) kinds.push_back(event.kind);
  return kinds;
}

// The events of one kind, in their order. The system sends the window focus,
// activation and paint messages of its own whenever messages are dispatched, so
// a test that pumps asserts on the kinds it caused, not on the whole sequence.
inline std::vector<Event> events_of_kind(std::vector<Event> events, EventKind kind) {
  std::erase_if(events, [kind](const Event& event) { return event.kind != kind; });
  return events;
}

}  // namespace korvex::test
