/*
 * Reads the icon directory, picks one entry and finds out what its payload is. The steps build on
 * each other: the directory read guarantees at least one entry, the choice needs that guarantee,
 * and the payload check moves the reader to the chosen entry's offset for the decoder that
 * follows.
 */
#include "icon/ico_reader.h"

#include <array>

#include "icon/byte_order.h"
#include "icon/checked.h"
#include "icon/png_decoder.h"

namespace korvex {
namespace {

IconDirHeader parse_header(const std::array<std::uint8_t, sizeof(IconDirHeader)>& b) {
  return {le16<0>(b), le16<2>(b), le16<4>(b)};
}

IconDirEntry parse_entry(const std::array<std::uint8_t, sizeof(IconDirEntry)>& b) {
  return {b[0], b[1], b[2], b[3], le16<4>(b), le16<6>(b), le32<8>(b), le32<12>(b)};
}

Decoded<IconDirEntry> read_entry(ByteReader& reader) {
  auto bytes = reader.read_array<sizeof(IconDirEntry)>("directory runs past end of file");
  if (!bytes) return std::unexpected(bytes.error());
  const IconDirEntry entry = parse_entry(*bytes);
  // Applies to every entry, not just the one chosen later, so one bad entry rejects the whole
  // file.
  if (entry.planes > max_planes_or_bit_count || entry.bit_count > max_planes_or_bit_count) {
    return decode_failure("entry planes or bit count above 256");
  }
  return entry;
}

// Bit count decides before area: 16 x 16 at 32 bits beats 256 x 256 at 8. Equal entries give
// false, which choose_entry relies on for its ties.
bool scores_higher(const IconDirEntry& candidate, const IconDirEntry& current) {
  if (candidate.bit_count != current.bit_count) return candidate.bit_count > current.bit_count;
  // At most 256 * 256: the product cannot overflow 32 bits.
  return effective_width(candidate) * effective_height(candidate) >
         effective_width(current) * effective_height(current);
}

}  // namespace

Decoded<IconDirectory> read_icon_directory(ByteReader& reader) {
  if (auto ok = reader.seek(0, "file shorter than the icon header"); !ok) return std::unexpected(ok.error());
  auto bytes = reader.read_array<sizeof(IconDirHeader)>("file shorter than the icon header");
  if (!bytes) return std::unexpected(bytes.error());
  IconDirectory directory{parse_header(*bytes), {}};
  // Checked before the entries are allocated, so a 6-byte file cannot ask for a megabyte.
  const auto table_size = checked_mul(directory.header.count, sizeof(IconDirEntry));
  // 100 entries need 1600 bytes after the header.
  if (!table_size || *table_size > reader.remaining())
    return decode_failure("directory runs past end of file");
  directory.entries.reserve(directory.header.count);
  for (std::uint16_t i = 0; i < directory.header.count; ++i) {
    auto entry = read_entry(reader);
    if (!entry) return std::unexpected(entry.error());
    directory.entries.push_back(*entry);
  }
  // A count of 0 passes the size check above and is caught here.
  if (directory.entries.empty()) return decode_failure("icon has no entries");
  return directory;
}

std::size_t choose_entry(std::span<const IconDirEntry> entries) {
  // Starting from the last entry with a strict comparison lets it win its ties. If the first two
  // tie above the last, index 0 is chosen and the second cannot replace it. An empty span would
  // wrap the subtraction.
  std::size_t chosen = entries.size() - 1;
  for (std::size_t i = 0; i + 1 < entries.size(); ++i) {
    if (scores_higher(entries[i], entries[chosen])) chosen = i;
  }
  return chosen;
}

Decoded<PayloadKind> sniff_payload(ByteReader& reader, const IconDirEntry& entry) {
  if (auto ok = reader.seek(entry.offset, "entry offset past end of file"); !ok)
    return std::unexpected(ok.error());
  auto first = reader.read_array<png_signature.size()>("payload shorter than 8 bytes");
  if (!first) return std::unexpected(first.error());
  // Goes back over the 8 bytes just read, as they belong to the payload.
  if (auto ok = reader.seek(entry.offset, "entry offset past end of file"); !ok)
    return std::unexpected(ok.error());
  // Whatever lacks the PNG signature counts as a DIB; read_dib_header then rejects header sizes it
  // does not know.
  return *first == png_signature ? PayloadKind::Png : PayloadKind::Dib;
}

}  // namespace korvex
