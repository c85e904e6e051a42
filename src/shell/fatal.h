// The fatal error: a report on standard error, then exit code 101.
#pragma once

#include <source_location>
#include <string_view>

namespace korvex {

inline constexpr unsigned fatal_exit_code = 101;

[[noreturn]] void fatal(std::string_view message,
                        std::source_location where = std::source_location::current());

// The sentence that introduces an error value a caller could not do without.
inline constexpr std::string_view unexpected_error = "a call that must succeed returned an error: ";

}  // namespace korvex
