#include "icon/byte_source.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "shell/text.h"

namespace korvex {
namespace {

SourceError errno_code() {
  return {errno != 0 ? errno : EIO};
}

#ifdef _WIN32
// Paths are UTF-8 inside the program; the C runtime takes UTF-16 for names
// outside the ANSI code page.
// (std::filesystem would do the conversion too, but drags the whole locale
// machinery into the executable and its start-up.)
std::FILE* open_for_reading(std::string_view utf8_path, SourceError& error) {
  const std::u16string utf16 = utf8_to_utf16(utf8_path);
  if (utf16_to_utf8(utf16) != utf8_path) {  // not UTF-8: it would name another file
    error = SourceError{EILSEQ};
    return nullptr;
  }
  static_assert(sizeof(wchar_t) == sizeof(char16_t));
  const std::wstring wide(utf16.begin(), utf16.end());
  errno = 0;
  std::FILE* file = _wfopen(wide.c_str(), L"rb");
  if (file == nullptr) error = errno_code();
  return file;
}

std::expected<std::uint64_t, SourceError> regular_file_size(std::FILE* file) {
  struct _stat64 status {};
  if (_fstat64(_fileno(file), &status) != 0) return std::unexpected(errno_code());
  if ((status.st_mode & _S_IFMT) == _S_IFDIR) return std::unexpected(SourceError{EISDIR});
  return static_cast<std::uint64_t>(std::max<__int64>(status.st_size, 0));
}

int seek_to(std::FILE* file, std::uint64_t offset) {
  return _fseeki64(file, static_cast<__int64>(offset), SEEK_SET);
}
#else
std::FILE* open_for_reading(std::string_view utf8_path, SourceError& error) {
  errno = 0;
  std::FILE* file = std::fopen(std::string(utf8_path).c_str(), "rb");
  if (file == nullptr) error = errno_code();
  return file;
}

// POSIX opens a directory for reading; only the first read would fail.
std::expected<std::uint64_t, SourceError> regular_file_size(std::FILE* file) {
  struct stat status {};
  if (fstat(fileno(file), &status) != 0) return std::unexpected(errno_code());
  if (S_ISDIR(status.st_mode)) return std::unexpected(SourceError{EISDIR});
  return static_cast<std::uint64_t>(std::max<off_t>(status.st_size, 0));
}

int seek_to(std::FILE* file, std::uint64_t offset) {
  return fseeko(file, static_cast<off_t>(offset), SEEK_SET);
}
#endif

}  // namespace

std::string SourceError::message() const {
  return std::strerror(code);
}

std::expected<std::size_t, SourceError> MemorySource::read_at(std::uint64_t offset,
                                                              std::span<std::uint8_t> out) {
  if (offset >= bytes_.size()) return 0;
  const auto start = static_cast<std::size_t>(offset);
  const std::size_t count = std::min(out.size(), bytes_.size() - start);
  std::memcpy(out.data(), bytes_.data() + start, count);
  return count;
}

std::expected<FileSource, SourceError> FileSource::open(std::string_view utf8_path) {
  // A name with a NUL in it would silently open a shorter name.
  if (utf8_path.find('\0') != std::string_view::npos) {
    return std::unexpected(SourceError{EINVAL});
  }
  SourceError error;
  UniqueFile file(open_for_reading(utf8_path, error));
  if (!file) return std::unexpected(error);
  auto size = regular_file_size(file.get());
  if (!size) return std::unexpected(size.error());
  // Our reader keeps the one buffer; a second one inside stdio would only copy.
  std::setvbuf(file.get(), nullptr, _IONBF, 0);
  return FileSource(std::move(file), *size);
}

std::expected<std::size_t, SourceError> FileSource::read_at(std::uint64_t offset,
                                                            std::span<std::uint8_t> out) {
  if (offset >= size_) return 0;
  const std::uint64_t available = size_ - offset;
  const std::size_t wanted = available < out.size() ? static_cast<std::size_t>(available) : out.size();
  if (offset != position_) {
    errno = 0;
    if (seek_to(file_.get(), offset) != 0) return std::unexpected(errno_code());
    position_ = offset;
  }
  errno = 0;
  const std::size_t got = std::fread(out.data(), 1, wanted, file_.get());
  position_ += got;
  if (got < wanted && std::ferror(file_.get()) != 0) return std::unexpected(errno_code());
  return got;
}

}  // namespace korvex
