// The program's policy while it runs: sleep, and end when the window is closed.
#pragma once

#include "window/event.h"

namespace korvex {

void handle_event(Event event, const LoopTarget& target, LoopControl& control);

}  // namespace korvex
