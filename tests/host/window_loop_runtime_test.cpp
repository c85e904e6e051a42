// How the event loop hands events to the handler: kept until it runs, the
// start notification first, an exit that sticks, a wake-up when asleep.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "shell/event_handler.h"
#include "window/loop_runtime.h"

namespace korvex {
namespace {

// What the recording handler saw; one runtime per test at a time.
std::vector<Event> seen;
LoopControl decision_after_close = LoopControl::Exit(0);

void record(Event event, const LoopTarget&, LoopControl& control) {
  control = LoopControl::Wait();
  if (event.kind == EventKind::WindowCloseRequested) control = decision_after_close;
  seen.push_back(std::move(event));
}

std::vector<EventKind> kinds(const std::vector<Event>& events) {
  std::vector<EventKind> result;
  for (const Event& event : events) result.push_back(event.kind);
  return result;
}

class LoopRuntimeTest : public testing::Test {
 protected:
  void SetUp() override {
    seen.clear();
    decision_after_close = LoopControl::Exit(0);
  }
  int wakes = 0;
  LoopRuntime runtime{[this] { ++wakes; }};
};

using enum EventKind;

TEST_F(LoopRuntimeTest, EventsBeforeTheLoopRunsComeRightAfterTheStart) {
  runtime.deliver({WindowResized, 7, {}});
  runtime.deliver({HoveredFile, 7, u"C:\\a.txt"});
  EXPECT_TRUE(seen.empty());
  EXPECT_FALSE(runtime.started());
  runtime.start(record);
  EXPECT_EQ(kinds(seen), (std::vector{LoopStarted, WindowResized, HoveredFile}));
  EXPECT_EQ(seen[2].path, u"C:\\a.txt");
  EXPECT_EQ(seen[2].window, 7u);
  EXPECT_FALSE(runtime.exit_code());
  runtime.deliver({WindowMoved, 7, {}});
  EXPECT_EQ(kinds(seen).back(), WindowMoved);
}

TEST_F(LoopRuntimeTest, ACloseRequestDuringCreationEndsTheProgramWhenTheLoopStarts) {
  runtime.deliver({WindowCloseRequested, 7, {}});
  runtime.deliver({RedrawRequested, 7, {}});  // would set Wait again
  runtime.start(handle_event);
  ASSERT_TRUE(runtime.exit_code());
  EXPECT_EQ(*runtime.exit_code(), 0);
  EXPECT_EQ(wakes, 0);  // not asleep: the loop looks before it waits
}

TEST_F(LoopRuntimeTest, AnExitOnceDecidedStaysWithItsCode) {
  decision_after_close = LoopControl::Exit(7);
  runtime.start(record);
  runtime.deliver({WindowCloseRequested, 1, {}});
  runtime.deliver({WindowResized, 1, {}});
  ASSERT_TRUE(runtime.exit_code());
  EXPECT_EQ(*runtime.exit_code(), 7);
  runtime.finish();
  EXPECT_EQ(kinds(seen), (std::vector{LoopStarted, WindowCloseRequested, WindowResized, LoopDestroyed}));
}

TEST_F(LoopRuntimeTest, AnExitDecidedWhileAsleepWakesTheLoop) {
  runtime.start(record);
  runtime.deliver({WindowResized, 1, {}});
  EXPECT_EQ(wakes, 0);
  runtime.deliver({WindowCloseRequested, 1, {}});
  EXPECT_EQ(wakes, 1);
  runtime.deliver({WindowMoved, 1, {}});  // in a batch: the loop looks after it anyway
  EXPECT_EQ(wakes, 1);

  // Decided while the loop does not run yet, during a wait of its own elsewhere: woken too.
  LoopRuntime early{[this] { ++wakes; }};
  early.start(handle_event);
  early.deliver({WindowCloseRequested, 1, {}});
  EXPECT_EQ(wakes, 2);
}

TEST_F(LoopRuntimeTest, TheProgramsHandlerWaitsOnEverythingButACloseRequest) {
  runtime.start(handle_event);
  EXPECT_FALSE(runtime.exit_code());  // the start itself
  for (EventKind kind : {WindowResized, WindowMoved, WindowFocusChanged, RedrawRequested, HoveredFile,
                         HoveredFileCancelled, DroppedFile, WindowDestroyed, Other}) {
    runtime.deliver({kind, 1, u"x"});
    EXPECT_FALSE(runtime.exit_code()) << static_cast<int>(kind);
  }
  runtime.deliver({WindowCloseRequested, 1, {}});
  EXPECT_EQ(runtime.exit_code(), 0);
}

TEST_F(LoopRuntimeTest, KeptEventsCanBeTakenBeforeTheLoopRuns) {
  runtime.deliver({DroppedFile, 3, u"C:\\b"});
  const std::vector<Event> kept = runtime.take_kept_events();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].path, u"C:\\b");
  EXPECT_TRUE(runtime.take_kept_events().empty());
  runtime.finish();  // no handler: nothing to tell
  EXPECT_TRUE(seen.empty());
}

TEST_F(LoopRuntimeTest, AnExitAskedForOutsideTheHandlerStopsTheLoopAndWakesEveryWait) {
  runtime.start(record);
  // Whichever wait the thread sleeps in, the loop's or a nested one's.
  runtime.exit(1);
  EXPECT_EQ(runtime.exit_code(), 1);
  EXPECT_EQ(wakes, 1);
  runtime.deliver({WindowResized, 1, {}});  // sets Wait, which no longer counts
  EXPECT_EQ(runtime.exit_code(), 1);

  // A close request decided first keeps its code.
  LoopRuntime closed{[] {}};
  closed.start(handle_event);
  closed.deliver({WindowCloseRequested, 1, {}});
  closed.exit(1);
  EXPECT_EQ(closed.exit_code(), 0);
}

