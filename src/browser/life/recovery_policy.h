// What the program does when one of the browser's processes fails, and how
// often it may. Portable: the kinds carry the SDK's values.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "browser/control/process_failed_kind.h"

namespace korvex {

enum class Recovery {
  None,      // the runtime recovers by itself
  Reload,    // the page's renderer is gone: load the page again
  Recreate,  // the browser process is gone, and the control with it: make the control again
  Ask,       // the page's renderer is busy or hung: the user decides whether to reload it
};

[[nodiscard]] Recovery recovery_for(std::int32_t kind);

// The console line of a recovery, e.g. "Browser render process exited; reloading";
// empty when there is nothing to recover.
[[nodiscard]] std::string_view recovery_line(std::int32_t kind);

// At most `limit` recoveries from process exits in any `window`: a browser
// that keeps failing is not brought back forever.
class RecoveryBudget {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t limit = 3;
  static constexpr Clock::duration window = std::chrono::seconds(60);

  // Whether a recovery may start at `now`; one that may is counted. A recovery
  // counts against those that follow for less than `window` after it.
  [[nodiscard]] bool take(Clock::time_point now);

 private:
  std::deque<Clock::time_point> recent_;  // oldest first, at most `limit`
};

}  // namespace korvex
