#include "icon/app_icon.h"

#include <utility>

namespace korvex {

struct AppIcon::Shared {
  HICON icon;
  std::atomic<long> holders;
};

AppIcon AppIcon::adopt(HICON icon) { return AppIcon(new Shared{icon, 1}); }
AppIcon::AppIcon(const AppIcon& other) noexcept : shared_(other.shared_) {
  if (shared_) shared_->holders.fetch_add(1, std::memory_order_relaxed);
}
AppIcon& AppIcon::operator=(const AppIcon& other) noexcept {
  AppIcon copy(other);
  std::swap(shared_, copy.shared_);
  return *this;
}
AppIcon::AppIcon(AppIcon&& other) noexcept : shared_(std::exchange(other.shared_, nullptr)) {}
AppIcon& AppIcon::operator=(AppIcon&& other) noexcept {
  if (this != &other) {
    release();
    shared_ = std::exchange(other.shared_, nullptr);
  }
  return *this;
}
AppIcon::~AppIcon() { release(); }
HICON AppIcon::handle() const { return shared_ ? shared_->icon : nullptr; }
void AppIcon::release() noexcept {
  if (shared_ && shared_->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    DestroyIcon(shared_->icon);
    delete shared_;
  }
  shared_ = nullptr;
}

// Placeholder until the icon handle lands.
std::expected<AppIcon, IconError> create_app_icon(RgbaImage image) {
  return std::unexpected(IconError{IconError::Kind::SystemFailure, image.width, image.height, 0, 0, 0});
}

}  // namespace korvex
