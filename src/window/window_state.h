// What the toolkit knows about the main window, shared by the window's creation,
// the MainWindow and the toolkit's window procedure.
#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include "icon/app_icon.h"
#include "shell/thread_primitives.h"
#include "window/loop_runtime.h"
#include "window/window_decisions.h"

namespace korvex {

struct WindowState {
  // Events go here; set once, used on the main thread only.
  std::shared_ptr<LoopRuntime> loop;
  std::optional<WindowTheme> loop_theme_preference;

  // The rest is read and written under the lock, never held across a call that
  // sends window messages.
  mutable Lock lock;
  double scale_factor = 1.0;
  WindowTheme current_theme = WindowTheme::Light;
  std::optional<WindowTheme> preferred_theme;
  // Our own references, so the icons live as long as the window shows them.
  std::optional<AppIcon> window_icon;
  std::optional<AppIcon> taskbar_icon;
  WindowFlags flags;
};

}  // namespace korvex
