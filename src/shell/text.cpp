/*
 * Converts between UTF-16 and UTF-8, escapes text for display, and formats numbers in hex or with
 * six decimals. Code that decodes UTF-16 shares one walker, which hands each code point and a
 * paired flag to a visitor; UTF-8 goes through a decoder that advances its caller's index. The
 * decimal form scales the exact binary value to millionths in a vector of 32-bit limbs, rounds
 * there, then peels off decimal digits.
 */
#include "shell/text.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace korvex {
namespace {

constexpr char32_t replacement = 0xFFFD;

bool is_high(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Walks UTF-16 one code point at a time; an unpaired surrogate comes back as
// itself with `paired` false so each caller decides what it means.
template <typename Visit>
void for_each_code_point(std::u16string_view text, Visit visit) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t u = text[i];
    // A high surrogate in the last position has no partner to read, so it counts as unpaired.
    if (is_high(u) && i + 1 < text.size() && is_low(text[i + 1])) {
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
      const char32_t cp = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) +
                          (static_cast<char32_t>(text[i + 1]) - 0xDC00);
      ++i;
      visit(cp, true);
    } else {
      visit(static_cast<char32_t>(u), !(is_high(u) || is_low(u)));
    }
  }
}

// Expects a code point that is no surrogate; callers replace or escape those first. U+20AC takes
// the three-byte branch and becomes E2 82 AC.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

void append_debug_char(std::string& out, char32_t cp) {
  switch (cp) {
    case U'\0': out += "\\0"; return;
    case U'\t': out += "\\t"; return;
    case U'\r': out += "\\r"; return;
    case U'\n': out += "\\n"; return;
    case U'\\': out += "\\\\"; return;
    case U'"': out += "\\\""; return;
    default: break;
  }
  if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) {
    out += "\\u{";
    out += hex_digits(cp);
    out += '}';
    return;
  }
  append_utf8(out, cp);
}

