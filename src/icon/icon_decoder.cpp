/*
 * Turns the bytes of an ICO file into the pixels of one entry. decode_icon reads the directory,
 * chooses an entry, sniffs its payload and passes on to the PNG or the DIB path. Both paths read
 * the payload's own header and put it through check_picture_size before decoding pixels, so an
 * oversized or mismatched picture fails early. One reader carries the position through all steps,
 * so their order matters.
 */
#include "icon/icon_decoder.h"

#include <algorithm>

#include "icon/checked.h"
#include "icon/dib_decoder.h"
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

}  // namespace

bool has_ico_extension(std::string_view path) {
  // Cutting at the last separator keeps a dot in a folder name from counting: "a.ico/b" has no
  // extension.
  const std::size_t name_start = path.find_last_of("/\\");
  const std::string_view name = name_start == std::string_view::npos ? path : path.substr(name_start + 1);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view extension = name.substr(dot + 1);
  // Without the size test an empty extension would match, and a longer one could run past the
  // literal.
  return extension.size() == 3 && std::equal(extension.begin(), extension.end(), "ico",
                                             [](char a, char b) { return ascii_lower(a) == b; });
}

Decoded<void> check_picture_size(std::uint32_t width, std::uint32_t height, const IconDirEntry& entry) {
  const auto bytes = checked_product(width, height, 4);
  // An empty product counts as too large. 16384 x 8192 comes to exactly 536,870,912 bytes and
  // still passes.
  if (!bytes || *bytes > max_decoded_bytes) return decode_failure("picture above the 512 MiB limit");
  // A payload 300 pixels wide is compared as 256.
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

}  // namespace korvex
