// The failure of web-view creation, and its debug text. Portable: the values
// made from failed Windows calls are in web_view_error_win.cpp.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace korvex {

class WebViewError {
 public:
  enum class Kind { SystemFailure, WaitCancelled, BrowserProcessFailed };

  static WebViewError system_failure(std::int32_t code, std::string message) {
    return WebViewError(Kind::SystemFailure, code, std::move(message));
  }
  static WebViewError wait_cancelled() { return WebViewError(Kind::WaitCancelled, 0, {}); }
  // The browser's processes failed more often than the program recovers from;
  // the code is the COREWEBVIEW2_PROCESS_FAILED_KIND of the last failure.
  static WebViewError browser_process_failed(std::int32_t kind) {
    return WebViewError(Kind::BrowserProcessFailed, kind, {});
  }

  [[nodiscard]] Kind kind() const { return kind_; }
  [[nodiscard]] std::int32_t code() const { return code_; }
  [[nodiscard]] const std::string& message() const { return message_; }
  // WebView2Error(WindowsError(Error { code: HRESULT(0x80070002), message: "..." }))
  // or WebView2Error(TaskCanceled) or WebView2Error(BrowserProcessFailed(BrowserProcessExited))
  [[nodiscard]] std::string debug() const;

 private:
  WebViewError(Kind kind, std::int32_t code, std::string message)
      : kind_(kind), code_(code), message_(std::move(message)) {}
  Kind kind_;
  std::int32_t code_;
  std::string message_;
};

// A system message as a person reads it: the inserts a message may hold
// ("%1", "%2!d!") are left out, with a linking word before one ("for %1"),
// and the other escapes written as what they stand for ("%n", "%%").
[[nodiscard]] std::string message_without_inserts(std::string_view message);

// The error as a box's "Details:" line says it, for a person to read out on
// the phone: "Error 0x800700C1: Bad EXE format." or, for a browser that
// kept failing, what its last failure was in words.
[[nodiscard]] std::string readable_details(const WebViewError& error);

// When the browser control failed: while it was being made at start-up, or
// after it ran, when it could not be brought back.
enum class FailureStage { Starting, Running };

// What a user who has no console is told when the browser control fails:
// what happened and that Korvex will close, what to do, then "Details:" and
// the readable details. A missing runtime comes with the question whether to open
// its download page (`offers_download`).
struct FailureNotice {
  std::string text;
  bool offers_download = false;
};

// Where Microsoft offers the WebView2 Runtime.
inline constexpr char runtime_download_page[] = "https://developer.microsoft.com/microsoft-edge/webview2/";

// `browser_folder` is the value of WEBVIEW2_BROWSER_EXECUTABLE_FOLDER when it is
// set: the loader then looks for the runtime there only, and installing one
// would not help.
[[nodiscard]] FailureNotice failure_notice(const WebViewError& error,
                                           FailureStage stage = FailureStage::Starting,
                                           const std::optional<std::string>& browser_folder = std::nullopt);

#ifdef _WIN32
// The HRESULT `code` with the description of the error information the thread
// holds, or else the system's text for the code. Call it right after the failure.
[[nodiscard]] WebViewError failure_from_hresult(std::int32_t code);
// The thread's last error, as an HRESULT with the system's text.
[[nodiscard]] WebViewError failure_from_last_error();

// Nothing for a success code, the failure otherwise.
[[nodiscard]] std::expected<void, WebViewError> check(std::int32_t code);
#endif

}  // namespace korvex