// Decodes one UTF-8 sequence at `i`; invalid input yields U+FFFD and consumes one byte.
char32_t next_utf8(std::string_view s, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  // The lead byte's top bits give the length; 0 marks a byte that cannot start a sequence, such as
  // a stray continuation byte.
  int len = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
  // The length is checked before any later byte is read. Only one byte is skipped, so a text
  // ending in E2 82 yields two U+FFFD.
  if (len == 0 || i + static_cast<std::size_t>(len) > s.size()) {
    ++i;
    return replacement;
  }
  // The mask keeps the lead byte's payload: for length 3, 0x7F >> 3 leaves the low four bits.
  char32_t cp = len == 1 ? b0 : (b0 & (0x7F >> len));
  for (int k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return replacement;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  // Smallest code point for each length, indexed by length, to reject overlong forms: C0 80
  // decodes to 0, below 0x80.
  static constexpr char32_t min_for_len[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < min_for_len[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return replacement;
  }
  i += static_cast<std::size_t>(len);
  return cp;
}

}  // namespace

bool is_valid_utf16(std::u16string_view text) {
  bool valid = true;
  for_each_code_point(text, [&](char32_t, bool paired) { valid = valid && paired; });
  return valid;
}

std::optional<std::string> utf16_to_utf8(std::u16string_view text) {
  // Past this check no surrogate is unpaired, so the lossy conversion replaces nothing.
  if (!is_valid_utf16(text)) return std::nullopt;
  return utf16_to_utf8_lossy(text);
}

std::string utf16_to_utf8_lossy(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for_each_code_point(text, [&](char32_t cp, bool paired) { append_utf8(out, paired ? cp : replacement); });
  return out;
}

std::u16string utf8_to_utf16(std::string_view text) {
  std::u16string out;
  // Enough for the whole result: no sequence yields more UTF-16 units than it has bytes.
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const char32_t cp = next_utf8(text, i);
    if (cp >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      // Never half of a pair, because next_utf8 turns encoded surrogates into U+FFFD.
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

std::string debug_form(std::u16string_view text) {
  std::string out = "\"";
  for_each_code_point(text, [&](char32_t cp, bool paired) {
    if (paired) {
      append_debug_char(out, cp);
    } else {
      out += "\\u{";
      out += hex_digits(cp);
      out += '}';
    }
  });
  out += '"';
  return out;
}

// Invalid bytes are already U+FFFD after the conversion, so they show as that character and not as
// escapes.
std::string debug_form(std::string_view utf8) { return debug_form(utf8_to_utf16(utf8)); }

// The result points into the caller's text and is valid only as long as that is.
std::u16string_view trim_trailing_whitespace(std::u16string_view text) {
  while (!text.empty()) {
    const char16_t c = text.back();
    if (c != u'\t' && c != u'\n' && c != u'\v' && c != u'\f' && c != u'\r' && c != u' ') break;
    text.remove_suffix(1);
  }
  return text;
}

namespace {

// A non-negative integer as 32-bit limbs, least significant first: exact
// enough for any double times a million.
using Limbs = std::vector<std::uint32_t>;

void multiply(Limbs& n, std::uint32_t factor) {
  std::uint64_t carry = 0;
  for (std::uint32_t& limb : n) {
    // Cannot overflow: the largest 32-bit product plus a 32-bit carry still fits 64 bits.
    const std::uint64_t product = std::uint64_t{limb} * factor + carry;
    limb = static_cast<std::uint32_t>(product);
    carry = product >> 32;
  }
  if (carry != 0) n.push_back(static_cast<std::uint32_t>(carry));
}

// Divides in place and gives the remainder.
std::uint32_t divide(Limbs& n, std::uint32_t divisor) {
  std::uint64_t rest = 0;
  for (std::size_t i = n.size(); i-- > 0;) {
    // `rest` is below the divisor, so the quotient fits one limb. Zero limbs are trimmed
    // afterwards, which makes an empty vector mean zero.
    const std::uint64_t part = rest << 32 | n[i];
    n[i] = static_cast<std::uint32_t>(part / divisor);
    rest = part % divisor;
  }
  while (!n.empty() && n.back() == 0) n.pop_back();
  return static_cast<std::uint32_t>(rest);
}

// Positions past the last limb read as 0, so callers need not check the range.
bool bit(const Limbs& n, std::size_t at) {
  return at / 32 < n.size() && (n[at / 32] >> (at % 32) & 1) != 0;
}

bool any_bit_below(const Limbs& n, std::size_t end) {
  for (std::size_t at = 0; at < end; ++at) {
    if (bit(n, at)) return true;
  }
  return false;
}

// Shifts left for a positive `by` and right for a negative one, dropping the low bits without
// rounding; six_decimals rounds from the unshifted number.
Limbs shifted(const Limbs& n, int by) {
  Limbs out;
  const std::size_t bits = n.size() * 32;
  if (by >= 0) {
    out.assign(n.size() + static_cast<std::size_t>(by) / 32 + 1, 0);
    for (std::size_t at = 0; at < bits; ++at) {
      const std::size_t to = at + static_cast<std::size_t>(by);
      if (bit(n, at)) out[to / 32] |= std::uint32_t{1} << (to % 32);
    }
  } else {
    const auto drop = static_cast<std::size_t>(-by);
    out.assign(n.size(), 0);
    for (std::size_t at = drop; at < bits; ++at) {
      const std::size_t to = at - drop;
      if (bit(n, at)) out[to / 32] |= std::uint32_t{1} << (to % 32);
    }
  }
  while (!out.empty() && out.back() == 0) out.pop_back();
  return out;
}

// A limb that wraps to 0 carries into the next; an empty number becomes 1.
void increment(Limbs& n) {
  for (std::uint32_t& limb : n) {
    if (++limb != 0) return;
  }
  n.push_back(1);
}

}  // namespace

std::string hex_digits(std::uint64_t value, std::size_t min_digits, bool upper_case) {
  const char* digits = upper_case ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string text;
  do {
    text.insert(text.begin(), digits[value & 0xF]);
    value >>= 4;
  } while (value != 0);
  if (text.size() < min_digits) text.insert(0, min_digits - text.size(), '0');
  return text;
}

std::string six_decimals(double value) {
  if (std::isnan(value)) return "nan";  // without a sign, as MinGW's printf writes it
  // The sign bit, unlike a comparison with 0, keeps the minus of negative zero: "-0.000000".
  std::string text = std::signbit(value) ? "-" : "";
  if (std::isinf(value)) return text + "inf";
  // |value| = mantissa * 2^exponent exactly, with a 53-bit mantissa.
  int exponent = 0;
  const double fraction = std::frexp(std::fabs(value), &exponent);
  // frexp gives 0 or a fraction from 0.5 up to 1, so scaling by 2^53 yields a whole number and
  // loses nothing.
  const auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
  exponent -= 53;
  Limbs scaled{static_cast<std::uint32_t>(mantissa), static_cast<std::uint32_t>(mantissa >> 32)};
  multiply(scaled, 1000000);
  Limbs millionths = shifted(scaled, exponent);
  if (exponent < 0) {
    const auto dropped = static_cast<std::size_t>(-exponent);
    // The highest dropped bit says whether at least half was cut off. An exact half rounds up only
    // from an odd number: 0.0078125 is 7812.5 millionths and gives 0.007812, while 0.0234375 is
    // 23437.5 and gives 0.023438.
    const bool half = bit(scaled, dropped - 1);
    const bool odd = bit(millionths, 0);
    if (half && (odd || any_bit_below(scaled, dropped - 1))) increment(millionths);
  }
  // Takes the last six digits and leaves the whole part in `millionths`: 1500000 gives 500000 and
  // leaves 1.
  const std::uint32_t decimals = divide(millionths, 1000000);
  std::string whole;
  do {
    const std::uint32_t chunk = divide(millionths, 1000000000);
    std::string digits = std::to_string(chunk);
    // Chunks come lowest first, and each but the top one needs its zeros: 5000000012 gives
    // "000000012", then "5". A whole part of zero still runs the loop once and gives "0".
    if (!millionths.empty()) digits.insert(0, 9 - digits.size(), '0');
    whole.insert(0, digits);
  } while (!millionths.empty());
  const std::string decimal_digits = std::to_string(decimals);
  return text + whole + "." + std::string(6 - decimal_digits.size(), '0') + decimal_digits;
}

}  // namespace korvex
