/*
 * Splits and joins Windows path text without asking whether anything exists. prefix_length finds
 * the drive, share or device part; parent_folder adds the separator after it and cuts only to the
 * right of that point, so it never climbs above the root. What parent_folder returns is a view
 * into the caller's text and is valid only as long as that text.
 */
#include "browser/runtime_prep/folder_path.h"

namespace korvex {
namespace {

// Verbatim paths ("\\?\...") take no forward slash as a separator.
bool is_separator(char16_t c, bool verbatim) {
  return c == u'\\' || (!verbatim && c == u'/');
}

bool is_drive(std::u16string_view path, std::size_t at) {
  if (path.size() < at + 2 || path[at + 1] != u':') return false;
  const char16_t letter = path[at];
  return (letter >= u'A' && letter <= u'Z') || (letter >= u'a' && letter <= u'z');
}

// The end of the next component starting at `from`.
std::size_t component_end(std::u16string_view path, std::size_t from, bool verbatim) {
  while (from < path.size() && !is_separator(path[from], verbatim)) ++from;
  return from;
}

// The length of the prefix ("C:", "\\server\share", "\\?\C:", "\\?\UNC\server\share",
// "\\.\device") without the root separator after it.
std::size_t prefix_length(std::u16string_view path) {
  if (path.starts_with(u"\\\\?\\")) {
    if (path.substr(4).starts_with(u"UNC\\")) {
      // The server starts at 8, after "\\?\UNC\"; the inner call ends at it and the outer one at
      // the share. "\\?\UNC\s\t\a" gives 9, then 11.
      return component_end(path, component_end(path, 8, true) + 1, true);
    }
    return is_drive(path, 4) ? 6 : component_end(path, 4, true);
  }
  if (path.starts_with(u"\\\\.\\")) return component_end(path, 4, false);
  if (path.size() >= 2 && is_separator(path[0], false) && is_separator(path[1], false)) {
    return component_end(path, component_end(path, 2, false) + 1, false);
  }
  return is_drive(path, 0) ? 2 : 0;
}

}  // namespace

std::u16string join_path(std::u16string_view folder, std::u16string_view name) {
  std::u16string path(folder);
  if (!path.ends_with(u'\\')) path += u'\\';
  path += name;
  return path;
}

std::optional<std::u16string_view> parent_folder(std::u16string_view path) {
  const bool verbatim = path.starts_with(u"\\\\?\\");
  // Stepping over a separator that is not there can pass the end: "\\server" has 8 characters but
  // gives 9, hence the min.
  std::size_t root = std::min(prefix_length(path), path.size());
  if (root < path.size() && is_separator(path[root], verbatim)) ++root;

  auto trim_separators = [&](std::size_t end) {
    while (end > root && is_separator(path[end - 1], verbatim)) --end;
    return end;
  };
  std::size_t end = trim_separators(path.size());
  if (end == root) return std::nullopt;  // nothing but the root is left
  while (end > root && !is_separator(path[end - 1], verbatim)) --end;
  // For "C:\a\b\" the root is 3 and the end goes from 7 to 6, 5 and here 4, which leaves "C:\a".
  return path.substr(0, trim_separators(end));
}

std::u16string prepend_search_path(std::u16string_view folder, std::u16string_view previous) {
  std::u16string value(folder);
  value += u';';
  value += previous;
  return value;
}

}  // namespace korvex
