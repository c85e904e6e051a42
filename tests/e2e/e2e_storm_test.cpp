// A storm of mixed events against the whole program: seeded sequences of page
// actions, failed processes, answers to boxes and ways to end, each followed
// by properties a small model here computes from what the test sent, never
// from the program's code. KORVEX_STORM_SEEDS=N runs N seeds instead of the
// fixed set; a failure prints the seed and the sequence.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "program_run.h"

namespace korvex::test {
namespace {

using webview2_standin::PageAction;

constexpr char renderer_report[] = "ICoreWebView2ProcessFailedEventArgs.get_ProcessFailedKind() -> 1";
constexpr char browser_report[] = "ICoreWebView2ProcessFailedEventArgs.get_ProcessFailedKind() -> 0";
constexpr wchar_t question_start[] = L"The page is not responding.";

enum class Do { Fail, Close, Responds, Yes, No };
enum class End { ClosePosted, CloseSent, Quit, SessionEnd };

struct Step {
  Do what = Do::Fail;
  std::vector<int> kinds;  // Fail: the kinds queued back to back; Close: those failing right after it
  unsigned gap_ms = 0;     // before the step
};

struct Sequence {
  std::uint32_t seed = 0;
  std::vector<Step> steps;
  End end = End::ClosePosted;
  unsigned held_back_ms = 0;       // recreations wait this long for their browser
  bool repeated_hangs = false;     // a hung page is reported again every 150 ms, else once a minute
  bool end_in_recreation = false;  // the end comes while a new control is held back
  bool boxes_for_losses = false;   // no standard error: a loss is told in a box
};

std::string kinds_text(const std::vector<int>& kinds) {
  std::string text;
  for (const int kind : kinds) text += (text.empty() ? "" : ",") + std::to_string(kind);
  return text;
}

std::string describe(const Sequence& sequence) {
  static const char* const names[] = {"fail", "window.close", "responds", "yes", "no"};
  static const char* const ends[] = {"WM_CLOSE posted", "WM_CLOSE sent", "quit", "session end"};
  std::ostringstream text;
  text << "seed " << sequence.seed << ", held back " << sequence.held_back_ms << " ms"
       << (sequence.repeated_hangs ? ", hangs repeated" : "")
       << (sequence.boxes_for_losses ? ", no standard error" : "") << ":";
  for (const Step& step : sequence.steps) {
    text << " +" << step.gap_ms << "ms " << names[static_cast<int>(step.what)];
    if (!step.kinds.empty()) text << "(" << kinds_text(step.kinds) << ")";
    text << ";";
  }
  text << (sequence.end_in_recreation ? " fail(0), at once" : "") << " then "
       << ends[static_cast<int>(sequence.end)];
  return text.str();
}

Sequence generate(std::uint32_t seed) {
  std::mt19937 random(seed);
  const auto below = [&](unsigned n) { return static_cast<unsigned>(random() % n); };
  Sequence sequence;
  sequence.seed = seed;
  sequence.end = static_cast<End>(below(4));
  sequence.boxes_for_losses = below(3) == 0;
  // Without repeats nothing but the end itself can take a box down.
  sequence.repeated_hangs = below(2) == 0;
  sequence.end_in_recreation = below(6) == 0;
  if (sequence.end_in_recreation) {
    sequence.held_back_ms = 60000;  // longer than any test waits: the end must not wait for it
  } else if (below(3) == 0) {
    sequence.held_back_ms = 100 + below(400);
  }
  const unsigned length = 6 + below(11);
  for (unsigned i = 0; i < length; ++i) {
    Step step;
    step.gap_ms = below(301);
    const unsigned pick = below(40);
    if (pick < 24) {
      step.what = Do::Fail;
      // Often several reports back to back; hangs half the time, since exits end a run within a few steps.
      const unsigned count = 1 + (below(2) == 0 ? 1 + below(2) : 0);
      if (below(5) == 0) {
        step.kinds = {1, 0};  // a renderer's exit reported just before its browser's: one failure
      } else {
        for (unsigned k = 0; k < count; ++k) {
          const unsigned kind = below(10);
          step.kinds.push_back(kind < 2 ? 0 : kind < 4 ? 1 : 2);
        }
      }
    } else if (pick < 25) {
      step.what = Do::Close;  // rare: nothing reaches the page after it
      if (below(2) == 0) step.kinds = {static_cast<int>(below(3))};
    } else if (pick < 29) {
      step.what = Do::Responds;
    } else {
      step.what = below(2) == 0 ? Do::Yes : Do::No;
    }
    // A browser exit before the end would wait for the held-back browser as long as the end does.
    if (sequence.end_in_recreation) std::replace(step.kinds.begin(), step.kinds.end(), 0, 1);
    sequence.steps.push_back(std::move(step));
  }
  // Often a hang last, so that the end meets the question (unless the quiet minute holds).
  if (!sequence.end_in_recreation && below(2) == 0) sequence.steps.push_back({Do::Fail, {2}, below(301)});
  return sequence;
}

// What the program must have done, from what reached it. The runtime's clock
// is not the test's: sequences last far less than the budget's minute, so
// "within 60 s" is every exit of the run. One failure of the browser is one
// of the three recoveries, whatever it reports: renderer exits reported with
// their browser's exit, before the page was reloaded, are that one failure.
// A question goes with its page: whatever replaces the page (a reload, a new
// control) takes it down, and the new page's first hang is asked about at once.
struct Model {
  bool closed_by_page = false;
  bool lost = false;
  std::size_t exits = 0;         // process exits recovered
  std::size_t environments = 1;  // the first, and one per browser exit recovered
  std::size_t renderer_exits = 0;
  std::size_t yes = 0;
  std::size_t browser_reports = 0;   // reports of kind 0 the program must hear of
  std::size_t renderer_reports = 0;  // ... of kind 1
  bool no_on_page = false;           // the user said No to the question about this page
  bool question_due = false;         // a hang the page must be asked about

