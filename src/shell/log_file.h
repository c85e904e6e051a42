// The log a support desk asks for: %LOCALAPPDATA%\Korvex\Logs\korvexapp.log.
// Every console line goes there too, with the UTC time and the process id;
// so do a start header and what only support needs (a browser process's
// failure details, the exit code). The log never costs the user anything: a
// log that cannot be opened or written is one line on standard error, and
// the program runs on as without one. Lines are appended with one write each
// to a file every instance shares, never flushed to the disk by us.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvex {

// Console text, as written: kept in memory until the log is opened, written
// after that. The console calls it for every write.
void log_console_text(std::string_view text);

// A line for the log only (no line feed).
void log_line(std::string_view line);

// Opens the log in the user's local application data, rotating it when it is
// over its size, writes the lines kept so far and the program's header. An
// address equal to `start_address` keeps its query and fragment in the log.
void open_log(std::string_view start_address);
// The same in `folder`, which is made when missing (the folder above it must exist).
void open_log_in(const std::wstring& folder, std::string_view start_address);

// The log's full path while it is being written.
[[nodiscard]] std::optional<std::wstring> log_file_path();
// The log's folder, where crash dumps go, once it has been opened.
[[nodiscard]] std::optional<std::wstring> log_folder();

// Opens the log where it has not been opened yet.
void open_log_if_waiting();

// The last line of a run; opens the log first if it is still waiting.
void log_exit_code(std::uint32_t code);

// Time spent in the log's own work so far, in milliseconds.
[[nodiscard]] double log_time_ms();

// For the crash handler, which must not wait for a lock another thread may
// hold forever: the log's folder, the log opened first if it was waiting
// and can be; and a line, written at once if the log is open.
[[nodiscard]] std::optional<std::wstring> log_folder_from_crash();
void log_line_from_crash(std::string_view line);

}  // namespace korvex
