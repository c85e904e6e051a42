/*
 * Serves sequential reads and seeks over a ByteSource through one buffer. The position is
 * buffer_start_ + cursor_, so each step that moves or empties the buffer must keep that sum right.
 * Seeking does no reading; the next read finds the buffer empty and fills it. Running out of data
 * reports the caller's reason, a failing source the fixed read error.
 */
#include "icon/byte_reader.h"

#include <algorithm>
#include <cstring>

namespace korvex {
namespace {
constexpr std::string_view read_error = "file read error";
}

std::uint64_t ByteReader::remaining() const {
  const std::uint64_t at = position();
  return at < size() ? size() - at : 0;
}

Decoded<void> ByteReader::seek(std::uint64_t offset, std::string_view past_end) {
  if (offset > size()) return decode_failure(past_end);
  // The end of the filled bytes counts as inside: the cursor then equals filled_, and the next
  // read refills from there.
  if (offset >= buffer_start_ && offset - buffer_start_ <= filled_) {
    cursor_ = static_cast<std::size_t>(offset - buffer_start_);
    return {};
  }
  buffer_start_ = offset;
  filled_ = 0;
  cursor_ = 0;
  return {};
}

Decoded<void> ByteReader::skip(std::uint64_t count, std::string_view past_end) {
  // Compared with what is left before adding, so a huge count cannot wrap the position.
  if (count > remaining()) return decode_failure(past_end);
  return seek(position() + count, past_end);
}

Decoded<void> ByteReader::refill() {
  // Taken before the cursor is reset, because position() depends on it: start 0 and cursor 8192
  // become start 8192 and cursor 0.
  buffer_start_ = position();
  filled_ = 0;
  cursor_ = 0;
  auto got = source_.read_at(buffer_start_, buffer_);
  if (!got) return decode_failure(read_error);
  filled_ = *got;
  return {};
}

Decoded<void> ByteReader::read(std::span<std::uint8_t> out, std::string_view past_end) {
  // A request longer than the rest fails before a byte is copied or the position moves.
  if (out.size() > remaining()) return decode_failure(past_end);
  while (!out.empty()) {
    if (buffered() == 0 && out.size() >= buffer_size) {
      // A large read goes straight to its destination; the buffer would only copy it.
      const std::uint64_t at = position();
      auto got = source_.read_at(at, out);
      if (!got) return decode_failure(read_error);
      if (*got == 0) return decode_failure(past_end);
      // Leaves the buffer empty at the new position, since these bytes never passed through it.
      buffer_start_ = at + *got;
      filled_ = cursor_ = 0;
      out = out.subspan(*got);
      continue;
    }
    if (buffered() == 0) {
      if (auto ok = refill(); !ok) return ok;
      if (filled_ == 0) return decode_failure(past_end);  // the file shrank under us
    }
    const std::size_t n = std::min(out.size(), buffered());
    std::memcpy(out.data(), buffer_.data() + cursor_, n);
    cursor_ += n;
    out = out.subspan(n);
  }
  return {};
}

Decoded<std::span<const std::uint8_t>> ByteReader::read_some(std::size_t max, std::string_view past_end) {
  if (max == 0 || remaining() == 0) return decode_failure(past_end);
  if (buffered() == 0) {
    if (auto ok = refill(); !ok) return std::unexpected(ok.error());
    if (filled_ == 0) return decode_failure(past_end);
  }
  // May be less than max, so a caller wanting more has to call again.
  const std::size_t n = std::min(max, buffered());
  const std::span<const std::uint8_t> view(buffer_.data() + cursor_, n);
  cursor_ += n;
  return view;
}

}  // namespace korvex
