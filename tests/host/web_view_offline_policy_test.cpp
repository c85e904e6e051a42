// When the application's server cannot be reached: which failed navigations
// show the program's own page, the page itself, and when the address is
// tried again, with the times given.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "browser/control/navigation_address.h"
#include "browser/offline/offline_page_html.h"
#include "browser/offline/offline_policy.h"
#include "shell/text.h"

namespace korvex {
namespace {

using namespace std::chrono_literals;
using Trigger = RetrySchedule::Trigger;
using Clock = RetrySchedule::Clock;

TEST(OfflinePolicy, NetworkFailuresShowThePageAndOthersDoNot) {
  const struct {
    std::int32_t status;
    std::optional<Unreachable> reason;
    std::string name;
  } cases[] = {
      {0, std::nullopt, "Unknown"},
      {1, Unreachable::NotSecure, "CertificateCommonNameIsIncorrect"},
      {2, Unreachable::NotSecure, "CertificateExpired"},
      {3, Unreachable::NotSecure, "ClientCertificateContainsErrors"},
      {4, Unreachable::NotSecure, "CertificateRevoked"},
      {5, Unreachable::NotSecure, "CertificateIsInvalid"},
      {6, Unreachable::NoAnswer, "ServerUnreachable"},
      {7, Unreachable::NoAnswer, "Timeout"},
      // The server answered, with something the browser could not use: its own error.
      {8, std::nullopt, "ErrorHttpInvalidServerResponse"},
      {9, Unreachable::NoAnswer, "ConnectionAborted"},
      {10, Unreachable::NoAnswer, "ConnectionReset"},
      {11, Unreachable::NoConnection, "Disconnected"},
      {12, Unreachable::NoAnswer, "CannotConnect"},
      {13, Unreachable::NameNotFound, "HostNameNotResolved"},
      {14, std::nullopt, "OperationCanceled"},
      {15, std::nullopt, "RedirectFailed"},
      {16, std::nullopt, "UnexpectedError"},
      {17, std::nullopt, "ValidAuthenticationCredentialsRequired"},
      {18, std::nullopt, "ValidProxyAuthenticationRequired"},
      // Statuses of a newer runtime.
      {19, std::nullopt, "19"},
      {-1, std::nullopt, "-1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    EXPECT_EQ(unreachable_for(c.status), c.reason);
    EXPECT_EQ(web_error_status_name(c.status), c.name);
  }
}

TEST(OfflinePolicy, OnlyAnInsecureConnectionWaitsForTheUser) {
  EXPECT_TRUE(retried_by_itself(Unreachable::NoConnection));
  EXPECT_TRUE(retried_by_itself(Unreachable::NameNotFound));
  EXPECT_TRUE(retried_by_itself(Unreachable::NoAnswer));
  EXPECT_FALSE(retried_by_itself(Unreachable::NotSecure));
}

// The waits one failure after another gets, each retried when its timer says so.
std::vector<Clock::duration> waits_for_failures(RetrySchedule& schedule, Clock::time_point& now,
                                                int failures) {
  std::vector<Clock::duration> waits;
  for (int i = 0; i < failures; ++i) {
    const std::optional<Clock::duration> wait = schedule.failed(true, now);
    if (!wait) return waits;
    waits.push_back(*wait);
    now += *wait;
    if (!schedule.retry(Trigger::Timer, now)) return waits;
  }
  return waits;
}

TEST(RetrySchedule, WaitsTwoFourEightFifteenThenEveryThirtySeconds) {
  RetrySchedule schedule;
  Clock::time_point now = Clock::now();
  EXPECT_EQ(waits_for_failures(schedule, now, 8),
            (std::vector<Clock::duration>{2s, 4s, 8s, 15s, 30s, 30s, 30s, 30s}));
}

TEST(RetrySchedule, TheTimerRetriesOnlyOnceTheWaitIsOver) {
  RetrySchedule schedule;
  const Clock::time_point start = Clock::now();
  ASSERT_EQ(schedule.failed(true, start), Clock::duration(2s));
  EXPECT_EQ(schedule.remaining(start + 500ms), Clock::duration(1500ms));
  // A timer that comes early does not retry, and says how long is left.
  EXPECT_FALSE(schedule.retry(Trigger::Timer, start + 1999ms));
  EXPECT_EQ(schedule.remaining(start + 1999ms), Clock::duration(1ms));
  EXPECT_TRUE(schedule.retry(Trigger::Timer, start + 2s));
  // Once: the retry's own navigation decides what comes next.
  EXPECT_FALSE(schedule.retry(Trigger::Timer, start + 3s));
  EXPECT_EQ(schedule.remaining(start + 3s), std::nullopt);
}

TEST(RetrySchedule, ASuccessStartsTheBackoffOver) {
  RetrySchedule schedule;
  Clock::time_point now = Clock::now();
  EXPECT_EQ(waits_for_failures(schedule, now, 3), (std::vector<Clock::duration>{2s, 4s, 8s}));
  schedule.reached();
  EXPECT_EQ(waits_for_failures(schedule, now, 2), (std::vector<Clock::duration>{2s, 4s}));
}

TEST(RetrySchedule, ANetworkChangeOrAnActivationRetriesAtOnceWhileThePageWaits) {
  for (const Trigger trigger : {Trigger::NetworkChanged, Trigger::Activated}) {
    SCOPED_TRACE(static_cast<int>(trigger));
    RetrySchedule schedule;
    const Clock::time_point start = Clock::now();
    // No page yet: nothing to retry.
    EXPECT_FALSE(schedule.retry(trigger, start));
    ASSERT_EQ(schedule.failed(true, start), Clock::duration(2s));
    EXPECT_TRUE(schedule.retry(trigger, start + 100ms));
    // The retry is on its way: neither another trigger nor the old timer starts a second one.
    EXPECT_FALSE(schedule.retry(trigger, start + 200ms));
    EXPECT_FALSE(schedule.retry(Trigger::Timer, start + 2s));
    // It failed too: the next wait is the second, from the time it failed.
    EXPECT_EQ(schedule.failed(true, start + 300ms), Clock::duration(4s));
    EXPECT_EQ(schedule.remaining(start + 300ms), Clock::duration(4s));
  }
}

TEST(RetrySchedule, AFailureOnlyTheUserRetriesIsNeverRetriedByItself) {
  RetrySchedule schedule;
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(schedule.failed(false, start), std::nullopt);
  EXPECT_EQ(schedule.remaining(start), std::nullopt);
  for (const Trigger trigger : {Trigger::Timer, Trigger::NetworkChanged, Trigger::Activated}) {
    EXPECT_FALSE(schedule.retry(trigger, start + 1h)) << static_cast<int>(trigger);
  }
  // The user's "Try again now", failing for a network reason, waits as a second failure does.
  schedule.navigating();
  EXPECT_EQ(schedule.failed(true, start + 1h), Clock::duration(4s));
}

TEST(RetrySchedule, ThePagesOwnLinkEndsTheWait) {
  RetrySchedule schedule;
  const Clock::time_point start = Clock::now();
  ASSERT_TRUE(schedule.failed(true, start));
  schedule.navigating();
  EXPECT_EQ(schedule.remaining(start), std::nullopt);
  EXPECT_FALSE(schedule.retry(Trigger::Timer, start + 2s));
  EXPECT_FALSE(schedule.retry(Trigger::NetworkChanged, start + 2s));
}

TEST(NavigationAddress, TheStartHostIsTheStartAddressesSchemeHostAndPort) {
  const std::u16string_view start = u"https://korvex.example/app#modeling";
  const struct {
    std::u16string_view address;
    bool on_start_host;
  } cases[] = {
      {u"https://korvex.example/app#modeling", true},
      {u"https://korvex.example/app/project/7?view=tree", true},
      {u"https://KORVEX.example/", true},
      {u"HTTPS://korvex.example", true},
      {u"https://user:secret@korvex.example/app", true},
      {u"https://korvex.example:8443/app", false},
      {u"http://korvex.example/app", false},
      {u"https://login.korvex.example/app", false},
      {u"https://korvex.example.evil/app", false},
      {u"https://evil.example/?next=https://korvex.example/", false},
      {u"file:///C:/Users/me/korvex.example", false},
      {u"data:text/html;charset=utf-8;base64,PGh0bWw+", false},
      {u"korvex.example/app", false},
      {u"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(utf16_to_utf8_lossy(c.address));
    EXPECT_EQ(on_start_host(c.address, start), c.on_start_host);
  }
  EXPECT_TRUE(on_start_host(u"https://korvex.example:8443/x", u"https://korvex.example:8443/app#modeling"));
  EXPECT_EQ(host_of(u"https://korvex.example:8443/app#modeling"), u"korvex.example:8443");
  EXPECT_EQ(host_of(u"https://korvex.example?x"), u"korvex.example");
  EXPECT_EQ(host_of(u"about:blank"), u"");
}

TEST(NavigationAddress, FileAddressesAreKnownByTheirScheme) {
  EXPECT_TRUE(is_file_address(u"file:///C:/Users/me/plan.txt"));
  EXPECT_TRUE(is_file_address(u"FILE://server/share/plan.txt"));
  EXPECT_FALSE(is_file_address(u"https://korvex.example/file:///C:/x"));
  EXPECT_FALSE(is_file_address(u"filesystem:https://korvex.example/temporary/x"));
  EXPECT_FALSE(is_file_address(u"C:\\Users\\me\\plan.txt"));
  EXPECT_FALSE(is_file_address(u""));
}

constexpr std::int32_t host_name_not_resolved = 13;

std::string page_for(std::u16string_view address, Unreachable reason,
                     std::int32_t status = host_name_not_resolved) {
  return utf16_to_utf8_lossy(offline_page_html(address, reason, status));
}

bool contains(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

std::size_t count_of(std::string_view text, std::string_view part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// The text between `open` and the `close` after it; empty when either is missing.
std::string_view between(std::string_view text, std::string_view open, std::string_view close) {
  const std::size_t start = text.find(open);
  if (start == std::string_view::npos) return {};
  const std::size_t end = text.find(close, start + open.size());
  if (end == std::string_view::npos) return {};
  return text.substr(start + open.size(), end - start - open.size());
}

TEST(OfflinePage, SaysWhatHappenedWhatToTryAndWhatComesNext) {
  const struct {
    Unreachable reason;
    std::int32_t status;
    std::string status_name;
    std::string title;
    std::string heading;
    std::string happened;
    std::string first_suggestion;
  } cases[] = {
      {Unreachable::NoConnection, 11, "Disconnected", "Korvex can't reach korvex.example",
       "Can't reach korvex.example", "This computer is not connected to a network.",
       "Turn on Wi-Fi, or plug in the network cable."},
      {Unreachable::NameNotFound, 13, "HostNameNotResolved", "Korvex can't reach korvex.example",
       "Can't reach korvex.example", "The server's name could not be looked up.",
       "Check the network connection."},
      {Unreachable::NoAnswer, 7, "Timeout", "Korvex can't reach korvex.example", "Can't reach korvex.example",
       "The server did not answer, or cut the connection.", "Check the network connection."},
      // The server was reached: the page says what is wrong with it, not that it could not be reached.
      {Unreachable::NotSecure, 2, "CertificateExpired",
       "Korvex: the connection to korvex.example is not secure",
       "The connection to korvex.example is not secure",
       "The server's certificate cannot be trusted, so nothing was sent to it.",
       "Check this computer's date and time."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status_name);
    const std::string page = page_for(u"https://korvex.example/app#modeling", c.reason, c.status);
    EXPECT_EQ(between(page, "<title>", "</title>"), c.title);
    EXPECT_EQ(between(page, "<h1>", "</h1>"), c.heading);
    EXPECT_TRUE(contains(page, "<p>" + c.happened + "</p>"));
    const std::string_view suggestions = between(page, "<ul>", "</ul>");
    EXPECT_TRUE(contains(std::string(suggestions), "<li>" + c.first_suggestion + "</li>"));
    EXPECT_GE(count_of(suggestions, "<li>"), 2u);
    EXPECT_LE(count_of(suggestions, "<li>"), 3u);
    EXPECT_EQ(contains(page, "can't reach") || contains(page, "Can't reach"),
              c.reason != Unreachable::NotSecure);
    EXPECT_EQ(contains(page, "<p>Korvex will try again by itself.</p>"), retried_by_itself(c.reason));
    EXPECT_EQ(contains(page, "<p>Korvex will not try again by itself.</p>"), !retried_by_itself(c.reason));
    EXPECT_TRUE(contains(page, "<a href=\"https://korvex.example/app#modeling\">Try again now</a>"));
    EXPECT_TRUE(contains(page, "<p class=\"status\">Status: " + c.status_name + "</p>"));
    EXPECT_FALSE(contains(page, "{{"));
  }
}

TEST(OfflinePage, ShowsTheMarkTheIconScriptDrewAndTheNameOnceAtTheTop) {
  const std::string page = page_for(u"https://korvex.example/app#modeling", Unreachable::NoAnswer);
  const std::string_view header = between(page, "<header>", "</header>");
  EXPECT_EQ(count_of(header, "Korvex"), 1u);
  EXPECT_TRUE(contains(std::string(header), "<div class=\"product\">Korvex</div>"));
  // The mark is assets/mark.svg as make_icon.py wrote it, put in by the build.
  std::ifstream file(std::string(KORVEX_TEST_SOURCE_DIR) + "/assets/mark.svg", std::ios::binary);
  ASSERT_TRUE(file) << "assets/mark.svg";
  std::string mark((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  while (!mark.empty() && (mark.back() == '\n' || mark.back() == '\r')) mark.pop_back();
  ASSERT_TRUE(mark.starts_with("<svg "));
  EXPECT_TRUE(contains(std::string(header), "<div class=\"mark\" aria-hidden=\"true\">" + mark + "</div>"));
  EXPECT_EQ(count_of(page, "<svg"), 1u);
}

TEST(OfflinePage, HasNoScriptNoExternalResourceAndFollowsTheColourScheme) {
  const std::string page = page_for(u"https://korvex.example/app#modeling", Unreachable::NoAnswer);
  EXPECT_FALSE(contains(page, "<script"));
  EXPECT_FALSE(contains(page, " src="));
  EXPECT_FALSE(contains(page, "<link"));
  EXPECT_FALSE(contains(page, "@import"));
  EXPECT_FALSE(contains(page, "url(http"));
  // Nothing but the page's own style may load or run.
  EXPECT_TRUE(contains(page,
                       "<meta http-equiv=\"Content-Security-Policy\" "
                       "content=\"default-src 'none'; style-src 'unsafe-inline'\">"));
  EXPECT_EQ(count_of(page, "Content-Security-Policy"), 1u);
  EXPECT_TRUE(contains(page, "<meta name=\"color-scheme\" content=\"light dark\">"));
  EXPECT_TRUE(contains(page, "@media (prefers-color-scheme: dark)"));
  // The product's colours: the mark's tile.
  EXPECT_TRUE(contains(page, "#6A5BFF"));
  EXPECT_TRUE(contains(page, "#3B1BB0"));
}

TEST(OfflinePage, TheAddressAndHostAreEscapedAndNeverReadAsPlaceholders) {
  const std::string page = page_for(
      u"https://korvex.example:8443/app?q=\"><script>x('{{host}}')</script>&b=1", Unreachable::NoAnswer);
  EXPECT_FALSE(contains(page, "<script"));
  EXPECT_TRUE(
      contains(page,
               "<a href=\"https://korvex.example:8443/app?q=&quot;&gt;&lt;script&gt;x(&#39;{{host}}&#39;)"
               "&lt;/script&gt;&amp;b=1\">Try again now</a>"));
  EXPECT_TRUE(contains(page, "<title>Korvex can't reach korvex.example:8443</title>"));
  EXPECT_TRUE(contains(page, "<h1>Can't reach korvex.example:8443</h1>"));
  // A host that holds the names of the page's own placeholders is shown as it is, in each place.
  const std::string odd = page_for(u"https://{{heading}}<i>{{status}}/app", Unreachable::NotSecure);
  EXPECT_FALSE(contains(odd, "<i>"));
  EXPECT_TRUE(
      contains(odd, "<title>Korvex: the connection to {{heading}}&lt;i&gt;{{status}} is not secure</title>"));
  EXPECT_TRUE(contains(odd, "<h1>The connection to {{heading}}&lt;i&gt;{{status}} is not secure</h1>"));
  EXPECT_EQ(count_of(odd, "{{"), 6u);  // the title, the heading, the link
  EXPECT_EQ(html_escaped(u"a<b>&\"c'"), u"a&lt;b&gt;&amp;&quot;c&#39;");
}

}  // namespace
}  // namespace korvex
