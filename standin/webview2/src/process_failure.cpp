/*
 * Builds the event object that ProcessFailed handlers receive. The failure kind alone decides
 * everything: process_failure picks the matching reason, exit code, description and module, and
 * process_failed_args wraps them in a COM object. The details are fixed from then on, and each
 * getter records the call along with the value it gives, so the trace shows what a handler read.
 */
#include "process_failure.h"

#include <windows.h>

#include "record.h"

namespace korvex::webview2_standin {
namespace {

// The Windows status code for an access violation. It doesn't fit a positive int, so handlers and
// the record see -1073741819.
constexpr int access_violation = static_cast<int>(0xC0000005);

// Gives the path of the module that holds this code, which module_instance finds, rather than that
// of the program's executable.
std::wstring own_path() {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(module_instance(), path, MAX_PATH);
  return std::wstring(path, length);
}

class ProcessFailedArgs final : public ComObject<ICoreWebView2ProcessFailedEventArgs3> {
 public:
  explicit ProcessFailedArgs(ProcessFailure failure) : failure_(std::move(failure)) {}

  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) override {
    return report(L"ICoreWebView2ProcessFailedEventArgs.get_ProcessFailedKind()", failure_.kind, kind);
  }
  HRESULT STDMETHODCALLTYPE get_Reason(COREWEBVIEW2_PROCESS_FAILED_REASON* reason) override {
    return report(L"ICoreWebView2ProcessFailedEventArgs2.get_Reason()", failure_.reason, reason);
  }
  HRESULT STDMETHODCALLTYPE get_ExitCode(int* exit_code) override {
    return report(L"ICoreWebView2ProcessFailedEventArgs2.get_ExitCode()", failure_.exit_code, exit_code);
  }
  HRESULT STDMETHODCALLTYPE get_ProcessDescription(LPWSTR* description) override {
    const std::wstring call = L"ICoreWebView2ProcessFailedEventArgs2.get_ProcessDescription()";
    // The value is written into the line before the outcome is known; if the copy fails, the
    // failure code follows it.
    return record_result(call + L" -> " + quoted(failure_.description.c_str()),
                         copy_out(failure_.description, description));
  }
  HRESULT STDMETHODCALLTYPE get_FailureSourceModulePath(LPWSTR* module) override {
    const std::wstring call = L"ICoreWebView2ProcessFailedEventArgs3.get_FailureSourceModulePath()";
    return record_result(call + L" -> " + quoted(failure_.module.c_str()), copy_out(failure_.module, module));
  }

 private:
  // Serves the enum getters and the exit code alike by recording the value as an int. A null
  // pointer is recorded as E_POINTER, without a value.
  template <typename Value>
  static HRESULT report(const std::wstring& call, Value value, Value* out) {
    if (out == nullptr) return record_result(call, E_POINTER);
    *out = value;
    return record_result(call + L" -> " + std::to_wstring(static_cast<int>(value)), S_OK);
  }
  // One object answers for all three versions of the interface, so a handler can query from the
  // first for the reason or the module path.
  void* find_interface(REFIID iid) override {
    return as_chain<IUnknown, ICoreWebView2ProcessFailedEventArgs, ICoreWebView2ProcessFailedEventArgs2,
                    ICoreWebView2ProcessFailedEventArgs3>(iid);
  }
  ProcessFailure failure_;
};

}  // namespace

ProcessFailure process_failure(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
  switch (kind) {
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
      // A hung renderer has not crashed, so there is no failing module, and the exit code is 1.
      return {kind, COREWEBVIEW2_PROCESS_FAILED_REASON_UNRESPONSIVE, 1, {}, {}};
    case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
    case COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED:
      return {kind, COREWEBVIEW2_PROCESS_FAILED_REASON_CRASHED, access_violation, {}, own_path()};
    case COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED:
      // Of the kinds handled here, only the GPU and utility processes carry a description.
      return {kind, COREWEBVIEW2_PROCESS_FAILED_REASON_CRASHED, access_violation, L"GPU Process", own_path()};
    case COREWEBVIEW2_PROCESS_FAILED_KIND_UTILITY_PROCESS_EXITED:
      return {kind, COREWEBVIEW2_PROCESS_FAILED_REASON_CRASHED, access_violation, L"Audio Service",
              own_path()};
    // A kind not listed above still gives a complete answer, with the unexpected reason and empty
    // texts.
    default: return {kind, COREWEBVIEW2_PROCESS_FAILED_REASON_UNEXPECTED, 1, {}, {}};
  }
}

ComPtr<ICoreWebView2ProcessFailedEventArgs> process_failed_args(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
  return make_object<ProcessFailedArgs>(process_failure(kind));
}

// Only joins the text: nothing is created or checked, and the argument should come without a
// trailing backslash.
std::wstring failure_report_folder(const std::wstring& user_data_folder) {
  return user_data_folder + L"\\EBWebView\\Crashpad\\reports";
}

}  // namespace korvex::webview2_standin
