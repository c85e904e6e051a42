/*
 * Builds one log line from a process failure: the kind always comes first, then each further part
 * that is present, with empty texts left out like absent ones.
 */
#include "browser/control/process_failure_details.h"

#include <string_view>

#include "browser/control/process_failed_kind.h"
#include "shell/text.h"

namespace korvex {

std::string process_failed_reason_name(std::int32_t reason) {
  // The position is the value, so the order must stay: 3 gives "Crashed".
  constexpr std::string_view names[] = {"Unexpected",   "Unresponsive", "Terminated",    "Crashed",
                                        "LaunchFailed", "OutOfMemory",  "ProfileDeleted"};
  // Negative numbers and those from 7 up fall through to the decimal text.
  if (reason >= 0 && static_cast<std::size_t>(reason) < std::size(names)) return std::string(names[reason]);
  return std::to_string(reason);
}

std::string process_failure_line(const ProcessFailureDetails& details) {
  std::string line = "Process failed: " + process_failed_kind_name(details.kind);
  if (details.reason) line += ", reason " + process_failed_reason_name(*details.reason);
  if (details.exit_code) {
    // The cast shows the bits of a negative code: -1 gives "exit code -1 (0xFFFFFFFF)".
    line += ", exit code " + std::to_string(*details.exit_code) + " (0x" +
            hex_digits(static_cast<std::uint32_t>(*details.exit_code), 8, true) + ")";
  }
  if (details.description && !details.description->empty()) {
    line += ", process " + debug_form(std::string_view(*details.description));
  }
  if (details.module && !details.module->empty()) {
    line += ", module " + debug_form(std::string_view(*details.module));
  }
  return line;
}

}  // namespace korvex
