// The program's window icon: one HICON shared by every copy of AppIcon.
#pragma once

#include <windows.h>

#include <expected>
#include <memory>
#include <type_traits>
#include <utility>

#include "icon/app_icon_error.h"
#include "icon/icon_image.h"

namespace korvex {

// Copies share one icon; the last copy released destroys it, on any thread
// (the holder count is atomic). A moved-from AppIcon holds nothing.
class AppIcon {
 public:
  using Destroy = void (*)(HICON);

  // Takes over an icon handle. `destroy` runs once, at the last release; the
  // default calls DestroyIcon. Tests pass their own to watch it happen.
  [[nodiscard]] static AppIcon adopt(HICON icon, Destroy destroy = &destroy_icon);

  [[nodiscard]] HICON handle() const noexcept { return icon_.get(); }

  static void destroy_icon(HICON icon) noexcept;

 private:
  explicit AppIcon(std::shared_ptr<std::remove_pointer_t<HICON>> icon) noexcept : icon_(std::move(icon)) {}
  std::shared_ptr<std::remove_pointer_t<HICON>> icon_;
};

// Makes a 32-bit icon with an alpha channel from the picture, which it consumes.
[[nodiscard]] std::expected<AppIcon, IconError> create_app_icon(RgbaImage image);

}  // namespace korvex
