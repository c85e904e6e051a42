// The failure of main-window creation: where it was detected and the system error.
#pragma once

#include <cstdint>
#include <source_location>
#include <string>

#include "shell/system_error.h"

namespace korvex {

struct WindowError {
  std::uint32_t line = 0;
  std::string file;
  SystemError error;

  // WindowError { line: 12, file: "src/window/main_window.cpp", error: IoError(Os { ... }) }
  [[nodiscard]] std::string debug() const;
};

}  // namespace korvex
