// What each kind of browser process failure asks for, and the budget that
// keeps a browser that fails again and again from being brought back forever.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "browser/web_view/recovery_policy.h"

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

// A report (a kind) or the user's answer to the question, at a time after an arbitrary start.
struct Step {
  milliseconds at;
  std::int32_t kind;  // answered: the user answers the open question
  Response expected = Response::Nothing;
};
constexpr std::int32_t answered = -100;
constexpr std::int32_t hung = 2;

void play(const char* what, const std::vector<Step>& steps) {
  SCOPED_TRACE(what);
  const FailurePolicy::Clock::time_point start = FailurePolicy::Clock::now();
  FailurePolicy policy;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(i);
    const Step& step = steps[i];
    if (step.kind == answered) {
      policy.answered(start + step.at);
    } else {
      EXPECT_EQ(policy.respond(step.kind, start + step.at), step.expected);
    }
  }
}

TEST(FailurePolicy, AHungPageIsTheUsersQuestionAskedOnceAndNotAgainForAMinute) {
  using enum Response;
  play("an episode: asked at the first report, quiet while the question is open",
       {{0s, hung, Ask}, {5s, hung}, {10s, hung}, {3min, hung}});
  play("quiet for a minute after the answer, then asked again", {{0s, hung, Ask},
                                                                 {4s, answered},
                                                                 {9s, hung},
                                                                 {64s, hung},
                                                                 {64001ms, hung, Ask},
                                                                 {70s, hung},
                                                                 {71s, answered},
                                                                 {100s, hung},
                                                                 {132s, hung, Ask}});
  play("an answer long ago does not keep the next episode quiet",
       {{0s, hung, Ask}, {1s, answered}, {10min, hung, Ask}});
}

TEST(FailurePolicy, HungReportsNeverCountTowardTheLimitOfProcessExits) {
  using enum Response;
  // Reports of a hung page come every few seconds, for minutes: none of them
  // takes from the budget, so three exits are still recovered and only the
  // fourth within a minute is the end.
  std::vector<Step> steps = {{0s, hung, Ask}};
  for (int second = 5; second <= 300; second += 5) steps.push_back({std::chrono::seconds(second), hung});
  steps.push_back({301s, answered});
  steps.push_back({302s, 0, Recreate});
  steps.push_back({303s, hung});
  steps.push_back({304s, 1, Reload});
  steps.push_back({305s, 0, Recreate});
  steps.push_back({306s, hung});
  steps.push_back({307s, 1, Lose});
  play("hung for five minutes, then four exits", steps);

  play("the limit counts exits of both kinds, and the hung page stays a question",
       {{0s, 1, Reload}, {1s, 0, Recreate}, {2s, 1, Reload}, {3s, hung, Ask}, {4s, 0, Lose}, {5s, hung}});
  play("kinds the runtime looks after are nothing, and free", {{0s, 6, Nothing},
                                                               {0s, 3, Nothing},
                                                               {0s, 9, Nothing},
                                                               {0s, 42, Nothing},
                                                               {1s, 0, Recreate},
                                                               {2s, 0, Recreate},
                                                               {3s, 0, Recreate},
                                                               {61s, 0, Recreate}});
}

}  // namespace
}  // namespace korvex
