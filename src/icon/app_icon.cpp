#include "icon/app_icon.h"

#include <climits>
#include <utility>
#include <vector>

#include "icon/app_icon_pixels.h"

namespace korvex {

AppIcon AppIcon::adopt(HICON icon, Destroy destroy) {
  // shared_ptr's count is atomic, and its deleter runs once, at the last release.
  return AppIcon(std::shared_ptr<std::remove_pointer_t<HICON>>(icon, [destroy](HICON held) {
    if (held != nullptr) destroy(held);
  }));
}

void AppIcon::destroy_icon(HICON icon) noexcept {
  // Keep the caller's last error: a release may sit between a failing call and
  // the GetLastError that reads it. A failure to destroy changes nothing for us.
  const DWORD error = GetLastError();
  DestroyIcon(icon);
  SetLastError(error);
}

std::expected<AppIcon, IconError> create_app_icon(RgbaImage image) {
  if (auto invalid = check_icon_pixels(image.width, image.height, image.pixels.size())) {
    return std::unexpected(*invalid);
  }
  // CreateIcon takes int sizes; a larger picture could not be an icon anyway.
  if (image.width > INT_MAX || image.height > INT_MAX) {
    return std::unexpected(
        IconError{.kind = IconError::Kind::SystemFailure, .system_code = ERROR_INVALID_PARAMETER});
  }
  const std::vector<std::uint8_t> mask = build_and_mask(image.pixels, image.width, image.height);
  swap_red_and_blue(image.pixels);
  HICON icon = CreateIcon(nullptr, static_cast<int>(image.width), static_cast<int>(image.height), 1, 32,
                          mask.data(), image.pixels.data());
  if (icon == nullptr) {
    return std::unexpected(IconError{.kind = IconError::Kind::SystemFailure, .system_code = GetLastError()});
  }
  return AppIcon::adopt(icon);
}

}  // namespace korvex
