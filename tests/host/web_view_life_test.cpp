// The web view's life: each state's answer to each event, as a table, and
// the rules that need a sequence (the generation, the budget, the quiet
// minute, a session that may end) with explicit times.
#include "browser/life/web_view_life.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvex {
namespace {

using namespace std::chrono_literals;
using Clock = LifeEvent::Clock;
using Kind = LifeEvent::Kind;
using enum LifePhase;

// Drives the web view's state machine with made-up events and checks the phase and the actions
// that come back. The machine does no work itself: a failure gives a Post action, the matching due
// event arrives later, and that event gives the Make, Reload or Ask. Events carry the generation
// of the control they concern, so late ones can be told from current ones. A table covers single
// events from each phase; the later tests play sequences for what depends on history, namely the
// exit limit, the quiet after a No and the session query. Times are offsets from t0, so nothing
// waits.
const Clock::time_point t0 = Clock::time_point{} + 1h;

// These are the kind numbers whose names appear in the error's debug form, so a loss after kind 0
// reads BrowserProcessExited. The tests also use 6 as a kind that changes nothing.
constexpr int browser = 0;
constexpr int renderer = 1;
constexpr int hung = 2;

// The offset from t0 matters because exits are counted within a minute and hang reports are judged
// by the gaps between them.
LifeEvent failed(Generation generation, int kind, Clock::duration after = 0s) {
  return LifeEvent::failed(generation, kind, t0 + after);
}
LifeEvent answered(Generation generation, bool yes, Clock::duration after = 0s) {
  return LifeEvent::answered(generation, yes, t0 + after);
}
// For events that carry no time or result. Generation 1 is the default because a fresh life starts
// there; after a recreation the new number must be passed.
LifeEvent of(Kind kind, Generation generation = 1) {
  return LifeEvent::of(kind, generation);
}

// Turns actions into text such as "PostReload 1", so that a table can list them and a failed
// comparison can be read.
std::vector<std::string> described(const WebViewLife::Actions& actions) {
  std::vector<std::string> lines;
  for (const LifeAction& action : actions) lines.push_back(describe(action));
  return lines;
}

// A life brought to `phase` the way the program gets there; generation 1,
// except Recreating, which makes generation 2.
WebViewLife life_in(LifePhase phase) {
  WebViewLife life;
  // The actions on the way are dropped on purpose; only the phase reached matters here.
  const auto feed = [&](const LifeEvent& event) { (void)life.on(event); };
  switch (phase) {
    case Starting: break;
    case Live: feed(of(Kind::Made)); break;
    case Asking:
      // The phase is already Asking after the hang report. QuestionDue then stands for the
      // question being put up, so Asking rows start with an open question.
      feed(of(Kind::Made));
      feed(failed(1, hung));
      feed(of(Kind::QuestionDue));
      break;
    case RecreationDue:
      feed(of(Kind::Made));
      feed(failed(1, browser));
      break;
    case Recreating:
      // This path leaves one process exit at t0 on the count, which the tests of the limit have to
      // include.
      feed(of(Kind::Made));
      feed(failed(1, browser));
      feed(of(Kind::RecreationDue));
      break;
    case ClosedByPage:
      feed(of(Kind::Made));
      feed(of(Kind::PageClosed));
      break;
    // Goes straight from Starting, since a first creation that fails is not tried again.
    case Lost: feed(LifeEvent::make_failed(1, WebViewError::system_failure(5, "denied"))); break;
    case Ending:
      feed(of(Kind::Made));
      feed(of(Kind::ExitDecided));
      break;
  }
  // Checks the setup itself, so that a changed transition is reported here and not just as a
  // puzzling failure in the row that relied on it.
  EXPECT_EQ(phase_name(life.phase()), phase_name(phase));
  return life;
}

const std::string recreating = "Say Browser process exited; recreating the web view";
const std::string reloading = "Say Browser render process exited; reloading";
const std::string unresponsive = "Say Browser render process unresponsive";
LifeEvent post_failed(Generation generation) {
  return LifeEvent::post_failed(generation,
                                WebViewError::system_failure(static_cast<std::int32_t>(0x80070718), "quota"));
}
// Losing the control reports the error of the failed post itself, not a browser failure.
const std::string lost_post =
    "Lose WebView2Error(WindowsError(Error { code: HRESULT(0x80070718), message: \"quota\" }))";
const std::string lost_browser = "Lose WebView2Error(BrowserProcessFailed(BrowserProcessExited))";

TEST(WebViewLife, EachStateAnswersEachEvent) {
  // An event of another generation generally changes nothing. An exception is a Made of generation
  // 1 while 2 is wanted: the old making is over, so the answer is "Make 2". For the same reason a
  // browser exit during Starting or Recreating says so but asks for no new control yet. When a
  // question is open, it is taken down before the action that makes it pointless.
  const struct {
    LifePhase from;
    LifeEvent event;
    LifePhase to;
    std::vector<std::string> actions;
  } cases[] = {
      // The first creation.
      {Starting, of(Kind::Made), Live, {}},
      {Starting,
       LifeEvent::make_failed(1, WebViewError::system_failure(5, "denied")),
       Lost,
       {"Lose WebView2Error(WindowsError(Error { code: HRESULT(0x00000005), message: \"denied\" }))"}},
      {Starting, failed(1, browser), Starting, {recreating}},  // its wait ends; generation 2 is made
      {Starting, failed(1, renderer), Starting, {reloading, "PostReload 1"}},
      {Starting, failed(1, hung), Starting, {}},
      {Starting, of(Kind::ExitDecided), Ending, {}},
      // The live page.
      {Live, failed(1, browser), RecreationDue, {recreating, "PostRecreation 1"}},
      {Live, failed(1, renderer), Live, {reloading, "PostReload 1"}},
      {Live, failed(1, hung), Asking, {unresponsive, "PostQuestion 1"}},
      {Live, failed(1, 6), Live, {}},
      {Live, failed(2, browser), Live, {}},  // not this control's
      {Live, of(Kind::ReloadDue), Live, {"Reload 1"}},
      {Live, of(Kind::ReloadDue, 7), Live, {}},
      {Live, LifeEvent::reload_failed(1, t0), RecreationDue, {"PostRecreation 1"}},
      {Live, of(Kind::QuestionDue), Live, {}},
      {Live, answered(1, true), Live, {}},
      {Live, of(Kind::PageClosed), ClosedByPage, {}},
      {Live, of(Kind::ExitDecided), Ending, {}},
      // The question, posted or up.
      {Asking, of(Kind::QuestionDue), Asking, {"Ask 1"}},
      {Asking, answered(1, true), Live, {"Say Reloading the unresponsive page", "Reload 1"}},
      {Asking, answered(1, false), Live, {}},
      {Asking, answered(2, true), Asking, {}},
      {Asking, failed(1, hung), Asking, {}},
      {Asking, failed(1, renderer), Asking, {reloading, "PostReload 1"}},
      {Asking, failed(1, browser), RecreationDue, {"TakeDownQuestion", recreating, "PostRecreation 1"}},
      {Asking, of(Kind::PageClosed), ClosedByPage, {"TakeDownQuestion"}},
      {Asking, of(Kind::ExitDecided), Ending, {"TakeDownQuestion"}},
      // The browser process died; the new control is asked for.
      {RecreationDue, of(Kind::RecreationDue), Recreating, {"Make 2"}},
      {RecreationDue, of(Kind::RecreationDue, 2), RecreationDue, {}},
      {RecreationDue, failed(1, browser), RecreationDue, {}},  // the same loss, told again
      {RecreationDue, failed(1, renderer), RecreationDue, {}},
      {RecreationDue, of(Kind::ReloadDue), RecreationDue, {}},
      {RecreationDue, of(Kind::QuestionDue), RecreationDue, {}},
      {RecreationDue, of(Kind::ExitDecided), Ending, {}},
      // The new control is being made.
      {Recreating, of(Kind::Made, 2), Live, {}},
      {Recreating, of(Kind::Made, 1), Recreating, {"Make 2"}},
      {Recreating, LifeEvent::make_failed(2, WebViewError::browser_process_failed(0)), Lost, {lost_browser}},
      {Recreating, failed(2, browser), Recreating, {recreating}},  // generation 3 is made
      {Recreating, failed(1, browser), Recreating, {}},
      {Recreating, failed(2, hung), Recreating, {}},
      {Recreating, of(Kind::ExitDecided), Ending, {}},
      // Nothing more happens after the page closed the window, the loss, or the end.
      {ClosedByPage, failed(1, browser), ClosedByPage, {}},
      {ClosedByPage, failed(1, hung), ClosedByPage, {}},
      {ClosedByPage, of(Kind::RecreationDue), ClosedByPage, {}},
      {ClosedByPage, of(Kind::ExitDecided), Ending, {}},
      {Lost, failed(1, renderer), Lost, {}},
      {Lost, of(Kind::Made), Lost, {}},
      {Ending, failed(1, browser), Ending, {}},
      {Ending, of(Kind::RecreationDue), Ending, {}},
      {Ending, of(Kind::Made), Ending, {}},
      {Ending, of(Kind::PageClosed), Ending, {}},
      // A request that cannot be posted never comes: the control is lost, whatever the phase.
      {Starting, post_failed(1), Lost, {lost_post}},
      {Live, post_failed(1), Lost, {lost_post}},
      {Asking, post_failed(1), Lost, {"TakeDownQuestion", lost_post}},
      {RecreationDue, post_failed(1), Lost, {lost_post}},
      {ClosedByPage, post_failed(1), ClosedByPage, {}},
      {Ending, post_failed(1), Ending, {}},
  };
  for (const auto& c : cases) {
    // A new life for each row keeps the rows independent. No row brings more than two process
    // exits, setup included, so the limit does not interfere.
    WebViewLife life = life_in(c.from);
    const std::vector<std::string> actions = described(life.on(c.event));
    SCOPED_TRACE(std::string(phase_name(c.from)) + " event " +
                 std::to_string(static_cast<int>(c.event.kind)) + " of generation " +
                 std::to_string(c.event.generation));
    EXPECT_EQ(phase_name(life.phase()), phase_name(c.to));
    EXPECT_EQ(actions, c.actions);
  }
}

// Feeds `events`; the actions of each, in turn.
std::vector<std::vector<std::string>> play(WebViewLife& life, const std::vector<LifeEvent>& events) {
  // Holds one entry per event, empty ones too, so that an index into the result is the index of
  // the event.
  std::vector<std::vector<std::string>> all;
  for (const LifeEvent& event : events) all.push_back(described(life.on(event)));
  return all;
}

TEST(WebViewLife, OneBrowserLossIsOneRecreationHoweverOftenItIsTold) {
  WebViewLife life = life_in(Live);
  // A renderer exit queued before the browser's, then the browser's told three times.
  const auto actions = play(life, {failed(1, renderer), failed(1, browser), failed(1, browser),
                                   failed(1, browser), of(Kind::ReloadDue), of(Kind::RecreationDue)});
  // The reload posted for the renderer comes due after the browser has died and is dropped; acting
  // on it would reload a control that is gone. The repeated browser reports find the recreation
  // already due and add nothing.
  EXPECT_EQ(actions, (std::vector<std::vector<std::string>>{{reloading, "PostReload 1"},
                                                            {recreating, "PostRecreation 1"},
                                                            {},
                                                            {},
                                                            {},  // the reload was for the control that died
                                                            {"Make 2"}}));
  // The number went up when the recreation came due, not when the new control is made. That is
  // what lets a making started for generation 1 be recognised as abandoned.
  EXPECT_EQ(life.generation(), 2u);
  EXPECT_TRUE(life.making_abandoned(1));
  EXPECT_FALSE(life.making_abandoned(2));
  // The old control's late reports and requests change nothing.
  EXPECT_TRUE(play(life, {failed(1, browser), of(Kind::RecreationDue, 1)})[0].empty());
  EXPECT_TRUE(described(life.on(of(Kind::Made, 2))).empty());
  EXPECT_EQ(life.phase(), Live);
}

TEST(WebViewLife, TheFourthProcessExitWithinAMinuteLosesTheControl) {
  WebViewLife life = life_in(Live);
  const auto actions = play(
      life, {failed(1, renderer, 0s), failed(1, browser, 1s), of(Kind::RecreationDue), of(Kind::Made, 2),
             failed(2, hung, 2s), of(Kind::QuestionDue), failed(2, renderer, 3s), failed(2, browser, 59s)});
  // The exits at 0 s, 1 s, 3 s and 59 s count, across both generations; the hang at 2 s does not.
  // The fourth gives the loss in place of a recreation, after the open question has been taken
  // down.
  EXPECT_EQ(actions.back(), (std::vector<std::string>{"TakeDownQuestion", lost_browser}));
  EXPECT_EQ(life.phase(), Lost);

  // A reload that fails makes the control again, and that counts too.
  WebViewLife reloads = life_in(Live);
  // Three renderer exits use up the budget, and the failed reload at 3 s is the fourth event. The
  // loss names the browser process, though the exits before it were the renderer's.
  const auto failing = play(reloads, {failed(1, renderer, 0s), failed(1, renderer, 1s),
                                      failed(1, renderer, 2s), LifeEvent::reload_failed(1, t0 + 3s)});
  EXPECT_EQ(failing.back(), std::vector<std::string>{lost_browser});

  // A minute later the first exit no longer counts.
  WebViewLife later = life_in(Live);
  const auto spread = play(later, {failed(1, renderer, 0s), failed(1, renderer, 1s), failed(1, renderer, 2s),
                                   failed(1, renderer, 60s), failed(1, renderer, 60s)});
  // At 60 s the exit at 0 s is exactly a minute old and has dropped out, leaving those at 1 s and
  // 2 s plus this one. The second exit at 60 s makes four.
  EXPECT_EQ(spread[3], (std::vector<std::string>{reloading, "PostReload 1"}));
  EXPECT_EQ(spread[4],
            (std::vector<std::string>{"Lose WebView2Error(BrowserProcessFailed(RenderProcessExited))"}));
}

TEST(WebViewLife, HangsNeverCountTowardTheLimitOfProcessExits) {
  WebViewLife life = life_in(Live);
  // Hung for five minutes, asked once and answered No, the reports going on all the while.
  (void)play(life, {failed(1, hung, 0s), of(Kind::QuestionDue), answered(1, false, 1s)});
  // Reports 5 s apart keep the quiet going after the No at 1 s. Actions are checked only before 60
  // s, because once the minute is over a report may rightly ask again.
  for (int second = 5; second <= 300; second += 5) {
    const auto actions = life.on(failed(1, hung, std::chrono::seconds(second)));
    if (second < 60) {
      EXPECT_TRUE(actions.empty()) << second;
    }
  }
  (void)life.on(answered(1, false, 301s));
  // Kind 6 at 304 s does not count: if it did, the exit at 305 s would be the fourth and not get
  // its reload. The hangs of the five minutes before leave the count at zero too.
  const auto exits = play(life, {failed(1, renderer, 302s), failed(1, renderer, 303s), failed(1, 6, 304s),
                                 failed(1, renderer, 305s), failed(1, renderer, 306s)});
  EXPECT_EQ(exits[3], (std::vector<std::string>{reloading, "PostReload 1"}));
  EXPECT_EQ(exits[4],
            std::vector<std::string>{"Lose WebView2Error(BrowserProcessFailed(RenderProcessExited))"});
}

TEST(WebViewLife, TheFirstCreationStartsOverOnceAndAnyRecreationWithinTheBudget) {
  WebViewLife first;
  // No "Make 2" yet, because the first making is still running. It is marked abandoned, and its
  // cancelled wait below then starts the second instead of counting as a loss.
  EXPECT_EQ(described(first.on(failed(1, browser))), std::vector<std::string>{recreating});
  EXPECT_TRUE(first.making_abandoned(1));
  EXPECT_EQ(described(first.on(LifeEvent::make_failed(1, WebViewError::wait_cancelled()))),
            std::vector<std::string>{"Make 2"});
  // The first creation gets one fresh start: the second browser exit already loses the control,
  // although only two exits have been counted.
  EXPECT_EQ(described(first.on(failed(2, browser))), std::vector<std::string>{lost_browser});

  // With the exit from the setup, those at 1 s and 2 s are the second and third, and each moves to
  // a new generation. The one at 3 s is the fourth.
  WebViewLife later = life_in(Recreating);  // one exit counted
  EXPECT_EQ(described(later.on(failed(2, browser, 1s))), std::vector<std::string>{recreating});
  EXPECT_EQ(described(later.on(failed(3, browser, 2s))), std::vector<std::string>{recreating});
  EXPECT_EQ(described(later.on(failed(4, browser, 3s))), std::vector<std::string>{lost_browser});
}

// The question's time rules: each step a report (or an answer) at a time.
struct Step {
  // An offset from t0, not from the step before.
  Clock::duration at;
  int answer;  // 0: a hang report; 1 Yes; -1 No
  // Says whether a hang report must lead to a question. For an answer step it is not looked at.
  bool asks = false;
};

void ask_through(const char* what, const std::vector<Step>& steps) {
  SCOPED_TRACE(what);
  WebViewLife life = life_in(Live);
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(i);
    const Step& step = steps[i];
    // The answer comes without a QuestionDue before it, so it meets a question that is posted but
    // not yet up; the life accepts it in that state as well.
    if (step.answer != 0) {
      (void)life.on(answered(1, step.answer > 0, step.at));
      continue;
    }
    const WebViewLife::Actions actions = life.on(failed(1, hung, step.at));
    // Any action at all counts as asking, since a hang report gives either nothing or the message
    // with the posted question.
    EXPECT_EQ(!actions.empty(), step.asks);
  }
}

