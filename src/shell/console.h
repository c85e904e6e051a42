// Console lines. Standard output is buffered by line, standard error written at
// once. An absent stream swallows its text; any other write failure is fatal.
#pragma once

#include <string_view>

namespace korvex {

void out_line(std::string_view text);  // text and a line feed to standard output
void err_line(std::string_view text);  // text and a line feed to standard error
void flush_stdout();

// For the last words of the process: a failure here cannot be reported anywhere.
void err_line_ignoring_failure(std::string_view text);

}  // namespace korvex