// A failure that ends the program is decided when it is known, and reported
// when the loop stops: a close request while the report is up (its box runs
// the handler) cannot turn it into a success. A close decided first wins, and
// then there is no report at all.
TEST_F(LoopRuntimeTest, AnExitsFarewellRunsWhenTheLoopStopsAndOnlyForTheExitThatStands) {
  std::vector<std::string> said;
  runtime.start(record);
  runtime.exit(1, [&] {
    said.push_back("report");
    runtime.deliver({WindowCloseRequested, 1, {}});  // the user closes the window while the box is up
  });
  EXPECT_TRUE(said.empty());  // not where the failure was found
  runtime.finish();
  EXPECT_EQ(said, std::vector<std::string>{"report"});
  EXPECT_EQ(runtime.exit_code(), 1);
  EXPECT_EQ(kinds(seen), (std::vector{LoopStarted, WindowCloseRequested, LoopDestroyed}));

  LoopRuntime closed{[] {}};
  closed.start(handle_event);
  closed.deliver({WindowCloseRequested, 1, {}});
  closed.exit(1, [&] { said.push_back("report after the close"); });
  closed.finish();
  EXPECT_EQ(closed.exit_code(), 0);
  EXPECT_EQ(said.size(), 1u);
}

// While a box is up, its own loop dispatches the thread's messages: an exit
// the handler asks for then ends the process at once, with the code decided
// first, and the farewell (a report in a box of its own) does not come.
TEST_F(LoopRuntimeTest, AnExitAskedForWhileABoxIsUpEndsAtOnceWithTheCodeDecidedFirst) {
  std::vector<std::int32_t> ended;
  std::vector<std::string> said;
  runtime.on_end_now([&](std::int32_t code) { ended.push_back(code); });
  runtime.start(record);
  runtime.box_opened();
  runtime.deliver({WindowResized, 1, {}});
  EXPECT_TRUE(ended.empty());
  runtime.exit(1, [&] { said.push_back("farewell"); });  // a loss: only decided
  EXPECT_TRUE(ended.empty());
  runtime.deliver({WindowCloseRequested, 1, {}});
  EXPECT_EQ(ended, std::vector<std::int32_t>{1});
  runtime.box_closed();
  runtime.finish();
  runtime.finish();  // the stop of a box's end and the loop's: the last notification goes once
  EXPECT_TRUE(said.empty());
  EXPECT_EQ(kinds(seen), (std::vector{LoopStarted, WindowResized, WindowCloseRequested, LoopDestroyed}));

  // Without a box the close is only decided; the loop stops when it is idle.
  LoopRuntime plain{[] {}};
  std::vector<std::int32_t> plain_ended;
  plain.on_end_now([&](std::int32_t code) { plain_ended.push_back(code); });
  plain.start(handle_event);
  plain.deliver({WindowCloseRequested, 1, {}});
  EXPECT_TRUE(plain_ended.empty());
  EXPECT_EQ(plain.exit_code(), 0);
}

TEST_F(LoopRuntimeTest, TheSessionsEndEndsAtOnceWithTheDecidedCodeOrZero) {
  for (const std::optional<std::int32_t> decided : {std::optional<std::int32_t>(), std::optional(1)}) {
    LoopRuntime session{[] {}};
    std::vector<std::int32_t> ended;
    session.on_end_now([&](std::int32_t code) { ended.push_back(code); });
    session.start(handle_event);
    if (decided) session.exit(*decided);
    session.end_now();
    EXPECT_EQ(ended, std::vector<std::int32_t>{decided.value_or(0)});
  }
}

// What must stop when the program ends hears of it from inside the call
// that decided it, once, whichever way it was decided, while it listens.
TEST_F(LoopRuntimeTest, TheEndIsToldTheMomentItIsDecidedOnceAndOnlyToThoseStillListening) {
  const struct {
    const char* how;
    void (*decide)(LoopRuntime&);
  } ways[] = {
      {"the handler",
       [](LoopRuntime& r) {
         r.deliver({WindowCloseRequested, 7, {}});
       }},
      {"exit", [](LoopRuntime& r) { r.exit(1); }},
      {"end_now", [](LoopRuntime& r) { r.end_now(); }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.how);
    LoopRuntime loop{[] {}};
    loop.start(record);
    int told = 0;
    std::optional<std::int32_t> code_when_told;
    auto listening = loop.on_exit_decided([&] {
      ++told;
      code_when_told = loop.exit_code();
    });
    int told_after_leaving = 0;
    loop.on_exit_decided([&] { ++told_after_leaving; }).reset();  // stopped listening at once
    loop.deliver({WindowResized, 7, {}});
    EXPECT_EQ(told, 0);
    way.decide(loop);
    EXPECT_EQ(told, 1);
    EXPECT_TRUE(code_when_told.has_value());  // already decided when told
    loop.exit(2);
    loop.deliver({WindowCloseRequested, 7, {}});
    EXPECT_EQ(told, 1);
    EXPECT_EQ(told_after_leaving, 0);
  }
}

}  // namespace
}  // namespace korvex