TEST(WebViewLife, TheQuietMinuteFollowsANoOnlyWhileTheReportsGoOn) {
  // The sequences rest on two limits, one minute since the No and 15 s since the last report.
  // After the No at 4 s the report at 63 s is silent and the one at 64 s asks. With reports at 5 s
  // and 20 s the gap is exactly 15 s, so the question returns well within the minute. A Yes starts
  // no quiet at all.
  ask_through("asked once while the question is open",
              {{0s, 0, true}, {5s, 0}, {10s, 0}, {11s, -1}, {16s, 0}, {25s, 0}});
  ask_through(
      "a No keeps the reports quiet for a minute, then they ask again",
      {{0s, 0, true}, {4s, -1}, {9s, 0}, {20s, 0}, {33s, 0}, {46s, 0}, {59s, 0}, {63s, 0}, {64s, 0, true}});
  ask_through("15 s without a report ends the quiet", {{0s, 0, true}, {1s, -1}, {5s, 0}, {20s, 0, true}});
  ask_through("14.999 s is not", {{0s, 0, true}, {1s, -1}, {5s, 0}, {19999ms, 0}});
  ask_through("after a Yes the next report asks at once", {{0s, 0, true}, {1s, 1}, {2s, 0, true}});
  ask_through("an answer long ago keeps nothing quiet", {{0s, 0, true}, {1s, -1}, {10min, 0, true}});
}

