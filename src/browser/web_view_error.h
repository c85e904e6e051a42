// The failure of web-view creation. Portable.
#pragma once

#include <cstdint>
#include <string>

namespace korvex {

class WebViewError {
 public:
  enum class Kind { SystemFailure, WaitCancelled };

  static WebViewError system_failure(std::int32_t code, std::string message) {
    return WebViewError(Kind::SystemFailure, code, std::move(message));
  }
  static WebViewError wait_cancelled() { return WebViewError(Kind::WaitCancelled, 0, {}); }

  [[nodiscard]] Kind kind() const { return kind_; }
  [[nodiscard]] std::int32_t code() const { return code_; }
  [[nodiscard]] const std::string& message() const { return message_; }
  // WebView2Error(WindowsError(Error { code: HRESULT(0x80070002), message: "..." }))
  // or WebView2Error(TaskCanceled)
  [[nodiscard]] std::string debug() const;

 private:
  WebViewError(Kind kind, std::int32_t code, std::string message)
      : kind_(kind), code_(code), message_(std::move(message)) {}
  Kind kind_;
  std::int32_t code_;
  std::string message_;
};

// What a user who has no console is told when the browser control cannot be
// started: that it failed, the debug description, and what to do where the
// code says (no runtime installed; our own loader library missing or broken).
[[nodiscard]] std::string failure_notice(const WebViewError& error);

}  // namespace korvex
