/*
 * Offers the icon decoder over a file path and over bytes in memory. Both entry points wrap their
 * source in a ByteReader, run decode_icon and turn its failure into an IconImageError. The path
 * version opens the file before it tests the extension, so a missing "x.png" reports OpenFailed,
 * not DecodeFailed.
 */
#include "icon/icon_image.h"

#include <utility>

#include "icon/byte_source.h"
#include "icon/icon_decoder.h"

namespace korvex {
namespace {

IconImageError decode_failed(const DecodeFailure& failure) {
  return IconImageError{IconImageError::Kind::DecodeFailed, {}, std::string(failure.reason)};
}

}  // namespace

std::expected<RgbaImage, IconImageError> load_icon_image(std::string_view path) {
  auto file = FileSource::open(path);
  if (!file) return std::unexpected(IconImageError{IconImageError::Kind::OpenFailed, file.error(), {}});
  // The name decides the format; the content is never sniffed for one.
  if (!has_ico_extension(path))
    return std::unexpected(decode_failed({"no decoder for the file's extension"}));
  ByteReader reader(*file);
  auto image = decode_icon(reader);
  if (!image) return std::unexpected(decode_failed(image.error()));
  // Moves the pixel vector out; returning *image as it stands would copy it.
  return std::move(*image);
}  // the file closes here, on every path

std::expected<RgbaImage, IconImageError> decode_icon_image(std::span<const std::uint8_t> ico_bytes) {
  MemorySource source(ico_bytes);
  ByteReader reader(source);
  auto image = decode_icon(reader);
  if (!image) return std::unexpected(decode_failed(image.error()));
  return std::move(*image);
}

}  // namespace korvex
