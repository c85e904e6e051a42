// What each kind of browser process failure asks for, and the budget that
// keeps a browser that fails again and again from being brought back forever.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "browser/life/recovery_policy.h"

namespace korvex {
namespace {

TEST(RecoveryPolicy, EachKindHasItsRecoveryLineAndName) {
  const struct {
    std::int32_t kind;
    Recovery recovery;
    std::string line;
    std::string name;
  } cases[] = {
      {0, Recovery::Recreate, "Browser process exited; recreating the web view", "BrowserProcessExited"},
      {1, Recovery::Reload, "Browser render process exited; reloading", "RenderProcessExited"},
      {2, Recovery::Ask, "Browser render process unresponsive", "RenderProcessUnresponsive"},
      {3, Recovery::None, "", "FrameRenderProcessExited"},
      {4, Recovery::None, "", "UtilityProcessExited"},
      {5, Recovery::None, "", "SandboxHelperProcessExited"},
      {6, Recovery::None, "", "GpuProcessExited"},
      {7, Recovery::None, "", "PpapiPluginProcessExited"},
      {8, Recovery::None, "", "PpapiBrokerProcessExited"},
      {9, Recovery::None, "", "UnknownProcessExited"},
      // Kinds of a newer runtime: it looks after them itself.
      {10, Recovery::None, "", "10"},
      {-1, Recovery::None, "", "-1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    EXPECT_EQ(recovery_for(c.kind), c.recovery);
    EXPECT_EQ(recovery_line(c.kind), c.line);
    EXPECT_EQ(process_failed_kind_name(c.kind), c.name);
  }
}

using std::chrono::milliseconds;
using namespace std::chrono_literals;

// Which of the recoveries asked for at these times (after an arbitrary start) the budget allows.
std::vector<bool> allowed_at(const std::vector<milliseconds>& times) {
  const RecoveryBudget::Clock::time_point start = RecoveryBudget::Clock::now();
  RecoveryBudget budget;
  std::vector<bool> allowed;
  for (const milliseconds at : times) allowed.push_back(budget.take(start + at));
  return allowed;
}

TEST(RecoveryBudget, AtMostThreeRecoveriesInAnySixtySeconds) {
  const struct {
    const char* what;
    std::vector<milliseconds> times;
    std::vector<bool> allowed;
  } cases[] = {
      {"three at once", {0s, 0s, 0s}, {true, true, true}},
      {"the fourth within the minute", {0s, 1s, 2s, 59999ms}, {true, true, true, false}},
      {"the first has left the window", {0s, 1s, 2s, 60s}, {true, true, true, true}},
      {"a window that slides",
       {0s, 30s, 50s, 70s, 85s, 95s, 110s},
       {true, true, true, true, false, true, true}},
      {"spread out, never more than three",
       {0s, 25s, 50s, 75s, 100s, 125s},
       {true, true, true, true, true, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(allowed_at(c.times), c.allowed);
  }
}

}  // namespace
}  // namespace korvex
