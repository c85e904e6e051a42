#include "icon/png_crc.h"

#include <zlib.h>

namespace korvex {

// zlib's CRC-32, tables and all: inflate has it linked in already, and it is
// the one libpng checks chunks with.
void Crc32::update(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return;  // zlib takes no data as a request for the initial value
  state_ = ~static_cast<std::uint32_t>(crc32_z(~state_, bytes.data(), bytes.size()));
}

}  // namespace korvex
