/*
 * Logs each reported failure of a browser process, and once also the folder of the runtime's
 * failure reports. note_environment stores that folder and log_failure reads it, so the
 * environment has to be noted first for the folder to appear. Details that the runtime's
 * interfaces do not offer are passed over, and the line is written without waiting for them.
 */
#include "browser/life/process_failure_log.h"

#include <wrl/client.h>

#include "browser/control/process_failure_details.h"
#include "shell/co_task_text.h"
#include "shell/log_file.h"
#include "shell/wide.h"

namespace korvex {
namespace {

using Microsoft::WRL::ComPtr;

// A text property of the arguments, where it can be read.
template <typename Args>
std::optional<std::string> text_of(Args* args, HRESULT (STDMETHODCALLTYPE Args::*get)(LPWSTR*)) {
  LPWSTR text = nullptr;
  const HRESULT result = (args->*get)(&text);
  // Takes the string before the result is looked at, so it is freed on the early return too.
  const CoTaskText owned(text);
  if (FAILED(result) || owned == nullptr) return std::nullopt;
  return to_utf8_lossy(owned.get());
}

// What the arguments of this runtime's version have beyond the kind: the
// second and third versions of the interface.
ProcessFailureDetails details_of(std::int32_t kind, ICoreWebView2ProcessFailedEventArgs* args) {
  ProcessFailureDetails details;
  details.kind = kind;
  ComPtr<ICoreWebView2ProcessFailedEventArgs2> args2;
  // Each version is queried by itself: with the second but not the third, reason, exit code and
  // description are still filled in.
  if (SUCCEEDED(args->QueryInterface(IID_PPV_ARGS(&args2)))) {
    COREWEBVIEW2_PROCESS_FAILED_REASON reason{};
    if (SUCCEEDED(args2->get_Reason(&reason))) details.reason = static_cast<std::int32_t>(reason);
    int exit_code = 0;
    if (SUCCEEDED(args2->get_ExitCode(&exit_code))) details.exit_code = exit_code;
    details.description = text_of(args2.Get(), &ICoreWebView2ProcessFailedEventArgs2::get_ProcessDescription);
  }
  ComPtr<ICoreWebView2ProcessFailedEventArgs3> args3;
  if (SUCCEEDED(args->QueryInterface(IID_PPV_ARGS(&args3)))) {
    details.module = text_of(args3.Get(), &ICoreWebView2ProcessFailedEventArgs3::get_FailureSourceModulePath);
  }
  return details;
}

}  // namespace

void ProcessFailureLog::note_environment(ICoreWebView2Environment* environment) {
  // The first folder found is kept; later environments do not replace it.
  if (!report_folder_.empty() || environment == nullptr) return;
  ComPtr<ICoreWebView2Environment11> environment11;
  if (FAILED(environment->QueryInterface(IID_PPV_ARGS(&environment11)))) return;
  LPWSTR folder = nullptr;
  const HRESULT result = environment11->get_FailureReportFolderPath(&folder);
  const CoTaskText owned(folder);
  if (SUCCEEDED(result) && owned != nullptr) report_folder_ = owned.get();
}

// `args` must not be null, since details_of calls through it.
void ProcessFailureLog::log_failure(std::int32_t kind, ICoreWebView2ProcessFailedEventArgs* args) {
  log_line(process_failure_line(details_of(kind, args)));
  // The flag is set only once a folder is known, so a failure logged earlier does not use up the
  // single folder line.
  if (report_folder_logged_ || report_folder_.empty()) return;
  report_folder_logged_ = true;
  log_line("Runtime failure reports: " + to_utf8_lossy(report_folder_));
}

}  // namespace korvex
