// Text conversions and display forms shared by every subsystem. Portable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvex {

// UTF-16 that holds an unpaired surrogate is not valid Unicode.
[[nodiscard]] bool is_valid_utf16(std::u16string_view text);

// Strict conversion: nothing when the text holds an unpaired surrogate.
[[nodiscard]] std::optional<std::string> utf16_to_utf8(std::u16string_view text);

// Lossy conversion for display: each unpaired surrogate becomes U+FFFD.
[[nodiscard]] std::string utf16_to_utf8_lossy(std::u16string_view text);

// Invalid UTF-8 sequences become U+FFFD.
[[nodiscard]] std::u16string utf8_to_utf16(std::string_view text);

// The debug form of a text: in double quotes, with quote, backslash and control
// characters escaped, and an unpaired surrogate written as \u{d800}.
[[nodiscard]] std::string debug_form(std::u16string_view text);
[[nodiscard]] std::string debug_form(std::string_view utf8);

// Removes tab, line feed, vertical tab, form feed, carriage return and space.
[[nodiscard]] std::u16string_view trim_trailing_whitespace(std::u16string_view text);

// Numbers as printf writes them, without printf: the C runtime's formatter
// (with its floating-point conversion) would be linked in for these alone.
// "%0*llx" / "%0*llX": at least `min_digits` digits, zeros in front.
[[nodiscard]] std::string hex_digits(std::uint64_t value, std::size_t min_digits = 1,
                                     bool upper_case = false);
// "%f": six decimals, the exact binary value rounded half to even; "inf",
// "-inf", and "nan" whatever its sign.
[[nodiscard]] std::string six_decimals(double value);

}  // namespace korvex
