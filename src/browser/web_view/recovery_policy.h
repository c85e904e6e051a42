// What the program does when one of the browser's processes fails, and how
// often it may. Portable: the kinds carry the SDK's values.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace korvex {

// COREWEBVIEW2_PROCESS_FAILED_KIND, with the SDK's values. The runtime may
// report values this list does not have yet.
enum class ProcessFailedKind : std::int32_t {
  BrowserProcessExited = 0,
  RenderProcessExited = 1,
  RenderProcessUnresponsive = 2,
  FrameRenderProcessExited = 3,
  UtilityProcessExited = 4,
  SandboxHelperProcessExited = 5,
  GpuProcessExited = 6,
  PpapiPluginProcessExited = 7,
  PpapiBrokerProcessExited = 8,
  UnknownProcessExited = 9,
};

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

// The kind as the error's debug description shows it: its name without the
// SDK's prefix, in capitalised words ("BrowserProcessExited"), or the number
// in decimal for a value this program does not know.
[[nodiscard]] std::string process_failed_kind_name(std::int32_t kind);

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

// The question whether to reload a page that does not respond. The runtime
// reports a hung renderer again every few seconds while it stays hung: the
// user is asked once, and not again within `quiet` of the answer.
class UnresponsiveQuestion {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::duration quiet = std::chrono::seconds(60);

  // A report at `now`: whether to ask now. When it says so, the question is
  // open until it is answered.
  [[nodiscard]] bool ask(Clock::time_point now);
  void answered(Clock::time_point now);
  [[nodiscard]] bool open() const { return open_; }

 private:
  bool open_ = false;
  std::optional<Clock::time_point> answered_at_;
};

// What the program does about one report of a failed process.
enum class Response {
  Nothing,   // the runtime looks after it, or the user is being or was just asked
  Reload,    // load the page again
  Recreate,  // make the control again
  Ask,       // ask the user whether to reload the page
  Lose,      // the processes exited too often: the control is lost for good
};

// Process exits are recovered within the budget; a hung page is the user's
// call, never counted and never the end of the program.
class FailurePolicy {
 public:
  using Clock = std::chrono::steady_clock;

  [[nodiscard]] Response respond(std::int32_t kind, Clock::time_point now);
  // The user answered the question about a hung page at `now`.
  void answered(Clock::time_point now) { question_.answered(now); }

 private:
  RecoveryBudget budget_;
  UnresponsiveQuestion question_;
};

}  // namespace korvex
