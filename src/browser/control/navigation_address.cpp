/*
 * Cuts scheme and host out of an address by plain text search and compares them. The results are
 * views into the caller's text, which must outlive them.
 */
#include "browser/control/navigation_address.h"

namespace korvex {
namespace {

constexpr std::u16string_view scheme_end = u"://";

// Only ASCII letters change; other characters must match exactly.
char16_t lower(char16_t c) {
  return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

bool same_ignoring_case(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::u16string_view scheme_of(std::u16string_view address) {
  const std::size_t colon = address.find(u':');
  return colon == std::u16string_view::npos ? std::u16string_view() : address.substr(0, colon);
}

}  // namespace

std::u16string_view host_of(std::u16string_view address) {
  const std::size_t start = address.find(scheme_end);
  if (start == std::u16string_view::npos) return {};
  std::u16string_view authority = address.substr(start + scheme_end.size());
  authority = authority.substr(0, authority.find_first_of(u"/?#"));
  // Credentials in the address are not part of the host.
  if (const std::size_t at = authority.rfind(u'@'); at != std::u16string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  return authority;
}

bool on_start_host(std::u16string_view address, std::u16string_view start_address) {
  const std::u16string_view host = host_of(address);
  // Two addresses without a host, both "about:blank" for instance, would otherwise count as equal.
  return !host.empty() && same_ignoring_case(scheme_of(address), scheme_of(start_address)) &&
         same_ignoring_case(host, host_of(start_address));
}

bool is_file_address(std::u16string_view address) {
  return same_ignoring_case(scheme_of(address), u"file");
}

}  // namespace korvex
