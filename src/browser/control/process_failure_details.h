// What the runtime tells about a failed browser process, as the log holds
// it. Portable: the values are the SDK's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace korvex {

// Each part is there only where the runtime gave it (a newer runtime's
// event arguments have more than an older one's).
struct ProcessFailureDetails {
  std::int32_t kind = 0;               // COREWEBVIEW2_PROCESS_FAILED_KIND
  std::optional<std::int32_t> reason;  // COREWEBVIEW2_PROCESS_FAILED_REASON
  std::optional<std::int32_t> exit_code;
  std::optional<std::string> description;  // UTF-8; "" is none
  std::optional<std::string> module;       // the failed module's path, UTF-8; "" is none
};

// COREWEBVIEW2_PROCESS_FAILED_REASON by its name without the prefix, in
// capitalised words ("Crashed"), or the number for one this program does not know.
[[nodiscard]] std::string process_failed_reason_name(std::int32_t reason);

// "Process failed: RenderProcessExited, reason Crashed, exit code -1073741819
// (0xC0000005), process "Renderer", module "C:\\...\\msedge.dll"".
[[nodiscard]] std::string process_failure_line(const ProcessFailureDetails& details);

}  // namespace korvex