  // The answer the test gave to the question.
  void answered(bool yes) { no_on_page = !yes; }

  [[nodiscard]] bool alive() const { return !closed_by_page && !lost; }

  // One exit the program acts on; the fourth is the loss.
  bool exit() {
    if (!alive()) return false;
    if (exits == 3) {
      lost = true;
      return false;
    }
    ++exits;
    return true;
  }

  // Kinds that reached the runtime at once, before the program heard of the
  // first; after the browser's exit the rest are only its reports. Each step
  // waits for the reloads of the last, so only a step's own renderer exits
  // can still be waiting for theirs.
  void failed(const std::vector<int>& kinds) {
    bool browser_gone = false;
    std::size_t reloads_due = 0;  // renderer exits of this step: their pages not loaded again yet
    for (const int kind : kinds) {
      if (kind == 0) ++browser_reports;
      if (kind == 1) ++renderer_reports;
      if (browser_gone || !alive()) continue;
      if (kind == 0) {
        browser_gone = true;
        // The renderer exits before it were this failure's first reports: their reloads never come.
        exits -= reloads_due;
        renderer_exits -= reloads_due;
        if (exit()) ++environments;
        no_on_page = false;  // a new page
        question_due = false;
      } else if (kind == 1) {
        if (exit()) {
          ++renderer_exits;
          ++reloads_due;
        } else {
          renderer_exits -= reloads_due;  // lost before they were made: nothing is recovered any more
          reloads_due = 0;
        }
        no_on_page = false;  // the page is loaded again: the question about it goes
        question_due = false;
      } else if (kind == 2 && !no_on_page && reloads_due == 0) {
        // Only the quiet minute after a No keeps a hang from being asked about; a
        // hang of a page whose reload is due goes with that page.
        question_due = true;
      }
    }
  }

