// The process's main thread: the one that ran the static initialisers.
#pragma once

namespace korvex {

[[nodiscard]] unsigned long main_thread_id();
[[nodiscard]] bool on_main_thread();

}  // namespace korvex
