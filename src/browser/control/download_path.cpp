#include "browser/control/download_path.h"

#include <array>

namespace korvex {
namespace {

constexpr std::u16string_view extended_prefix = u"\\\\?\\";
// Without the prefix a path must fit the classic limit (with its NUL).
constexpr std::size_t classic_max_path = 260;

bool is_ascii_letter(char16_t c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

char16_t ascii_upper(char16_t c) {
  return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 0x20) : c;
}

bool equals_ignoring_case(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
  }
  return true;
}

bool is_device_digit(char16_t c) {
  return (c >= u'0' && c <= u'9') || c == u'\u00B9' || c == u'\u00B2' || c == u'\u00B3';
}

// Classic paths reach a device for these names, whatever the extension.
bool is_device_name(std::u16string_view component) {
  std::u16string_view stem = component.substr(0, component.find(u'.'));
  while (!stem.empty() && stem.back() == u' ') stem.remove_suffix(1);
  constexpr std::array<std::u16string_view, 6> names = {u"CON", u"PRN",    u"AUX",
                                                        u"NUL", u"CONIN$", u"CONOUT$"};
  for (const std::u16string_view name : names) {
    if (equals_ignoring_case(stem, name)) return true;
  }
  return stem.size() == 4 &&
         (equals_ignoring_case(stem.substr(0, 3), u"COM") ||
          equals_ignoring_case(stem.substr(0, 3), u"LPT")) &&
         is_device_digit(stem[3]);
}

bool has_reserved_character(std::u16string_view component) {
  for (const char16_t c : component) {
    if (c < 0x20 || std::u16string_view(u"<>:\"/|?*").find(c) != std::u16string_view::npos) return true;
  }
  return false;
}

// A name that classic path normalisation leaves alone: not empty, not "." or
// "..", no trailing dot or space (which it strips), no reserved character, no device.
bool is_plain_component(std::u16string_view component) {
  if (component.empty() || component.back() == u'.' || component.back() == u' ') return false;
  return !has_reserved_character(component) && !is_device_name(component);
}

// "C:\" and then plain names separated by single backslashes.
bool is_ordinary_drive_path(std::u16string_view path) {
  if (path.size() < 4 || path.size() >= classic_max_path) return false;
  if (!is_ascii_letter(path[0]) || path[1] != u':' || path[2] != u'\\') return false;
  std::u16string_view rest = path.substr(3);
  while (true) {
    const std::size_t separator = rest.find(u'\\');
    if (!is_plain_component(rest.substr(0, separator))) return false;
    if (separator == std::u16string_view::npos) return true;
    rest.remove_prefix(separator + 1);
  }
}

}  // namespace

std::u16string download_path_to_write(std::u16string_view proposed) {
  if (proposed.starts_with(extended_prefix)) {
    const std::u16string_view rest = proposed.substr(extended_prefix.size());
    if (is_ordinary_drive_path(rest)) return std::u16string(rest);
  }
  return std::u16string(proposed);
}

}  // namespace korvex
