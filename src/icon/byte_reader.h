// The one buffered reader every decoder stage reads through: 8,192 bytes of
// buffer over a ByteSource, with seeks that stay inside the buffer when they can.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "icon/byte_source.h"
#include "icon/decode_result.h"

namespace korvex {

class ByteReader {
 public:
  static constexpr std::size_t buffer_size = 8192;

  explicit ByteReader(ByteSource& source) : source_(source) {}
  ByteReader(const ByteReader&) = delete;
  ByteReader& operator=(const ByteReader&) = delete;

  [[nodiscard]] std::uint64_t position() const { return buffer_start_ + cursor_; }
  [[nodiscard]] std::uint64_t size() const { return source_.size(); }
  [[nodiscard]] std::uint64_t remaining() const;

  // Every call names the reason it fails with when the data runs out.
  [[nodiscard]] Decoded<void> seek(std::uint64_t offset, std::string_view past_end);
  [[nodiscard]] Decoded<void> skip(std::uint64_t count, std::string_view past_end);
  [[nodiscard]] Decoded<void> read(std::span<std::uint8_t> out, std::string_view past_end);

  template <std::size_t n>
  [[nodiscard]] Decoded<std::array<std::uint8_t, n>> read_array(std::string_view past_end) {
    std::array<std::uint8_t, n> bytes{};
    if (auto ok = read(bytes, past_end); !ok) return std::unexpected(ok.error());
    return bytes;
  }

  // Between 1 and `max` bytes straight out of the buffer (no copy); valid until
  // the next call. Fails only when no byte is left.
  [[nodiscard]] Decoded<std::span<const std::uint8_t>> read_some(std::size_t max, std::string_view past_end);

 private:
  [[nodiscard]] std::size_t buffered() const { return filled_ - cursor_; }
  [[nodiscard]] Decoded<void> refill();

  ByteSource& source_;
  std::array<std::uint8_t, buffer_size> buffer_{};
  std::uint64_t buffer_start_ = 0;  // source offset of buffer_[0]
  std::size_t filled_ = 0;
  std::size_t cursor_ = 0;
};

}  // namespace korvex