TEST(WebViewLife, TheNewPagesFirstHangIsAskedAtOnce) {
  WebViewLife life = life_in(Live);
  (void)play(life, {failed(1, hung, 0s), of(Kind::QuestionDue), answered(1, false, 1s), failed(1, hung, 2s)});
  ASSERT_EQ(life.phase(), Live);  // quiet after the No
  (void)play(life, {failed(1, browser, 3s), of(Kind::RecreationDue), of(Kind::Made, 2)});
  // Only 3 s after the No and 2 s after the last report, the same page would stay quiet. The quiet
  // belongs to the old page and does not pass to generation 2.
  EXPECT_EQ(described(life.on(failed(2, hung, 4s))),
            (std::vector<std::string>{unresponsive, "PostQuestion 2"}));
}

TEST(WebViewLife, APageThatHangsWhileItIsMadeIsAskedAboutOnceItIsMade) {
  WebViewLife first;
  // There is no page to ask about yet, so the hang is only remembered. The Made that follows
  // brings the question at once, and the phase goes on to Asking.
  EXPECT_TRUE(described(first.on(failed(1, hung))).empty());
  EXPECT_EQ(described(first.on(of(Kind::Made))), (std::vector<std::string>{unresponsive, "PostQuestion 1"}));
  EXPECT_EQ(first.phase(), Asking);

  // A hang of a control whose browser then died is not the new page's.
  WebViewLife again = life_in(Recreating);
  (void)play(again, {failed(2, hung, 1s), failed(2, browser, 2s)});
  // The hang was reported for generation 2, whose browser then died; generation 3 must start
  // without it, or the user would be asked about a page that works.
  EXPECT_TRUE(described(again.on(of(Kind::Made, 3))).empty());
  EXPECT_EQ(again.phase(), Live);
}