  void closed(const std::vector<int>& kinds) {
    for (const int kind : kinds) {
      if (kind == 0) ++browser_reports;
      if (kind == 1) ++renderer_reports;
    }
    if (alive()) closed_by_page = true;
  }
};

struct Verdict {
  std::vector<std::string> failures;
  void check(bool holds, const std::string& what) {
    if (!holds) failures.push_back(what);
  }
};

struct Figures {
  std::atomic<std::size_t> steps{0}, delivered{0}, losses{0}, closed{0}, answered{0};
  std::atomic<ULONGLONG> slowest_end_ms{0};
};

class StormRun {
 public:
  StormRun(Sequence sequence, TracedRuns& runs, std::size_t index, Figures& figures)
      : sequence_(std::move(sequence)), trace_(*runs.traces[index]), figures_(figures) {
    ChildOptions& options = runs.options[index];
    if (sequence_.boxes_for_losses) options.handles = ChildOptions::Handles::None;
    set_env(options, L"KORVEX_WEBVIEW2_STANDIN_UNRESPONSIVE_MS",
            sequence_.repeated_hangs ? L"150" : L"60000");
    if (sequence_.held_back_ms > 0) {
      set_env(options, L"KORVEX_WEBVIEW2_STANDIN_DELAY",
              L"recreated:environment:" + std::to_wstring(sequence_.held_back_ms));
    }
    options.while_running = [this](const PROCESS_INFORMATION& process) { drive(process); };
  }

  [[nodiscard]] const Sequence& sequence() const { return sequence_; }
  [[nodiscard]] const Model& model() const { return model_; }
  Verdict verdict;
  bool filled_at_end = false;

 private:
  [[nodiscard]] bool running() const { return WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT; }

  // Every report that reached the runtime has been heard, every recreation
  // the model expects has asked for its browser, and a question left over a
  // page that was made again has gone; or the program has ended.
  bool settle() {
    const bool settled = wait_until([&] {
      if (!running()) return true;
      return trace_.count(browser_report) >= model_.browser_reports &&
             trace_.count(renderer_report) >= model_.renderer_reports &&
             trace_.count(environment_call) >= model_.environments &&
             trace_.count(reload_call) >= model_.renderer_exits + model_.yes && !stale_question() &&
             (!model_.question_due || !boxes().empty());
    });
    verdict.check(settled, "the program did not settle: reports heard " +
                               std::to_string(trace_.count(browser_report)) + "+" +
                               std::to_string(trace_.count(renderer_report)) + ", Reload() " +
                               std::to_string(trace_.count(reload_call)) + " of " +
                               std::to_string(model_.renderer_exits + model_.yes) + ", environments " +
                               std::to_string(trace_.count(environment_call)) + " of " +
                               std::to_string(model_.environments) +
                               (stale_question() ? ", a question over a page replaced" : "") +
                               (model_.question_due && boxes().empty() ? ", a hang not asked about" : ""));
    model_.question_due = false;
    check_boxes();
    return settled;
  }

  // The program's boxes now, with their owners.
  [[nodiscard]] std::vector<HWND> boxes() const {
    std::vector<HWND> found;
    HWND window = nullptr;
    while ((window = FindWindowExW(nullptr, window, L"#32770", nullptr)) != nullptr) {
      DWORD owner = 0;
      GetWindowThreadProcessId(window, &owner);
      if (owner == process_.dwProcessId && IsWindowVisible(window)) found.push_back(window);
    }
    return found;
  }

  [[nodiscard]] static bool is_question(HWND box) {
    wchar_t text[256] = {};
    GetDlgItemTextW(box, 0xFFFF, text, static_cast<int>(std::size(text)));
    return std::wstring_view(text).starts_with(question_start);
  }

  // A question up over another browser window than the one it was first seen
  // over, or over a page reloaded since.
  bool stale_question() {
    for (const HWND box : boxes()) {
      if (!is_question(box)) continue;
      if (box != question_) {
        question_ = box;
        question_page_ = browser_window(main_);
        question_reloads_ = trace_.count(reload_call);
      }
      return browser_window(main_) != question_page_ || trace_.count(reload_call) != question_reloads_;
    }
    return false;
  }

  void check_boxes() {
    const std::vector<HWND> up = boxes();
    verdict.check(up.size() <= 1, std::to_string(up.size()) + " boxes at once");
    for (const HWND box : up)
      verdict.check(GetWindow(box, GW_OWNER) == main_, "a box not owned by the main window");
  }

