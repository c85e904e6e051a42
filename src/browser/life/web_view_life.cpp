#include "browser/life/web_view_life.h"

#include <iterator>
#include <utility>

namespace korvex {
namespace {

using Kind = LifeEvent::Kind;
using Act = LifeAction::Kind;
using enum LifePhase;

constexpr std::string_view reloading_unresponsive = "Reloading the unresponsive page";

// A browser of another version holding the profile is usually one that is
// ending (the runtime was updated while a window of the old one closes):
// worth a few waits before the user is told.
struct ProfileWait {
  std::chrono::milliseconds delay;
  std::string_view line;
};
constexpr ProfileWait profile_waits[] = {
    {std::chrono::seconds(2),
     "The WebView2 user data folder is in use by another version of the browser runtime; "
     "trying again in 2 s"},
    {std::chrono::seconds(4),
     "The WebView2 user data folder is in use by another version of the browser runtime; "
     "trying again in 4 s"},
    {std::chrono::seconds(8),
     "The WebView2 user data folder is in use by another version of the browser runtime; "
     "trying again in 8 s"},
};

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
    case Act::PostRecreation:
      if (action.delay.count() == 0) return "PostRecreation" + generation;
      return "PostRecreation" + generation + " in " + std::to_string(action.delay.count()) + " ms";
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
  return !making(phase_) || generation != generation_;
}

WebViewLife::Actions WebViewLife::on(const LifeEvent& event) {
  if (event.kind == Kind::ExitDecided) held_.reset();
  if (holds(event)) {
    held_->push_back(event);
    return {};
  }
  if (event.kind == Kind::SessionQuery) {
    if (!over(phase_) && !held_) held_.emplace();
    return {};
  }
  if (event.kind == Kind::SessionCancelled) {
    if (!held_) return {};
    const std::vector<LifeEvent> held = std::exchange(held_, std::nullopt).value();
    Actions actions;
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
      if (phase_ != RecreationDue || !current) return {};
      phase_ = Recreating;
      next_generation();
      return {act(Act::Make, generation_)};
    case Kind::ReloadDue:
      if (!current || phase_ == RecreationDue) return {};
      return on_reload_due();
    case Kind::QuestionDue:
      // Asked once: a request left over from a question taken down meets the next one's.
      if (phase_ != Asking || !current || std::exchange(asked_, true)) return {};
      return {act(Act::Ask, generation_)};
    case Kind::ReloadFailed: return current ? on_reload_failed(event) : Actions{};
    case Kind::PageReplaced: return current && has_page(phase_) ? replace_page() : Actions{};
    case Kind::Answered:
      if (phase_ != Asking || !current || event.page != page_) return {};
      phase_ = Live;
      question_.answered(event.yes, event.at);
      if (!event.yes) return {};
      reload_charged_ = false;
      ++page_;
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
  if (phase_ == RecreationDue) return {};  // the same loss, told again
  if (recovery == Recovery::Ask) {
    if (phase_ == Asking) question_.note(event.at);
    // The page being made hangs already: it is asked about as soon as it is made.
    if (making(phase_)) hang_while_made_ = event.at;
    if (phase_ != Live) return {};
    return ask_if_not_quiet(event.at);
  }
  if (recovery == Recovery::None) return {};
  if (recovery == Recovery::Recreate && phase_ == Starting && started_over_) return lose(kind);
  // A renderer exit whose reload has not been made yet was this browser's first report.
  if (recovery == Recovery::Recreate) give_back_charged_reloads();
  if (!budget_.take(event.at)) return lose(kind);
  if (recovery == Recovery::Reload) {
    charged_reloads_.push_back(event.at);
    Actions actions = replace_page();  // a question about the dead renderer's page goes with it
    actions.push_back(say(recovery_line(kind)));
    actions.push_back(act(Act::PostReload, generation_));
    return actions;
  }
  // The browser process is gone, and the control with it.
  if (making(phase_)) {
    // The making waits on the dead browser: its wait ends, and the next generation is made.
    if (phase_ == Starting) started_over_ = true;
    hang_while_made_.reset();  // that page is gone
    next_generation();
    return {say(recovery_line(kind))};
  }
  Actions actions = take_down_question_if_asking();
  phase_ = RecreationDue;
  actions.push_back(say(recovery_line(kind)));
  actions.push_back(act(Act::PostRecreation, generation_));
  return actions;
}

WebViewLife::Actions WebViewLife::on_reload_due() {
  reload_charged_ = !charged_reloads_.empty();
  if (reload_charged_) charged_reloads_.erase(charged_reloads_.begin());
  Actions actions = replace_page();
  actions.push_back(act(Act::Reload, generation_));
  return actions;
}

// A page that cannot be loaded again has lost its control: it is made again. Its
// browser has usually exited, and that report, coming later, is this same loss;
// a reload for a renderer exit was charged already.
WebViewLife::Actions WebViewLife::on_reload_failed(const LifeEvent& event) {
  if (!has_page(phase_)) return {};
  const bool charged = std::exchange(reload_charged_, false);
  give_back_charged_reloads();  // their reloads are dropped: a recreation is due
  if (!charged && !budget_.take(event.at))
    return lose(static_cast<std::int32_t>(ProcessFailedKind::BrowserProcessExited));
  Actions actions = take_down_question_if_asking();
  phase_ = RecreationDue;
  actions.push_back(act(Act::PostRecreation, generation_));
  return actions;
}

// Whatever replaces the page takes its question with it, as if answered No;
// the new page's first hang is asked about at once.
WebViewLife::Actions WebViewLife::replace_page() {
  Actions actions = take_down_question_if_asking();
  if (phase_ == Asking) phase_ = Live;
  question_.forget();
  hang_while_made_.reset();
  ++page_;
  return actions;
}

void WebViewLife::give_back_charged_reloads() {
  for (const LifeEvent::Clock::time_point charged : charged_reloads_) budget_.give_back(charged);
  charged_reloads_.clear();
}

void WebViewLife::next_generation() {
  ++generation_;
  page_ = 1;
  charged_reloads_.clear();
  reload_charged_ = false;
}

WebViewLife::Actions WebViewLife::on_made(const LifeEvent& event) {
  if (!making(phase_)) return {};
  // The control that was made, or failed, is not the one wanted now: that one is made.
  if (event.generation != generation_) return {act(Act::Make, generation_)};
  if (event.kind == Kind::Made) {
    phase_ = Live;
    profile_waits_ = 0;
    question_.forget();
    if (const auto hung = std::exchange(hang_while_made_, std::nullopt)) return ask_if_not_quiet(*hung);
    return {};
  }
  // Part of the recovery the browser exit began: the waits take nothing more from the budget.
  if (phase_ == Recreating && event.error && profile_held_by_another_browser(*event.error) &&
      profile_waits_ < std::size(profile_waits)) {
    return wait_for_profile();
  }
  phase_ = Lost;
  return {{Act::Lose, generation_, {}, event.error}};
}

WebViewLife::Actions WebViewLife::wait_for_profile() {
  const ProfileWait& wait = profile_waits[profile_waits_++];
  phase_ = RecreationDue;
  return {say(wait.line), {Act::PostRecreation, generation_, {}, {}, wait.delay}};
}

WebViewLife::Actions WebViewLife::ask_if_not_quiet(LifeEvent::Clock::time_point at) {
  if (!question_.report(at)) return {};
  phase_ = Asking;
  asked_ = false;
  return {say(recovery_line(static_cast<std::int32_t>(ProcessFailedKind::RenderProcessUnresponsive))),
          act(Act::PostQuestion, generation_)};
}

WebViewLife::Actions WebViewLife::lose(std::int32_t process_kind) {
  Actions actions = take_down_question_if_asking();
  phase_ = Lost;
  actions.push_back({Act::Lose, generation_, {}, WebViewError::browser_process_failed(process_kind)});
  return actions;
}

WebViewLife::Actions WebViewLife::take_down_question_if_asking() const {
  if (phase_ != Asking) return {};
  return {act(Act::TakeDownQuestion, generation_)};
}

}  // namespace korvex
