/*
 * Builds the offline page by filling a template with wording chosen by the reason for the failure.
 * The reason selects a constant set of words, and one callback answers each placeholder the
 * template names. The address, and the host taken from it, come from outside and are HTML-escaped
 * before they go in. The fixed wording goes in unescaped, so it has to stay plain ASCII text
 * without markup. Nothing is kept between calls.
 */
#include "browser/offline/offline_page_html.h"

#include "browser/control/navigation_address.h"
#include "offline_page_template.h"
#include "shell/text.h"

namespace korvex {
namespace {

// Words with the host between them.
struct AroundHost {
  std::string_view before;
  std::string_view after;
};

// What the page says for one reason, in plain words.
struct PageWords {
  AroundHost title;
  AroundHost heading;
  std::string_view happened;
  // What the user can try, most likely first; empty ones are left out.
  std::string_view suggestions[3];
};

constexpr AroundHost cannot_reach_title = {"Korvex can't reach ", ""};
constexpr AroundHost cannot_reach_heading = {"Can't reach ", ""};

constexpr PageWords no_connection = {
    cannot_reach_title,
    cannot_reach_heading,
    "This computer is not connected to a network.",
    {"Turn on Wi-Fi, or plug in the network cable.", "Turn off airplane mode.",
     "Restart the router if nothing else connects."},
};
constexpr PageWords name_not_found = {
    cannot_reach_title,
    cannot_reach_heading,
    "The server's name could not be looked up.",
    {"Check the network connection.", "Check the proxy and VPN settings.",
     "If it goes on, ask your IT department."},
};
constexpr PageWords no_answer = {
    cannot_reach_title,
    cannot_reach_heading,
    "The server did not answer, or cut the connection.",
    {"Check the network connection.", "A firewall, proxy or VPN may be blocking it.",
     "The service may be down: wait a few minutes."},
};
// The server was reached: the page must not say it was not.
constexpr PageWords not_secure = {
    {"Korvex: the connection to ", " is not secure"},
    {"The connection to ", " is not secure"},
    "The server's certificate cannot be trusted, so nothing was sent to it.",
    {"Check this computer's date and time.",
     "On a hotel or airport network, sign in to it in your browser first.",
     "If it goes on, tell your IT department."},
};

const PageWords& words_for(Unreachable reason) {
  switch (reason) {
    case Unreachable::NoConnection: return no_connection;
    case Unreachable::NameNotFound: return name_not_found;
    case Unreachable::NoAnswer: return no_answer;
    case Unreachable::NotSecure: return not_secure;
  }
  // Reached only by a value that none of the cases names; the page then still has words to show.
  return no_answer;
}

// Each "{{name}}" of the template in one pass: what a value holds is never read as a placeholder.
template <typename Value>
std::u16string filled(std::u16string_view text, const Value& value_of) {
  std::u16string out;
  out.reserve(text.size());
  for (;;) {
    // For "<h1>{{heading}}</h1>", open is 4 and close is 13, so the name is the 7 characters from
    // 6, and 15 characters are dropped, leaving "</h1>". An opening without its closing braces
    // ends the loop, and the rest is copied as it stands, braces included.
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

// Widens char by char, which is right for ASCII only: the bytes of a UTF-8 sequence would each
// become a wrong character of their own.
std::u16string ascii(std::string_view text) {
  return std::u16string(text.begin(), text.end());
}

}  // namespace

// Reads the input once and never its own output, so the ampersand of an added "&lt;" is not
// escaped again: "a<b & c" gives "a&lt;b &amp; c". Text that is already escaped would be escaped
// twice, so call it once per value.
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

std::u16string offline_page_html(std::u16string_view address, Unreachable reason, std::int32_t status) {
  const PageWords& words = words_for(reason);
  const std::u16string host = html_escaped(host_of(address));
  const auto around_host = [&](AroundHost parts) { return ascii(parts.before) + host + ascii(parts.after); };
  const std::u16string page = utf8_to_utf16(offline_page_template);
  // The stated return type lets the branches return strings, literals and an empty value alike.
  return filled(page, [&](std::u16string_view name) -> std::u16string {
    if (name == u"title") return around_host(words.title);
    if (name == u"heading") return around_host(words.heading);
    if (name == u"happened") return ascii(words.happened);
    if (name == u"suggestions") {
      std::u16string items;
      for (const std::string_view suggestion : words.suggestions) {
        // A reason listed with fewer than three suggestions has empty views in the remaining
        // places; without this check they would show as blank bullets.
        if (!suggestion.empty()) items += u"<li>" + ascii(suggestion) + u"</li>\n";
      }
      return items;
    }
    if (name == u"by-itself") {
      return retried_by_itself(reason) ? u"Korvex will try again by itself."
                                       : u"Korvex will not try again by itself.";
    }
    if (name == u"address") return html_escaped(address);
    if (name == u"status") return ascii(web_error_status_name(status));
    // A name not known here becomes nothing, so a misspelt placeholder disappears from the page
    // without an error.
    return {};
  });
}

}  // namespace korvex
