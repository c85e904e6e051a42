#include "browser/offline/offline_page_html.h"

#include "browser/control/navigation_address.h"
#include "offline_page_template.h"
#include "shell/text.h"

namespace korvex {
namespace {

constexpr std::u16string_view by_itself_line = u"<p>Korvex will try again by itself.</p>\n";

// Each "{{name}}" of the template in one pass: what a value holds is never read as a placeholder.
template <typename Value>
std::u16string filled(std::u16string_view text, const Value& value_of) {
  std::u16string out;
  out.reserve(text.size());
  for (;;) {
    const std::size_t open = text.find(u"{{");
    const std::size_t close = open == std::u16string_view::npos ? open : text.find(u"}}", open);
    if (close == std::u16string_view::npos) break;
    out += text.substr(0, open);
    out += value_of(text.substr(open + 2, close - open - 2));
    text.remove_prefix(close + 2);
  }
  out += text;
  return out;
}

std::u16string ascii(std::string_view text) {
  return std::u16string(text.begin(), text.end());
}

}  // namespace

std::u16string html_escaped(std::u16string_view text) {
  std::u16string escaped;
  escaped.reserve(text.size());
  for (const char16_t c : text) {
    switch (c) {
      case u'&': escaped += u"&amp;"; break;
      case u'<': escaped += u"&lt;"; break;
      case u'>': escaped += u"&gt;"; break;
      case u'"': escaped += u"&quot;"; break;
      case u'\'': escaped += u"&#39;"; break;
      default: escaped += c; break;
    }
  }
  return escaped;
}

std::u16string offline_page_html(std::u16string_view address, Unreachable reason) {
  const std::u16string page = utf8_to_utf16(offline_page_template);
  return filled(page, [&](std::u16string_view name) -> std::u16string {
    if (name == u"address") return html_escaped(address);
    if (name == u"host") return html_escaped(host_of(address));
    if (name == u"reason") return ascii(unreachable_text(reason));
    if (name == u"by-itself") return retried_by_itself(reason) ? std::u16string(by_itself_line) : u"";
    return {};
  });
}

}  // namespace korvex
