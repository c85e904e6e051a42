// The CRC-32 of PNG chunks (ISO 3309, reflected, polynomial 0xEDB88320),
// checked as they are read.
#pragma once

#include <cstdint>
#include <span>

namespace korvex {

class Crc32 {
 public:
  void update(std::span<const std::uint8_t> bytes);
  [[nodiscard]] std::uint32_t value() const { return ~state_; }

 private:
  std::uint32_t state_ = 0xFFFFFFFFu;
};

[[nodiscard]] inline std::uint32_t crc32_of(std::span<const std::uint8_t> bytes) {
  Crc32 crc;
  crc.update(bytes);
  return crc.value();
}

}  // namespace korvex
