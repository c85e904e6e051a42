// Explicit byte-order reads of on-disk fields. Offsets are template arguments
// so a read past the end of a fixed-size record does not compile.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace korvex {

template <std::size_t at, std::size_t n>
[[nodiscard]] constexpr std::uint16_t le16(const std::array<std::uint8_t, n>& b) {
  static_assert(at + 2 <= n);
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

template <std::size_t at, std::size_t n>
[[nodiscard]] constexpr std::uint32_t le32(const std::array<std::uint8_t, n>& b) {
  static_assert(at + 4 <= n);
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

template <std::size_t at, std::size_t n>
[[nodiscard]] constexpr std::int32_t le32_signed(const std::array<std::uint8_t, n>& b) {
  return static_cast<std::int32_t>(le32<at>(b));
}

template <std::size_t at, std::size_t n>
[[nodiscard]] constexpr std::uint32_t be32(const std::array<std::uint8_t, n>& b) {
  static_assert(at + 4 <= n);
  return (static_cast<std::uint32_t>(b[at]) << 24) | (static_cast<std::uint32_t>(b[at + 1]) << 16) |
         (static_cast<std::uint32_t>(b[at + 2]) << 8) | static_cast<std::uint32_t>(b[at + 3]);
}

// Pixel rows are runtime-sized; their callers keep `p` inside the row.
[[nodiscard]] inline std::uint16_t load_le16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
[[nodiscard]] inline std::uint32_t load_le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
[[nodiscard]] inline std::uint16_t load_be16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

}  // namespace korvex