  void answer(bool yes) {
    const std::vector<HWND> up = boxes();
    if (up.empty()) return;
    const bool question = is_question(up[0]);
    const int button = question ? (yes ? IDYES : IDNO) : IDOK;
    PostMessageW(up[0], WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(up[0], button)));
    ++figures_.answered;
    if (!question) return;
    // Nothing else can take the question down now: once it has gone, the answer was taken.
    const bool taken = wait_until([&] { return !IsWindow(up[0]) || !running(); });
    verdict.check(taken, "the question stayed up after its answer");
    if (!taken || !running()) return;
    model_.answered(yes);
    if (yes) ++model_.yes;
  }

  // Whether the page action with these kinds reached the runtime.
  bool deliver(PageAction action, const std::vector<int>& kinds) {
    const std::wstring argument = to_wide(kinds_text(kinds));
    if (webview2_standin::simulate_page_action(browser_window(main_), action, argument) != S_OK) return false;
    ++figures_.delivered;
    return true;
  }

  void step(const Step& step) {
    Sleep(step.gap_ms);  // the pace of the input, not a wait for an outcome
    ++figures_.steps;
    switch (step.what) {
      case Do::Fail:
        if (deliver(PageAction::ProcessFailed, step.kinds)) model_.failed(step.kinds);
        break;
      case Do::Close:
        if (deliver(PageAction::WindowClose, step.kinds)) model_.closed(step.kinds);
        break;
      case Do::Responds:
        webview2_standin::simulate_page_action(browser_window(main_), PageAction::PageResponds);
        break;
      case Do::Yes: answer(true); break;
      case Do::No: answer(false); break;
    }
  }

  void finish() {
    DWORD_PTR answer = 0;
    const ULONGLONG asked = GetTickCount64();
    switch (sequence_.end) {
      case End::ClosePosted: close(main_, Close::Message); break;
      case End::CloseSent:
        SendMessageTimeoutW(main_, WM_CLOSE, 0, 0, SMTO_NORMAL, wait_limit_ms, &answer);
        break;
      case End::Quit: close(main_, Close::Quit); break;
      case End::SessionEnd:
        SendMessageTimeoutW(main_, WM_QUERYENDSESSION, 0, 0, SMTO_NORMAL, wait_limit_ms, &answer);
        SendMessageTimeoutW(main_, WM_ENDSESSION, TRUE, 0, SMTO_NORMAL, wait_limit_ms, &answer);
        break;
    }
    const bool ended = WaitForSingleObject(process_.hProcess, wait_limit_ms) == WAIT_OBJECT_0;
    verdict.check(ended, "the program did not end after the end was asked for");
    const ULONGLONG took = GetTickCount64() - asked;
    for (ULONGLONG seen = figures_.slowest_end_ms;
         took > seen && !figures_.slowest_end_ms.compare_exchange_weak(seen, took);) {
    }
  }

  void drive(const PROCESS_INFORMATION& process) {
    process_ = process;
    main_ = wait_for_main_window(process.dwProcessId);
    if (!main_ || !page_fills_window(main_)) {
      verdict.check(false, "the page never came up");
      return;
    }
    for (const Step& each : sequence_.steps) {
      step(each);
      if (!settle() || !running()) break;
    }
    if (running() && sequence_.end_in_recreation && model_.alive()) {
      if (webview2_standin::simulate_page_action(browser_window(main_), PageAction::ProcessFailed, L"0") ==
          S_OK) {
        model_.failed({0});
      }
      settle();
    } else if (running() && model_.alive()) {
      filled_at_end = page_fills_window(main_);
    }
    // A loss with a box waits for the user; without one the program has ended by itself.
    if (running() && model_.lost && sequence_.boxes_for_losses) {
      verdict.check(wait_until([&] { return !boxes().empty() || !running(); }), "no box for the loss");
    }
    if (running()) finish();
  }

