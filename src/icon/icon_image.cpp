#include "icon/icon_image.h"

namespace korvex {

// Placeholder until the decoder lands.
std::expected<RgbaImage, IconImageError> load_icon_image(std::string_view /*path*/) {
  return std::unexpected(IconImageError{IconImageError::Kind::DecodeFailed, {}, "decoder not built yet"});
}

}  // namespace korvex
