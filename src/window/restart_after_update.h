// Windows' restart of Korvex after it restarts the computer for an update.
#pragma once

namespace korvex {

// Asks Windows to start Korvex again (without arguments: it takes none) when
// it restarts the computer to install updates and the user lets it reopen
// apps. Only once the window is up: Windows reopens programs that had one.
// Never after a crash or a hang: the web view's own recovery and the user
// decide those. A refusal changes nothing for this run, so it is not reported.
void register_restart_after_update();

}  // namespace korvex
