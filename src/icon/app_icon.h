// The program's window icon: one HICON shared by every copy of AppIcon.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <expected>

#include "icon/icon_image.h"

namespace korvex {

struct IconError {
  enum class Kind { ZeroDimension, ByteCountNotMultipleOfFour, PixelCountMismatch, SystemFailure };
  Kind kind;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint64_t pixel_count = 0;   // width * height
  std::uint64_t byte_count = 0;    // ByteCountNotMultipleOfFour: bytes; PixelCountMismatch: bytes / 4
  std::uint32_t system_code = 0;   // SystemFailure
};

class AppIcon {
 public:
  AppIcon(const AppIcon& other) noexcept;
  AppIcon& operator=(const AppIcon& other) noexcept;
  AppIcon(AppIcon&& other) noexcept;
  AppIcon& operator=(AppIcon&& other) noexcept;
  ~AppIcon();

  [[nodiscard]] HICON handle() const;

  // Takes over an icon handle; the last copy destroys it.
  static AppIcon adopt(HICON icon);

 private:
  struct Shared;
  explicit AppIcon(Shared* shared) noexcept : shared_(shared) {}
  void release() noexcept;
  Shared* shared_ = nullptr;
};

[[nodiscard]] std::expected<AppIcon, IconError> create_app_icon(RgbaImage image);

}  // namespace korvex
