// Overflow-checked arithmetic for every size, offset and count a file can lie
// about. Everything is done in 64 bits: every quantity read from an icon fits,
// and one width keeps the call sites plain.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>

namespace korvex {

[[nodiscard]] constexpr std::optional<std::uint64_t> checked_add(std::uint64_t a, std::uint64_t b) {
#if defined(__GNUC__) || defined(__clang__)
  std::uint64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) return std::nullopt;
  return sum;
#else
  if (b > std::numeric_limits<std::uint64_t>::max() - a) return std::nullopt;
  return a + b;
#endif
}

[[nodiscard]] constexpr std::optional<std::uint64_t> checked_mul(std::uint64_t a, std::uint64_t b) {
#if defined(__GNUC__) || defined(__clang__)
  std::uint64_t product = 0;
  if (__builtin_mul_overflow(a, b, &product)) return std::nullopt;
  return product;
#else
  if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a) return std::nullopt;
  return a * b;
#endif
}

// a * b * c ..., nothing when any step overflows.
template <typename... Rest>
[[nodiscard]] constexpr std::optional<std::uint64_t> checked_product(std::uint64_t a, std::uint64_t b,
                                                                     Rest... rest) {
  std::optional<std::uint64_t> product = checked_mul(a, b);
  ((product = product ? checked_mul(*product, static_cast<std::uint64_t>(rest)) : std::nullopt), ...);
  return product;
}

// A 64-bit count as a size_t, nothing when it does not fit (32-bit builds).
[[nodiscard]] constexpr std::optional<std::size_t> checked_size(std::uint64_t value) {
  if (value > std::numeric_limits<std::size_t>::max()) return std::nullopt;
  return static_cast<std::size_t>(value);
}

}  // namespace korvex