  Sequence sequence_;
  const Trace& trace_;
  Figures& figures_;
  Model model_;
  PROCESS_INFORMATION process_{};
  HWND main_ = nullptr;
  HWND question_ = nullptr;
  HWND question_page_ = nullptr;
  std::size_t question_reloads_ = 0;
};

// The lines of the trace that tell what the page, the runtime and the program did.
std::string what_happened(const Trace& trace) {
  std::string lines;
  std::istringstream text(read_file(trace.file).value_or(""));
  for (std::string line; std::getline(text, line);) {
    if (line.starts_with("page:") || line.starts_with("runtime: process") ||
        line.starts_with(environment_call) || line.starts_with("ICoreWebView2ProcessFailedEventArgs") ||
        line.starts_with(reload_call) ||
        line.starts_with("ICoreWebView2CreateCoreWebView2ControllerCompletedHandler")) {
      lines += "    " + line + "\n";
    }
  }
  return lines;
}

std::vector<std::uint32_t> storm_seeds() {
  wchar_t text[16] = {};
  const DWORD length =
      GetEnvironmentVariableW(L"KORVEX_STORM_SEEDS", text, static_cast<DWORD>(std::size(text)));
  std::vector<std::uint32_t> seeds;
  if (length > 0 && length < std::size(text)) {
    const unsigned long count = std::wcstoul(text, nullptr, 10);
    const auto start = static_cast<std::uint32_t>(GetTickCount64());
    for (unsigned long i = 0; i < count; ++i) seeds.push_back(start + static_cast<std::uint32_t>(i) * 7919u);
    return seeds;
  }
  for (std::uint32_t seed = 1; seed <= 18; ++seed) seeds.push_back(seed * 2654435761u);
  // Sequences that once failed, kept: renderer exits back to back, the second the loss.
  seeds.push_back(4108822u);
  return seeds;
}

TEST(Storm, MixedEventsKeepTheProgramsPromises) {
  const std::vector<std::uint32_t> seeds = storm_seeds();
  Figures figures;
  TracedRuns runs;
  for (std::size_t i = 0; i < seeds.size(); ++i) runs.add(L"storm");
  std::vector<std::unique_ptr<StormRun>> storms;
  for (std::size_t i = 0; i < seeds.size(); ++i) {
    storms.push_back(std::make_unique<StormRun>(generate(seeds[i]), runs, i, figures));
  }
  const std::vector<ChildResult> results = run_children(runs.options);
  for (std::size_t i = 0; i < seeds.size(); ++i) {
    StormRun& storm = *storms[i];
    const Model& model = storm.model();
    const Trace& trace = *runs.traces[i];
    const ChildResult& result = results[i];
    Verdict& verdict = storm.verdict;
    verdict.check(!result.timed_out, "timed out");
    verdict.check(
        result.exit_code == (model.lost ? 1u : 0u),
        "exit code " + std::to_string(result.exit_code) + ", the model says " + (model.lost ? "1" : "0"));
    verdict.check(trace.count(environment_call) == model.environments,
                  "environments " + std::to_string(trace.count(environment_call)) + ", the model says " +
                      std::to_string(model.environments));
    verdict.check(trace.count(reload_call) <= model.renderer_exits + model.yes,
                  "Reload() " + std::to_string(trace.count(reload_call)) + " times for " +
                      std::to_string(model.renderer_exits) + " renderer exits and " +
                      std::to_string(model.yes) + " Yes");
    if (model.alive() && !storm.sequence().end_in_recreation) {
      verdict.check(storm.filled_at_end, "no live control filled the window at the end");
    }
    if (model.lost) ++figures.losses;
    if (model.closed_by_page) ++figures.closed;
    EXPECT_TRUE(verdict.failures.empty())
        << describe(storm.sequence()) << "\n  " << testing::PrintToString(verdict.failures) << "\n"
        << what_happened(trace);
  }
  std::printf(
      "storm: %zu sequences, %zu steps (%zu reached the runtime), %zu losses, %zu closed by their page, "
      "%zu boxes answered, slowest end %llu ms\n",
      seeds.size(), figures.steps.load(), figures.delivered.load(), figures.losses.load(),
      figures.closed.load(), figures.answered.load(),
      static_cast<unsigned long long>(figures.slowest_end_ms.load()));
}

}  // namespace
}  // namespace korvex::test
