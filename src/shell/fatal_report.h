// Layout of the fatal-error report. Portable, so the layout is tested on the host.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace korvex {

struct FatalPlace {
  std::string_view thread;  // "main" for the main thread
  std::string_view file;
  std::uint32_t line = 0;
  std::uint32_t column = 0;
};

inline constexpr std::string_view backtrace_variable = "KORVEX_BACKTRACE";

// The report up to and including the message, each line ended by a line feed:
// an empty line, the thread and place, the message.
[[nodiscard]] std::string fatal_report(const FatalPlace& place, std::string_view message);

// The hint printed after the first fatal report of a process when no backtrace was asked for.
[[nodiscard]] std::string backtrace_hint();

// The value of KORVEX_BACKTRACE asks for a backtrace unless it is absent or "0".
[[nodiscard]] bool wants_backtrace(const char* value);

}  // namespace korvex