TEST(WebViewLife, FailuresWhileTheSessionMayEndAreHeldUntilItEndsOrNot) {
  WebViewLife life = life_in(Live);
  (void)life.on(of(Kind::SessionQuery));
  // Nothing is said or posted while the answer is open, and the phase stays as it was. When the
  // query is cancelled, the held browser exit is played first, so the renderer exit after it meets
  // RecreationDue and adds nothing.
  EXPECT_TRUE(described(life.on(failed(1, browser))).empty());
  EXPECT_TRUE(described(life.on(failed(1, renderer))).empty());
  EXPECT_EQ(life.phase(), Live);
  // Cancelled: acted on in order, and the dead control comes back.
  EXPECT_EQ(described(life.on(of(Kind::SessionCancelled))),
            (std::vector<std::string>{recreating, "PostRecreation 1"}));
  EXPECT_EQ(described(life.on(of(Kind::RecreationDue))), std::vector<std::string>{"Make 2"});

  // A recreation asked for before the query waits too; the session's end drops it all.
  WebViewLife ending = life_in(RecreationDue);
  (void)ending.on(of(Kind::SessionQuery));
  // The due event is kept, not lost. No "Make 2" may come here, because a new control would be
  // started for a session that may be about to end.
  EXPECT_TRUE(described(ending.on(of(Kind::RecreationDue))).empty());
  EXPECT_EQ(ending.phase(), RecreationDue);
  (void)ending.on(of(Kind::ExitDecided));
  // Deciding to exit has thrown away the held event, so even a late cancellation cannot bring the
  // recreation back.
  EXPECT_TRUE(described(ending.on(of(Kind::SessionCancelled))).empty());
  EXPECT_EQ(ending.phase(), Ending);
}

}  // namespace
}  // namespace korvex
