/*
 * Looks up what to do about a failed process, and what to print, in one table, and rations
 * recoveries by time. For a reported failure the life reads the recovery first and takes from the
 * budget only for a reload or a new control, so failures the runtime mends itself cost nothing.
 */
#include "browser/life/recovery_policy.h"

namespace korvex {
namespace {

struct KindAnswer {
  ProcessFailedKind kind;
  Recovery recovery;
  std::string_view line;
};

using enum ProcessFailedKind;

constexpr KindAnswer answers[] = {
    {BrowserProcessExited, Recovery::Recreate, "Browser process exited; recreating the web view"},
    {RenderProcessExited, Recovery::Reload, "Browser render process exited; reloading"},
    {RenderProcessUnresponsive, Recovery::Ask, "Browser render process unresponsive"},
    {FrameRenderProcessExited, Recovery::None, {}},
    {UtilityProcessExited, Recovery::None, {}},
    {SandboxHelperProcessExited, Recovery::None, {}},
    {GpuProcessExited, Recovery::None, {}},
    {PpapiPluginProcessExited, Recovery::None, {}},
    {PpapiBrokerProcessExited, Recovery::None, {}},
    {UnknownProcessExited, Recovery::None, {}},
};

// Null for a kind the table does not have; both callers turn that into an empty answer.
const KindAnswer* answer_for(std::int32_t kind) {
  for (const KindAnswer& answer : answers) {
    if (static_cast<std::int32_t>(answer.kind) == kind) return &answer;
  }
  return nullptr;
}

}  // namespace

Recovery recovery_for(std::int32_t kind) {
  const KindAnswer* answer = answer_for(kind);
  return answer ? answer->recovery : Recovery::None;  // a kind of a newer runtime: it looks after it
}

std::string_view recovery_line(std::int32_t kind) {
  const KindAnswer* answer = answer_for(kind);
  return answer ? answer->line : std::string_view();
}

// With recoveries at 0, 10 and 20 s, a fourth at 59 s is refused; at 60 s the first has aged out
// and one is granted. A refusal is not counted.
bool RecoveryBudget::take(Clock::time_point now) {
  while (!recent_.empty() && now - recent_.front() >= window) recent_.pop_front();
  if (recent_.size() >= limit) return false;
  recent_.push_back(now);
  return true;
}

}  // namespace korvex
