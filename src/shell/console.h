// Console lines. Standard output is buffered by line, standard error written at
// once. An absent stream swallows its text; any other write failure is fatal.
#pragma once

#include <source_location>
#include <string_view>

namespace korvex {

// A fatal report for a failed write names the caller's line.
void out_line(std::string_view text, std::source_location where = std::source_location::current());
void err_line(std::string_view text, std::source_location where = std::source_location::current());
void flush_stdout(std::source_location where = std::source_location::current());

// For the last words of the process: a failure here cannot be reported
// anywhere. Says whether the line reached a standard error stream.
bool err_line_ignoring_failure(std::string_view text);

}  // namespace korvex
