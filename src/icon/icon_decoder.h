// The ICO decoder behind load_icon_image, over any byte source: the extension
// rule, the size limit, and the whole decode from directory to pixels.
#pragma once

#include <cstdint>
#include <string_view>

#include "icon/byte_reader.h"
#include "icon/decode_result.h"
#include "icon/ico_reader.h"
#include "icon/icon_image.h"

namespace korvex {

// Fixed: 512 MiB of RGBA, counted as width * height * 4.
constexpr std::uint64_t max_decoded_bytes = 536'870'912;

// "ico" after the file name's last dot, in any ASCII case.
[[nodiscard]] bool has_ico_extension(std::string_view path);

// The size limit, then the payload's dimensions against the entry's (capped at 256).
[[nodiscard]] Decoded<void> check_picture_size(std::uint32_t width, std::uint32_t height,
                                               const IconDirEntry& entry);

// The whole file, from its directory to the chosen entry's pixels.
[[nodiscard]] Decoded<RgbaImage> decode_icon(ByteReader& reader);

}  // namespace korvex
