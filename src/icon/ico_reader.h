// The ICO container: its directory, which entry the program uses, and what
// kind of payload that entry holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "icon/byte_reader.h"
#include "icon/decode_result.h"

namespace korvex {

// On disk, little-endian.
struct IconDirHeader {
  std::uint16_t reserved;
  std::uint16_t type;  // 1 icon, 2 cursor; both decode the same
  std::uint16_t count;
};
static_assert(sizeof(IconDirHeader) == 6);

struct IconDirEntry {
  std::uint8_t width;  // 0 means 256
  std::uint8_t height;
  std::uint8_t colour_count;
  std::uint8_t reserved;
  std::uint16_t planes;     // cursors keep the hotspot here
  std::uint16_t bit_count;  // ... and here
  std::uint32_t size;
  std::uint32_t offset;
};
static_assert(sizeof(IconDirEntry) == 16);

struct IconDirectory {
  IconDirHeader header;
  std::vector<IconDirEntry> entries;  // never empty
};

enum class PayloadKind { Png, Dib };

// Cursor hotspots are small; anything larger is not an icon directory.
constexpr std::uint16_t max_planes_or_bit_count = 256;

[[nodiscard]] constexpr std::uint32_t effective_width(const IconDirEntry& e) {
  return e.width == 0 ? 256u : e.width;
}
[[nodiscard]] constexpr std::uint32_t effective_height(const IconDirEntry& e) {
  return e.height == 0 ? 256u : e.height;
}

// Reads the header and every entry from the start of the file.
[[nodiscard]] Decoded<IconDirectory> read_icon_directory(ByteReader& reader);

// The index of the entry the program uses: the greatest (bit count, area),
// the last entry winning ties it is part of, otherwise the earliest. Needs at
// least one entry.
[[nodiscard]] std::size_t choose_entry(std::span<const IconDirEntry> entries);

// Looks at the first 8 bytes of the payload and leaves the reader at its start.
[[nodiscard]] Decoded<PayloadKind> sniff_payload(ByteReader& reader, const IconDirEntry& entry);

}  // namespace korvex
