#include "shell/console.h"

#include <windows.h>

#include <string>

#include "shell/fatal.h"
#include "shell/log_file.h"
#include "shell/system_error.h"
#include "shell/wide.h"

namespace korvex {
namespace {

enum class Stream { Out, Err };

// A null handle (started from the desktop) or one closed under us means the
// stream is absent: its text is discarded.
bool is_absent(HANDLE handle) {
  return handle == nullptr || handle == INVALID_HANDLE_VALUE;
}

DWORD write_console(HANDLE handle, std::string_view utf8) {
  const std::u16string text = utf8_to_utf16(utf8);
  std::size_t done = 0;
  while (done < text.size()) {
    std::size_t units = std::min<std::size_t>(text.size() - done, 8192);
    // Never split a surrogate pair between two writes.
    if (units > 1 && text[done + units - 1] >= 0xD800 && text[done + units - 1] <= 0xDBFF) --units;
    const auto chunk = static_cast<DWORD>(units);
    DWORD written = 0;
    if (!WriteConsoleW(handle, text.data() + done, chunk, &written, nullptr)) return GetLastError();
    if (written == 0) return ERROR_WRITE_FAULT;
    done += written;
  }
  return ERROR_SUCCESS;
}

DWORD write_bytes(HANDLE handle, std::string_view bytes) {
  while (!bytes.empty()) {
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 20));
    DWORD written = 0;
    if (!WriteFile(handle, bytes.data(), chunk, &written, nullptr)) return GetLastError();
    if (written == 0) return ERROR_WRITE_FAULT;
    bytes.remove_prefix(written);
  }
  return ERROR_SUCCESS;
}

// The system error code of a failed write, ERROR_INVALID_HANDLE for an absent
// stream, 0 once the text is written.
DWORD try_write(Stream stream, std::string_view utf8) {
  const HANDLE handle = GetStdHandle(stream == Stream::Out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  if (is_absent(handle)) return ERROR_INVALID_HANDLE;
  if (utf8.empty()) return ERROR_SUCCESS;
  DWORD mode = 0;
  const bool console = GetConsoleMode(handle, &mode) != 0;
  return console && GetConsoleOutputCP() != CP_UTF8 ? write_console(handle, utf8) : write_bytes(handle, utf8);
}

// Returns the system error code of a failed write, 0 on success; an absent
// stream takes everything.
DWORD write_stream(Stream stream, std::string_view utf8) {
  const DWORD result = try_write(stream, utf8);
  return result == ERROR_INVALID_HANDLE ? ERROR_SUCCESS : result;
}

// Set once the program runs with its window up.
bool drop_unwritable_lines = false;

void write_or_die(Stream stream, std::string_view utf8, std::source_location where) {
  const DWORD code = write_stream(stream, utf8);
  if (code != ERROR_SUCCESS && !drop_unwritable_lines) {
    fatal(std::string("failed printing to ") + (stream == Stream::Out ? "stdout" : "stderr") + ": " +
              system_error(code).display(),
          where);
  }
}

std::string& stdout_buffer() {
  static std::string buffer;
  return buffer;
}

}  // namespace

void out_line(std::string_view text, std::source_location where) {
  std::string& buffer = stdout_buffer();
  buffer.append(text);
  buffer += '\n';
  // Line buffered: everything up to the last line feed goes out now.
  const std::size_t end = buffer.rfind('\n') + 1;
  const std::string ready = buffer.substr(0, end);
  buffer.erase(0, end);
  log_console_text(ready);
  write_or_die(Stream::Out, ready, where);
}

void err_line(std::string_view text, std::source_location where) {
  std::string line(text);
  line += '\n';
  log_console_text(line);
  write_or_die(Stream::Err, line, where);
}

void flush_stdout(std::source_location where) {
  std::string pending;
  pending.swap(stdout_buffer());
  log_console_text(pending);
  write_or_die(Stream::Out, pending, where);
}

void drop_console_lines_that_cannot_be_written() {
  drop_unwritable_lines = true;
}

bool err_line_ignoring_failure(std::string_view text) {
  std::string line(text);
  line += '\n';
  log_console_text(line);
  return try_write(Stream::Err, line) == ERROR_SUCCESS;
}

}  // namespace korvex
