// Where the decoder's bytes come from: the icon file, or memory (tests, fuzzer).
#pragma once

#include <cstdint>
#include <cstdio>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace korvex {

// Why a file could not be opened or read: an errno value. (std::error_code
// would carry the same, but its category objects bring the library's exception
// classes and a second string implementation into the executable.)
struct SourceError {
  int code = 0;
  explicit operator bool() const { return code != 0; }
  [[nodiscard]] std::string message() const;  // the C library's text for the code
};

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  [[nodiscard]] virtual std::uint64_t size() const = 0;
  // Up to out.size() bytes from `offset`; fewer only at the end of the data.
  [[nodiscard]] virtual std::expected<std::size_t, SourceError> read_at(std::uint64_t offset,
                                                                        std::span<std::uint8_t> out) = 0;
};

class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  [[nodiscard]] std::uint64_t size() const override { return bytes_.size(); }
  [[nodiscard]] std::expected<std::size_t, SourceError> read_at(std::uint64_t offset,
                                                                std::span<std::uint8_t> out) override;

 private:
  std::span<const std::uint8_t> bytes_;
};

// A file opened for reading, closed when the owner goes away.
class FileSource final : public ByteSource {
 public:
  // A folder of that name fails like a missing file: it cannot be read as one.
  [[nodiscard]] static std::expected<FileSource, SourceError> open(std::string_view utf8_path);

  [[nodiscard]] std::uint64_t size() const override { return size_; }
  [[nodiscard]] std::expected<std::size_t, SourceError> read_at(std::uint64_t offset,
                                                                std::span<std::uint8_t> out) override;

 private:
  struct Close {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
  };
  using UniqueFile = std::unique_ptr<std::FILE, Close>;
  FileSource(UniqueFile file, std::uint64_t size) : file_(std::move(file)), size_(size) {}

  UniqueFile file_;
  std::uint64_t size_ = 0;
  std::uint64_t position_ = 0;  // where the next fread starts, so sequential reads never seek
};

}  // namespace korvex
