/*
 * Registers the running program with Windows' application restart and ignores the result.
 */
#include "window/restart_after_update.h"

#include <windows.h>

namespace korvex {

void register_restart_after_update() {
  RegisterApplicationRestart(nullptr, RESTART_NO_CRASH | RESTART_NO_HANG);
}

}  // namespace korvex
