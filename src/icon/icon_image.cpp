#include "icon/icon_image.h"

#include <algorithm>

#include "icon/byte_source.h"
#include "icon/checked.h"
#include "icon/dib_decoder.h"
#include "icon/icon_decoder.h"
#include "icon/png_decoder.h"

namespace korvex {
namespace {

char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

Decoded<RgbaImage> decode_png_entry(ByteReader& reader, const IconDirEntry& entry) {
  auto header = read_png_header(reader);
  if (!header) return std::unexpected(header.error());
  if (auto ok = check_picture_size(header->width, header->height, entry); !ok)
    return std::unexpected(ok.error());
  // The size field is not compared with the stream, which runs as long as it runs.
  if (entry.size < 8) return decode_failure("PNG entry size below 8");
  return decode_png(reader, *header);
}

Decoded<RgbaImage> decode_dib_entry(ByteReader& reader, const IconDirEntry& entry) {
  auto header = read_dib_header(reader);
  if (!header) return std::unexpected(header.error());
  if (auto ok = check_picture_size(header->width, header->height, entry); !ok)
    return std::unexpected(ok.error());
  return decode_dib(reader, *header, entry);
}

IconImageError decode_failed(const DecodeFailure& failure) {
  return IconImageError{IconImageError::Kind::DecodeFailed, {}, std::string(failure.reason)};
}

}  // namespace

bool has_ico_extension(std::string_view path) {
  const std::size_t name_start = path.find_last_of("/\\");
  const std::string_view name = name_start == std::string_view::npos ? path : path.substr(name_start + 1);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view extension = name.substr(dot + 1);
  return extension.size() == 3 && std::equal(extension.begin(), extension.end(), "ico",
                                             [](char a, char b) { return ascii_lower(a) == b; });
}

Decoded<void> check_picture_size(std::uint32_t width, std::uint32_t height, const IconDirEntry& entry) {
  const auto bytes = checked_product(width, height, 4);
  if (!bytes || *bytes > max_decoded_bytes) return decode_failure("picture above the 512 MiB limit");
  if (std::min(width, 256u) != effective_width(entry) || std::min(height, 256u) != effective_height(entry)) {
    return decode_failure("payload dimensions differ from the entry's");
  }
  return {};
}

Decoded<RgbaImage> decode_icon(ByteReader& reader) {
  auto directory = read_icon_directory(reader);
  if (!directory) return std::unexpected(directory.error());
  const IconDirEntry& entry = directory->entries[choose_entry(directory->entries)];
  auto kind = sniff_payload(reader, entry);
  if (!kind) return std::unexpected(kind.error());
  return *kind == PayloadKind::Png ? decode_png_entry(reader, entry) : decode_dib_entry(reader, entry);
}

std::expected<RgbaImage, IconImageError> load_icon_image(std::string_view path) {
  auto file = FileSource::open(path);
  if (!file) return std::unexpected(IconImageError{IconImageError::Kind::OpenFailed, file.error(), {}});
  // The name decides the format; the content is never sniffed for one.
  if (!has_ico_extension(path))
    return std::unexpected(decode_failed({"no decoder for the file's extension"}));
  ByteReader reader(*file);
  auto image = decode_icon(reader);
  if (!image) return std::unexpected(decode_failed(image.error()));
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
