// The process's main thread: the one that ran the static initialisers.
#pragma once

namespace korvex {

[[nodiscard]] bool on_main_thread();

}  // namespace korvex
