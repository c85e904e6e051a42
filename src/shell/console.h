// Console lines. Standard output is buffered by line, standard error written at
// once. Every line goes to the log too (log_file.h), before the console. An
// absent stream swallows its text; any other write failure is fatal
// until the program says otherwise.
#pragma once

#include <source_location>
#include <string_view>

namespace korvex {

// A fatal report for a failed write names the caller's line.
void out_line(std::string_view text, std::source_location where = std::source_location::current());
void err_line(std::string_view text, std::source_location where = std::source_location::current());
void flush_stdout(std::source_location where = std::source_location::current());

// From now on a line that cannot be written (the pipe's reader has gone, the
// device is full) is dropped, as for an absent stream: once the window is up,
// a line about a browser process is no reason to end the program.
void drop_console_lines_that_cannot_be_written();

// For the last words of the process: a failure here cannot be reported
// anywhere. Says whether the line reached a standard error stream.
bool err_line_ignoring_failure(std::string_view text);

}  // namespace korvex
