// The life room: the web view's life as one state and its transitions
// (here), the Windows half that feeds it and carries out what it answers
// (process_recovery), the session's end, the hang question and the failure
// box. Portable: nothing here waits, posts or shows anything.
//
//   Starting      the first control is being made
//   Live          the page is up
//   Asking        the page hangs and the question is posted or up
//   RecreationDue the browser process died; a new control is asked for
//   Recreating    a new control is being made
//   ClosedByPage  the page called window.close(): the window stays empty
//   Lost          the control is gone for good; the program ends with 1
//   Ending        the program has decided to end
//
// Each control made gets a new generation. Every request the Windows half
// posts carries the generation it was made for, and every event the one it
// came from; an event or request of another generation is dropped, and so is
// anything that comes in ClosedByPage, Lost or Ending.
//
//   Live/Asking   browser exit  -> RecreationDue (the question goes), or Lost past the budget
//   Live/Asking   renderer exit -> a reload, or Lost past the budget
//   Live/Asking   failed reload -> RecreationDue, or Lost past the budget
//   any           failed post   -> Lost: a request that cannot be posted never comes
//   Live          hang report   -> Asking, unless the quiet minute after a No holds
//   Asking        answer        -> Live; Yes reloads the page
//   RecreationDue request       -> Recreating, with the next generation
//   Recreating    browser exit  -> Recreating again, with the next generation, within the budget
//   Starting/Recreating made    -> Live, or Asking when the page hung while it was made; a failure -> Lost
//   any           window.close()-> ClosedByPage; an exit -> Ending
//
// Between the session's query to end and its end (or its cancellation),
// failures and recreation requests are held: the runtime's processes end
// with the session. A cancelled end hands them in then, in order.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "browser/control/generation.h"
#include "browser/control/web_view_error.h"
#include "browser/life/recovery_policy.h"

namespace korvex {

enum class LifePhase { Starting, Live, Asking, RecreationDue, Recreating, ClosedByPage, Lost, Ending };

[[nodiscard]] std::string_view phase_name(LifePhase phase);

struct LifeEvent {
  using Clock = std::chrono::steady_clock;
  enum class Kind {
    ProcessFailed,     // the runtime reported a failed process of `generation`'s control
    RecreationDue,     // the posted request to make the control again was dispatched
    ReloadDue,         // the posted request to reload the page was dispatched
    QuestionDue,       // the posted request to ask about the hung page was dispatched
    ReloadFailed,      // Reload() failed: the page cannot be loaded again
    Answered,          // the user answered the question (`yes`)
    Made,              // the control of `generation` is made
    MakeFailed,        // making it failed with `error`
    PostFailed,        // a request for `generation` could not be posted, with `error`
    PageClosed,        // the page called window.close()
    ExitDecided,       // the program ends
    SessionQuery,      // the session asks whether it may end
    SessionCancelled,  // ... and does not end after all
  };
  Kind kind = Kind::ExitDecided;
  Generation generation = 0;
  std::int32_t process_kind = 0;
  bool yes = false;
  Clock::time_point at{};
  std::optional<WebViewError> error;

  static LifeEvent failed(Generation generation, std::int32_t kind, Clock::time_point at) {
    return {Kind::ProcessFailed, generation, kind, false, at, {}};
  }
  static LifeEvent answered(Generation generation, bool yes, Clock::time_point at) {
    return {Kind::Answered, generation, 0, yes, at, {}};
  }
  static LifeEvent reload_failed(Generation generation, Clock::time_point at) {
    return {Kind::ReloadFailed, generation, 0, false, at, {}};
  }
  static LifeEvent make_failed(Generation generation, WebViewError error) {
    return {Kind::MakeFailed, generation, 0, false, {}, std::move(error)};
  }
  static LifeEvent post_failed(Generation generation, WebViewError error) {
    return {Kind::PostFailed, generation, 0, false, {}, std::move(error)};
  }
  static LifeEvent of(Kind kind, Generation generation = 0) { return {kind, generation, 0, false, {}, {}}; }
};

struct LifeAction {
  enum class Kind {
    Say,               // print `line` on standard output
    PostRecreation,    // post the request to make the control again, for `generation`
    PostReload,        // post the request to reload the page of `generation`
    PostQuestion,      // post the request to ask about the hung page of `generation`
    Reload,            // call Reload() on the page of `generation` now
    Ask,               // put the question now
    Make,              // make the control of `generation` now
    TakeDownQuestion,  // the question's box goes, as if answered No
    Lose,              // the control is lost for good, with `error`
  };
  Kind kind = Kind::Say;
  Generation generation = 0;
  std::string_view line;
  std::optional<WebViewError> error;
};

// "PostReload 2", "Say Browser render process exited; reloading", "Lose WebView2Error(...)".
[[nodiscard]] std::string describe(const LifeAction& action);

// The question about a hung page: asked at once, except in the quiet minute
// after a No while the reports go on (each within `gap` of the last).
class HangQuestion {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::duration quiet = std::chrono::seconds(60);
  static constexpr Clock::duration gap = std::chrono::seconds(15);

  // A report at `at`: whether to ask now.
  [[nodiscard]] bool report(Clock::time_point at);
  // A report while the question is open.
  void note(Clock::time_point at);
  void answered(bool yes, Clock::time_point at);
  // A new page: its first hang is asked about at once.
  void forget() { *this = HangQuestion(); }

 private:
  std::optional<Clock::time_point> no_at_;
  std::optional<Clock::time_point> last_report_;
};

class WebViewLife {
 public:
  using Actions = std::vector<LifeAction>;

  // What the event changes, and what the Windows half must do now, in order.
  [[nodiscard]] Actions on(const LifeEvent& event);

  [[nodiscard]] LifePhase phase() const { return phase_; }
  // The generation of the control that is live or being made.
  [[nodiscard]] Generation generation() const { return generation_; }
  // Whether a wait of the making of `generation` must end: that control can no
  // longer come, or nothing is to be made any more.
  [[nodiscard]] bool making_abandoned(Generation generation) const;

 private:
  Actions transition(const LifeEvent& event);
  Actions on_failed(const LifeEvent& event);
  Actions on_exit();
  Actions on_made(const LifeEvent& event);
  Actions ask_if_not_quiet(LifeEvent::Clock::time_point at);
  Actions lose(std::int32_t process_kind);
  Actions take_down_question_if_asking() const;
  [[nodiscard]] bool holds(const LifeEvent& event) const;

  LifePhase phase_ = LifePhase::Starting;
  Generation generation_ = 1;
  bool started_over_ = false;  // the first creation started over once already
  std::optional<LifeEvent::Clock::time_point> hang_while_made_;  // the page being made hangs
  RecoveryBudget budget_;
  HangQuestion question_;
  std::optional<std::vector<LifeEvent>> held_;  // while the session may end
};

}  // namespace korvex
