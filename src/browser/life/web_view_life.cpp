/*
 * Decides what follows each event in the web view's life. An event first passes the hold for the
 * session's end, then the checks that drop what is stale or too late; what remains changes the
 * phase and yields actions, which the caller carries out in order. Those actions come back as
 * later events: a posted recreation as RecreationDue, a Make as Made or MakeFailed. The generation
 * ties request and result together, while the budget and the hang question choose between
 * recovering, staying quiet and giving up.
 */
#include "browser/life/web_view_life.h"

#include <utility>

namespace korvex {
namespace {

using Kind = LifeEvent::Kind;
using Act = LifeAction::Kind;
using enum LifePhase;

constexpr std::string_view reloading_unresponsive = "Reloading the unresponsive page";

// The line is viewed, not copied, so it must outlive the action; those passed in this file are
// literals.
LifeAction say(std::string_view line) {
  return {Act::Say, 0, line, {}};
}
LifeAction act(Act kind, Generation generation) {
  return {kind, generation, {}, {}};
}

// Nothing more happens to a control in these.
bool over(LifePhase phase) {
  return phase == ClosedByPage || phase == Lost || phase == Ending;
}
bool making(LifePhase phase) {
  return phase == Starting || phase == Recreating;
}
bool has_page(LifePhase phase) {
  return phase == Live || phase == Asking;
}

void append(WebViewLife::Actions& to, WebViewLife::Actions more) {
  for (LifeAction& action : more) to.push_back(std::move(action));
}

}  // namespace

std::string_view phase_name(LifePhase phase) {
  switch (phase) {
    case Starting: return "Starting";
    case Live: return "Live";
    case Asking: return "Asking";
    case RecreationDue: return "RecreationDue";
    case Recreating: return "Recreating";
    case ClosedByPage: return "ClosedByPage";
    case Lost: return "Lost";
    case Ending: return "Ending";
  }
  return "?";
}

std::string describe(const LifeAction& action) {
  const std::string generation = " " + std::to_string(action.generation);
  switch (action.kind) {
    case Act::Say: return "Say " + std::string(action.line);
    case Act::PostRecreation: return "PostRecreation" + generation;
    case Act::PostReload: return "PostReload" + generation;
    case Act::PostQuestion: return "PostQuestion" + generation;
    case Act::Reload: return "Reload" + generation;
    case Act::Ask: return "Ask" + generation;
    case Act::Make: return "Make" + generation;
    case Act::TakeDownQuestion: return "TakeDownQuestion";
    case Act::Lose: return "Lose " + (action.error ? action.error->debug() : std::string());
  }
  return "?";
}

// After a No at 0 s with reports every 10 s, those up to 50 s stay quiet and the one at 60 s asks.
// If reports pause from 20 to 40 s, the run is broken and the one at 40 s asks.
bool HangQuestion::report(Clock::time_point at) {
  const bool still_quiet = no_at_ && at - *no_at_ < quiet && last_report_ && at - *last_report_ < gap;
  last_report_ = at;
  return !still_quiet;
}

void HangQuestion::note(Clock::time_point at) {
  last_report_ = at;
}

void HangQuestion::answered(bool yes, Clock::time_point at) {
  if (yes) {
    no_at_.reset();
  } else {
    no_at_ = at;
  }
}

bool WebViewLife::making_abandoned(Generation generation) const {
  // Also true once the phase is no longer a making one, so a close, a loss or an exit ends the
  // wait too.
  return !making(phase_) || generation != generation_;
}

WebViewLife::Actions WebViewLife::on(const LifeEvent& event) {
  // An exit drops what was held and lifts the hold, so no later cancellation can replay it.
  if (event.kind == Kind::ExitDecided) held_.reset();
  if (holds(event)) {
    held_->push_back(event);
    return {};
  }
  if (event.kind == Kind::SessionQuery) {
    // A repeated query must not replace the list, or the failures held so far would be lost.
    if (!over(phase_) && !held_) held_.emplace();
    return {};
  }
  if (event.kind == Kind::SessionCancelled) {
    if (!held_) return {};
    const std::vector<LifeEvent> held = std::exchange(held_, std::nullopt).value();
    Actions actions;
    // Each held event keeps its own time, so the budget counts a failure by when it was reported,
    // not by when the hold ended.
    for (const LifeEvent& late : held) append(actions, transition(late));
    return actions;
  }
  return transition(event);
}

bool WebViewLife::holds(const LifeEvent& event) const {
  return held_ && (event.kind == Kind::ProcessFailed || event.kind == Kind::RecreationDue);
}

WebViewLife::Actions WebViewLife::transition(const LifeEvent& event) {
  if (phase_ == Ending) return {};
  // Comes before the check for a life that is over, so that Lost and ClosedByPage still turn into
  // Ending.
  if (event.kind == Kind::ExitDecided) return on_exit();
  if (over(phase_)) return {};
  const bool current = event.generation == generation_;
  switch (event.kind) {
    case Kind::PageClosed: {
      Actions actions = take_down_question_if_asking();
      phase_ = ClosedByPage;
      return actions;
    }
    case Kind::ProcessFailed: return current ? on_failed(event) : Actions{};
    case Kind::RecreationDue:
      // The first request moves the phase on, so a duplicate is dropped here.
      if (phase_ != RecreationDue || !current) return {};
      phase_ = Recreating;
      return {act(Act::Make, ++generation_)};
    case Kind::ReloadDue:
      // In RecreationDue the generation is still the dead control's, so comparing generations
      // alone would let this reload through.
      if (!current || phase_ == RecreationDue) return {};
      return {act(Act::Reload, generation_)};
    case Kind::QuestionDue:
      if (phase_ != Asking || !current) return {};
      return {act(Act::Ask, generation_)};
    case Kind::ReloadFailed: {
      // A page that cannot be loaded again has lost its control: it is made again. Its
      // browser has usually exited, and that report, coming later, is this same loss.
      if (!has_page(phase_) || !current) return {};
      if (!budget_.take(event.at))
        return lose(static_cast<std::int32_t>(ProcessFailedKind::BrowserProcessExited));
      Actions actions = take_down_question_if_asking();
      phase_ = RecreationDue;
      actions.push_back(act(Act::PostRecreation, generation_));
      return actions;
    }
    case Kind::Answered:
      if (phase_ != Asking || !current) return {};
      phase_ = Live;
      question_.answered(event.yes, event.at);
      if (!event.yes) return {};
      return {say(reloading_unresponsive), act(Act::Reload, generation_)};
    case Kind::Made:
    case Kind::MakeFailed: return on_made(event);
    case Kind::PostFailed: {
      // Whatever it was for never comes: nothing else would bring the control back.
      Actions actions = take_down_question_if_asking();
      phase_ = Lost;
      actions.push_back({Act::Lose, generation_, {}, event.error});
      return actions;
    }
    default: return {};
  }
}

WebViewLife::Actions WebViewLife::on_exit() {
  Actions actions = take_down_question_if_asking();
  phase_ = Ending;
  return actions;
}

WebViewLife::Actions WebViewLife::on_failed(const LifeEvent& event) {
  const std::int32_t kind = event.process_kind;
  const Recovery recovery = recovery_for(kind);
  // Returning before the budget is touched counts the loss once: a failed reload has already paid
  // for it.
  if (phase_ == RecreationDue) return {};  // the same loss, told again
  if (recovery == Recovery::Ask) {
    // Keeps the run of reports unbroken while the box is open, so that a No given late still finds
    // a recent report.
    if (phase_ == Asking) question_.note(event.at);
    // The page being made hangs already: it is asked about as soon as it is made.
    if (making(phase_)) hang_while_made_ = event.at;
    if (phase_ != Live) return {};
    return ask_if_not_quiet(event.at);
  }
  if (recovery == Recovery::None) return {};
  // Checked ahead of the budget: a second browser exit during the first creation is a loss even
  // with recoveries left.
  if (recovery == Recovery::Recreate && phase_ == Starting && started_over_) return lose(kind);
  if (!budget_.take(event.at)) return lose(kind);
  if (recovery == Recovery::Reload) return {say(recovery_line(kind)), act(Act::PostReload, generation_)};
  // The browser process is gone, and the control with it.
  if (making(phase_)) {
    // The making waits on the dead browser: its wait ends, and the next generation is made.
    if (phase_ == Starting) started_over_ = true;
    hang_while_made_.reset();  // that page is gone
    // This is what makes making_abandoned() true for the old making. No Make is returned here: if
    // generation 1 is being made, it becomes 2, the wait for 1 ends, and its MakeFailed brings the
    // Make for 2 from on_made().
    ++generation_;
    return {say(recovery_line(kind))};
  }
  Actions actions = take_down_question_if_asking();
  phase_ = RecreationDue;
  actions.push_back(say(recovery_line(kind)));
  actions.push_back(act(Act::PostRecreation, generation_));
  return actions;
}

WebViewLife::Actions WebViewLife::on_made(const LifeEvent& event) {
  if (!making(phase_)) return {};
  // The control that was made, or failed, is not the one wanted now: that one is made.
  if (event.generation != generation_) return {act(Act::Make, generation_)};
  if (event.kind == Kind::Made) {
    phase_ = Live;
    // Must precede the kept hang below: with no earlier No remembered, that hang is sure to be
    // asked about.
    question_.forget();
    if (const auto hung = std::exchange(hang_while_made_, std::nullopt)) return ask_if_not_quiet(*hung);
    return {};
  }
  phase_ = Lost;
  return {{Act::Lose, generation_, {}, event.error}};
}

// Expects the phase to be Live. A report that falls in the quiet time leaves it so, but is still
// remembered as the latest.
WebViewLife::Actions WebViewLife::ask_if_not_quiet(LifeEvent::Clock::time_point at) {
  if (!question_.report(at)) return {};
  phase_ = Asking;
  return {say(recovery_line(static_cast<std::int32_t>(ProcessFailedKind::RenderProcessUnresponsive))),
          act(Act::PostQuestion, generation_)};
}

WebViewLife::Actions WebViewLife::lose(std::int32_t process_kind) {
  Actions actions = take_down_question_if_asking();
  phase_ = Lost;
  actions.push_back({Act::Lose, generation_, {}, WebViewError::browser_process_failed(process_kind)});
  return actions;
}

// Reads the current phase, so it must be called before the new one is set; afterwards it would
// return nothing and the box would stay up.
WebViewLife::Actions WebViewLife::take_down_question_if_asking() const {
  if (phase_ != Asking) return {};
  return {act(Act::TakeDownQuestion, generation_)};
}

}  // namespace korvex
