/*
 * Plain string work behind the log, with no state kept between calls. Console text is first cut
 * into prefixed lines; addresses are masked later, when the log writes a line, by finding each
 * "://" and widening it to the whole address. Dump names are built with zero-padded times, so the
 * clean-up can filter names by that same pattern and take the smallest as the oldest.
 */
#include "shell/log_text.h"

#include <algorithm>

#include "shell/text.h"

namespace korvex {
namespace {

std::string two_digits(int value) {
  // Keeps the last two digits: 7 gives "07", 123 gives "23".
  return std::string{static_cast<char>('0' + value / 10 % 10), static_cast<char>('0' + value % 10)};
}

std::string padded(int value, std::size_t digits) {
  std::string text = std::to_string(value);
  if (text.size() < digits) text.insert(0, digits - text.size(), '0');
  return text;
}

bool is_scheme_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
         c == '.';
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// An address in a line ends at white space; a separator right after it
// (the ':' of "Cannot reach ADDRESS: ...") is the line's, not the address's.
std::size_t address_end(std::string_view line, std::size_t from) {
  std::size_t end = from;
  while (end < line.size() && !is_space(line[end])) ++end;
  while (end > from && std::string_view(":,;)").find(line[end - 1]) != std::string_view::npos) --end;
  return end;
}

std::string hidden(std::string_view address) {
  const std::size_t cut = address.find_first_of("?#");
  if (cut == std::string_view::npos) return std::string(address);
  std::string shown(address.substr(0, cut));
  // "a/p?x=1#y" becomes "a/p?...#...", but "a/p#y?x" becomes "a/p#...", since a '?' after the '#'
  // belongs to the fragment.
  const std::size_t fragment = address.find('#', cut);
  if (address[cut] == '?') shown += "?...";
  if (fragment != std::string_view::npos) shown += "#...";
  return shown;
}

bool is_dump_name(std::string_view name) {
  constexpr std::string_view prefix = "korvexapp-";
  constexpr std::string_view suffix = ".dmp";
  if (!name.starts_with(prefix) || !name.ends_with(suffix)) return false;
  // The subtraction cannot wrap: the prefix holds no '.', so it cannot overlap the suffix, and the
  // name has at least 14 characters.
  const std::string_view middle = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  // yyyymmdd-hhmmss-pid
  if (middle.size() < 17 || middle[8] != '-' || middle[15] != '-') return false;
  // The least length, 8 + 1 + 6 + 1 + 1 = 17, leaves room for one digit of process id; everything
  // but the two dashes must be a digit.
  for (std::size_t i = 0; i < middle.size(); ++i) {
    if (i == 8 || i == 15) continue;
    if (middle[i] < '0' || middle[i] > '9') return false;
  }
  return true;
}

}  // namespace

std::string log_prefix(const UtcTime& t, std::uint32_t process_id) {
  return padded(t.year, 4) + "-" + two_digits(t.month) + "-" + two_digits(t.day) + "T" + two_digits(t.hour) +
         ":" + two_digits(t.minute) + ":" + two_digits(t.second) + "." + padded(t.millisecond, 3) + "Z " +
         std::to_string(process_id) + " ";
}

std::string hide_private_address_parts(std::string_view line, std::string_view start_address) {
  std::string result;
  // Text before `done` is already in the result. Each turn moves it past the mark found, so the
  // loop ends.
  std::size_t done = 0;
  for (std::size_t mark = line.find("://"); mark != std::string_view::npos; mark = line.find("://", done)) {
    std::size_t start = mark;
    while (start > done && is_scheme_char(line[start - 1])) --start;
    if (start == mark) {  // no scheme before it: not an address
      result.append(line.substr(done, mark + 3 - done));
      done = mark + 3;
      continue;
    }
    // Runs to white space, so a second address inside a query is hidden along with the first.
    const std::size_t end = address_end(line, mark + 3);
    const std::string_view address = line.substr(start, end - start);
    result.append(line.substr(done, start - done));
    // The match is exact: the start address with one more query parameter goes through hidden().
    // An empty start address matches nothing, as an address here holds at least "://".
    result += address == start_address ? std::string(address) : hidden(address);
    done = end;
  }
  result.append(line.substr(done));
  return result;
}

std::vector<std::string> prefixed_lines(std::string_view text, std::string_view prefix) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    // Without a line feed `end` is npos and substr takes the rest. "a\n\nb" gives three lines, the
    // middle one just the prefix.
    lines.push_back(std::string(prefix) + std::string(text.substr(0, end)));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  return lines;
}

std::string dump_file_name(const UtcTime& t, std::uint32_t process_id) {
  return "korvexapp-" + padded(t.year, 4) + two_digits(t.month) + two_digits(t.day) + "-" +
         two_digits(t.hour) + two_digits(t.minute) + two_digits(t.second) + "-" + std::to_string(process_id) +
         ".dmp";
}

std::vector<std::string> dumps_to_remove(std::vector<std::string> names, std::size_t keep) {
  std::erase_if(names, [](const std::string& name) { return !is_dump_name(name); });
  // A handful of names: the oldest is looked for again each time, no sort needed.
  std::vector<std::string> oldest;
  // With 7 dumps and a `keep` of 5, the two smallest names go; with 5 or fewer, none.
  while (names.size() > keep) {
    const auto first = std::min_element(names.begin(), names.end());
    oldest.push_back(std::move(*first));
    names.erase(first);
  }
  return oldest;
}

std::string crash_line(std::uint32_t code, std::string_view module, std::uint64_t offset,
                       std::string_view dump) {
  std::string line = "Crashed: exception 0x" + hex_digits(code, 8, true) + " at " + std::string(module) +
                     "+0x" + hex_digits(offset);
  return line + (dump.empty() ? std::string("; no dump") : "; dump " + std::string(dump));
}

}  // namespace korvex
