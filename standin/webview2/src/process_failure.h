// What the stand-in's ProcessFailed event carries, as the runtime's does: the
// kind, and for each kind the reason, exit code, process description and
// failed module a runtime of this version gives.
#pragma once

#include <WebView2.h>

#include <string>

#include "com_object.h"

namespace korvex::webview2_standin {

struct ProcessFailure {
  COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
  COREWEBVIEW2_PROCESS_FAILED_REASON reason{};
  int exit_code = 0;
  std::wstring description;  // empty for the browser and renderers, as the runtime's
  std::wstring module;       // empty where no module failed (a hung renderer)
};

// The details of a failure of that kind: a crash in the runtime's own library
// for the processes that exit, the unresponsive reason for a hung renderer.
[[nodiscard]] ProcessFailure process_failure(COREWEBVIEW2_PROCESS_FAILED_KIND kind);

[[nodiscard]] ComPtr<ICoreWebView2ProcessFailedEventArgs> process_failed_args(
    COREWEBVIEW2_PROCESS_FAILED_KIND kind);

// The runtime's crash-report folder below a user data folder.
[[nodiscard]] std::wstring failure_report_folder(const std::wstring& user_data_folder);

}  // namespace korvex::webview2_standin
