// What every decoder stage returns: a value, or the reason the file was rejected.
#pragma once

#include <expected>
#include <string_view>

namespace korvex {

// Reasons are string literals: each check has its own, and tests assert them.
struct DecodeFailure {
  std::string_view reason;
};

template <typename T>
using Decoded = std::expected<T, DecodeFailure>;

[[nodiscard]] inline std::unexpected<DecodeFailure> decode_failure(std::string_view reason) {
  return std::unexpected(DecodeFailure{reason});
}

}  // namespace korvex
