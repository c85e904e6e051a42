// Faults injected with KORVEX_WEBVIEW2_STANDIN_FAIL, a comma-separated list of
//   POINT=0xHRESULT   the call (or completion) fails with that code
//   POINT=null        the completion reports success without an object
//   quit-during=environment|controller|script
//   exit-during=script  the browser process exits while the document script
//                       is added; its completion never comes
//   missing=environment10|settings5|settings6|settings9|webview4
//   navigation=STATUS[:COUNT][/STATUS[:COUNT]...][@HOST]
//                     the first COUNT navigations to a server of each
//                     environment (every one without COUNT; only those to
//                     HOST with @HOST) complete unsuccessfully with that
//                     COREWEBVIEW2_WEB_ERROR_STATUS, named without its
//                     prefix (HOST_NAME_NOT_RESOLVED); the next ones with
//                     the status after the "/", and so on: a sequence of
//                     outcomes (DISCONNECTED:1/UNKNOWN:1/DISCONNECTED:1).
//                     Only the last may go without COUNT; after the
//                     sequence, navigations succeed.
// POINT: environment, environment-completed, controller, controller-completed,
// script, script-completed, navigate, reload. An entry written after
// "recreated:" counts only for an environment created after a browser process
// of this process exited (page action 5 with kind 0): the first creation
// succeeds, the recreation meets the fault; one after "first:" counts only
// before that. Unknown entries are recorded and ignored.
#pragma once

#include <WebView2.h>
#include <windows.h>

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace korvex::webview2_standin {

struct NavigationFault {
  struct Step {
    COREWEBVIEW2_WEB_ERROR_STATUS status{};
    unsigned count = 0;  // 0: every navigation from here on
  };
  std::vector<Step> steps;  // in the order the navigations meet them
  std::wstring host;        // empty: every host
};

// COREWEBVIEW2_WEB_ERROR_STATUS by its name without the prefix, and back.
[[nodiscard]] std::optional<COREWEBVIEW2_WEB_ERROR_STATUS> web_error_status(std::wstring_view name);
[[nodiscard]] std::wstring web_error_status_name(COREWEBVIEW2_WEB_ERROR_STATUS status);

struct CompletionFault {
  HRESULT code = S_OK;  // S_OK with no object when the fault is "null"
};

// A browser process of this process has exited: later environments are recreations.
void note_browser_process_exit();
[[nodiscard]] bool browser_process_exited_before();

// An entry of a list with its "recreated:" or "first:" prefix taken off, and
// whether it counts for an environment that is (`recreated`) or is not a recreation.
struct ScopedEntry {
  std::wstring_view entry;
  bool counts;
};
[[nodiscard]] ScopedEntry scoped_entry(std::wstring_view entry, bool recreated);

class Faults {
 public:
  // Read once per environment; every object made from it shares the faults.
  [[nodiscard]] static std::shared_ptr<const Faults> from_environment();
  // `recreated`: the entries after "recreated:" count too.
  [[nodiscard]] static std::shared_ptr<const Faults> parse(std::wstring_view list, bool recreated);

  // The code the call named by `point` fails with.
  [[nodiscard]] std::optional<HRESULT> call(std::wstring_view point) const;
  // What the completion named `point`-completed delivers instead of its result.
  [[nodiscard]] std::optional<CompletionFault> completion(std::wstring_view point) const;
  [[nodiscard]] bool quit_during(std::wstring_view wait) const { return quit_during_ == wait; }
  [[nodiscard]] bool exit_during(std::wstring_view wait) const { return exit_during_ == wait; }
  [[nodiscard]] bool missing(std::wstring_view interface_name) const {
    return missing_.contains(std::wstring(interface_name));
  }
  // The status the navigation fault fails a navigation to `uri` with, if it
  // does; each one it fails is counted.
  [[nodiscard]] std::optional<COREWEBVIEW2_WEB_ERROR_STATUS> navigation_failure(std::wstring_view uri) const;

 private:
  bool add(std::wstring_view entry, bool recreated);
  std::map<std::wstring, std::optional<HRESULT>, std::less<>> points_;  // nothing: null
  std::wstring quit_during_;
  std::wstring exit_during_;
  std::set<std::wstring, std::less<>> missing_;
  std::optional<NavigationFault> navigation_;
  mutable std::atomic<unsigned> navigations_seen_{0};
};

}  // namespace korvex::webview2_standin
