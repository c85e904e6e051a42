// WebViewContainer: the child of the main window in which the browser
// control lives.
#pragma once

#include <windows.h>

#include <expected>
#include <utility>

#include "browser/control/web_view_error.h"

namespace korvex {

// Owns the container window; destroying it takes the browser control inside with it.
class ContainerWindow {
 public:
  ContainerWindow() = default;
  explicit ContainerWindow(HWND handle) : handle_(handle) {}
  ContainerWindow(ContainerWindow&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  ContainerWindow& operator=(ContainerWindow&& other) noexcept {
    std::swap(handle_, other.handle_);
    return *this;
  }
  ~ContainerWindow();

  [[nodiscard]] HWND handle() const { return handle_; }

 private:
  HWND handle_ = nullptr;
};

// Registers the class, then makes the container fill the parent's client
// area, on top of its siblings.
[[nodiscard]] std::expected<ContainerWindow, WebViewError> create_container(HWND parent);

}  // namespace korvex
