/*
 * Renders a window error as one line, nesting the system error's own debug form.
 */
#include "window/window_error.h"

#include "shell/text.h"

namespace korvex {

std::string WindowError::debug() const {
  return "WindowError { line: " + std::to_string(line) + ", file: " + debug_form(file) + ", error: IoError(" +
         error.debug() + ") }";
}

}  // namespace korvex
