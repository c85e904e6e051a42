// What support needs to know about each failed browser process, for the log
// only: the console keeps its one line about what is done about it.
#pragma once

#include <cstdint>
#include <string>

#include "browser/control/webview2.h"

namespace korvex {

// The runtime's own folder of crash reports, where it has one, is logged at
// the first failure of a run: it is worth nothing to support before.
class ProcessFailureLog {
 public:
  // Each environment made, as soon as it is there: its browser may be gone,
  // with what it could tell, by the time a failure is reported.
  void note_environment(ICoreWebView2Environment* environment);
  // `kind` as read from `args` already.
  void log_failure(std::int32_t kind, ICoreWebView2ProcessFailedEventArgs* args);

 private:
  std::wstring report_folder_;
  bool report_folder_logged_ = false;
};

}  // namespace korvex
