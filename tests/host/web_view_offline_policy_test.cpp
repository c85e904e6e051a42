// When the application's server cannot be reached: which failed navigations
// show the program's own page, the page itself, and when the address is
// tried again, with the times given.
#include <gtest/gtest.h>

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

std::string page_for(std::u16string_view address, Unreachable reason) {
  return utf16_to_utf8_lossy(offline_page_html(address, reason));
}

bool contains(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

TEST(OfflinePage, SaysWhoCannotBeReachedWhyAndWhatComesNext) {
  const struct {
    Unreachable reason;
    std::string words;
    bool by_itself;
  } cases[] = {
      {Unreachable::NoConnection, "No connection.", true},
      {Unreachable::NameNotFound, "The name could not be found.", true},
      {Unreachable::NoAnswer, "The server did not answer.", true},
      {Unreachable::NotSecure, "The connection is not secure.", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words);
    const std::string page = page_for(u"https://korvex.example/app#modeling", c.reason);
    EXPECT_TRUE(contains(page, "<title>Korvex can't reach korvex.example</title>"));
    EXPECT_TRUE(contains(page, "<div class=\"product\">Korvex</div>"));
    EXPECT_TRUE(contains(page, "<h1>Korvex can't reach korvex.example</h1>"));
    EXPECT_TRUE(contains(page, "<p>" + c.words + "</p>"));
    EXPECT_EQ(contains(page, "<p>Korvex will try again by itself.</p>"), c.by_itself);
    EXPECT_TRUE(contains(page, "<a href=\"https://korvex.example/app#modeling\">Try again now</a>"));
    EXPECT_FALSE(contains(page, "{{"));
  }
}

TEST(OfflinePage, HasNoScriptNoExternalResourceAndFollowsTheColourScheme) {
  const std::string page = page_for(u"https://korvex.example/app#modeling", Unreachable::NoAnswer);
  EXPECT_FALSE(contains(page, "<script"));
  EXPECT_FALSE(contains(page, " src="));
  EXPECT_FALSE(contains(page, "<link"));
  EXPECT_FALSE(contains(page, "@import"));
  EXPECT_FALSE(contains(page, "url(http"));
  EXPECT_TRUE(contains(page, "default-src 'none'"));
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
  EXPECT_EQ(html_escaped(u"a<b>&\"c'"), u"a&lt;b&gt;&amp;&quot;c&#39;");
}

}  // namespace
}  // namespace korvex
