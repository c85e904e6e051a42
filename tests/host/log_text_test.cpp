// The log's texts: its line prefix, what it hides of addresses, the names of
// crash dumps and which of them go, the crash line and a failed process's details.
#include "shell/log_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "browser/control/process_failure_details.h"

namespace korvex {
namespace {

// Passed as the start address, whose own fragment may be logged.
constexpr char start[] = "https://korvex.example/app#modeling";

TEST(LogText, ThePrefixIsTheUtcTimeToTheMillisecondAndTheProcessId) {
  // Fields are padded with zeros to a fixed width, milliseconds to three digits, but the process
  // id is not. The closing space belongs to the prefix, so the text can follow directly.
  EXPECT_EQ(log_prefix({2026, 12, 19, 6, 4, 33, 123}, 4242), "2026-12-19T06:04:33.123Z 4242 ");
  EXPECT_EQ(log_prefix({2027, 1, 2, 0, 0, 9, 7}, 8), "2027-01-02T00:00:09.007Z 8 ");
  EXPECT_EQ(log_prefix({2026, 10, 31, 23, 59, 59, 999}, 4294967295u), "2026-10-31T23:59:59.999Z 4294967295 ");
}

TEST(LogText, AddressesKeepNoQueryOrFragmentButTheStartAddressKeepsItsOwn) {
  // A query is cut to "?..." and a fragment to "#...", while scheme, host, port and path stay. The
  // colon after an address is not part of it and survives. In "#modeling?x" the question mark is
  // inside the fragment, so one mark replaces it all. Text without a scheme before "://" is no
  // address and is left as it is.
  const struct {
    const char* line;
    const char* logged;
  } cases[] = {
      {"Cannot reach https://korvex.example/app#modeling: Disconnected; trying again in 2 s",
       "Cannot reach https://korvex.example/app#modeling: Disconnected; trying again in 2 s"},
      {"Cannot reach https://korvex.example/app/sheet?token=s3cret#row: HostNameNotResolved; not trying "
       "again",
       "Cannot reach https://korvex.example/app/sheet?...#...: HostNameNotResolved; not trying again"},
      {"Cannot reach https://korvex.example/app?x=1: Timeout",
       "Cannot reach https://korvex.example/app?...: Timeout"},
      {"Cannot reach https://korvex.example/app#other: Timeout",
       "Cannot reach https://korvex.example/app#...: Timeout"},
      // The start address with more after it is another address.
      {"at https://korvex.example/app#modeling?x", "at https://korvex.example/app#..."},
      {"Cannot reach https://korvex.example:8443/a/b: Timeout",
       "Cannot reach https://korvex.example:8443/a/b: Timeout"},
      {"file:///C:/Users/me/report.pdf?page=2 and http://x.example/?q#f end",
       "file:///C:/Users/me/report.pdf?... and http://x.example/?...#... end"},
      {"no address here: a?b#c", "no address here: a?b#c"},
      {"://not?an#address", "://not?an#address"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(hide_private_address_parts(c.line, start), c.logged) << c.line;
}

TEST(LogText, EachConsoleLineBecomesOnePrefixedLogLine) {
  // A line feed ends a line and does not begin another, so no empty line follows "two".
  EXPECT_EQ(prefixed_lines("one\ntwo\n", "P "), (std::vector<std::string>{"P one", "P two"}));
  // A report of several lines, and a text whose last line has no line feed yet.
  EXPECT_EQ(prefixed_lines("thread 'main' panicked\nnote: x\nrest", "P "),
            (std::vector<std::string>{"P thread 'main' panicked", "P note: x", "P rest"}));
  // Empty lines still get a prefix, while an empty text gives no line at all.
  EXPECT_EQ(prefixed_lines("\n\n", "P "), (std::vector<std::string>{"P ", "P "}));
  EXPECT_EQ(prefixed_lines("", "P "), std::vector<std::string>());
}

TEST(LogText, DumpsAreNamedByTheirTimeAndTheOldestGoBeyondTheFive) {
  // The name leaves out the milliseconds, so the process id tells apart dumps of the same second.
  EXPECT_EQ(dump_file_name({2026, 12, 19, 6, 4, 33, 123}, 4242), "korvexapp-20261219-060433-4242.dmp");
  // The list is deliberately out of order and mixes in near misses: a date of seven digits, a
  // process id that is a letter, and another program's dump. That last one is older than all the
  // rest and would be the first to go if names were not checked.
  const std::vector<std::string> names = {
      "korvexapp-20261219-060433-4242.dmp", "korvexapp.log",
      "korvexapp-20250101-000000-1.dmp",    "korvexapp-20261219-060433-17.dmp",
      "korvexapp-2026121-060433-1.dmp",     "korvexapp-20261101-120000-9.dmp",
      "korvexapp-20261201-120000-9.dmp",    "korvexapp-20261201-120000-x.dmp",
      "other-20200101-000000-1.dmp",        "korvexapp-20261202-120000-9.dmp",
      "korvexapp-20261102-000000-3.dmp",
  };
  // Seven dumps, two of them too many; names that are no dumps of ours stay.
  EXPECT_EQ(dumps_to_remove(names, 5),
            (std::vector<std::string>{"korvexapp-20250101-000000-1.dmp", "korvexapp-20261101-120000-9.dmp"}));
  // With exactly as many dumps as may be kept, nothing is removed.
  EXPECT_EQ(dumps_to_remove(names, 7), std::vector<std::string>());
  EXPECT_EQ(dumps_to_remove({}, 5), std::vector<std::string>());
}

TEST(LogText, TheCrashLineNamesTheExceptionItsPlaceAndTheDump) {
  // The exception code has eight upper-case hex digits; the offset is lower case and not padded.
  EXPECT_EQ(crash_line(0xC0000005, "korvexapp.exe", 0x1a2b, "C:\\L\\korvexapp-20261219-060433-4242.dmp"),
            "Crashed: exception 0xC0000005 at korvexapp.exe+0x1a2b; dump "
            "C:\\L\\korvexapp-20261219-060433-4242.dmp");
  // An empty dump path reads "no dump". The offset here needs more than 32 bits.
  EXPECT_EQ(crash_line(0x80000003, "?", 0x7ff612340000, ""),
            "Crashed: exception 0x80000003 at ?+0x7ff612340000; no dump");
}

TEST(LogText, AFailedProcessIsDescribedByWhatTheRuntimeGave) {
  // A detail that is absent or an empty string is left out, but an exit code of 0 is a value and
  // is printed. The hex form shows the same 32 bits as the signed number: -1073741819 + 2^32 =
  // 0xC0000005. Quotes, backslashes and line feeds are escaped, which keeps the description on one
  // line.
  const struct {
    ProcessFailureDetails details;
    const char* line;
  } cases[] = {
      {{1, 3, -1073741819, "", "C:\\R\\msedge.dll"},
       "Process failed: RenderProcessExited, reason Crashed, exit code -1073741819 (0xC0000005), module "
       "\"C:\\\\R\\\\msedge.dll\""},
      {{4, 3, 1, "Audio Service", std::nullopt},
       "Process failed: UtilityProcessExited, reason Crashed, exit code 1 (0x00000001), process \"Audio "
       "Service\""},
      {{2, 1, std::nullopt, std::nullopt, ""},
       "Process failed: RenderProcessUnresponsive, reason Unresponsive"},
      // An older runtime gives the kind alone; a newer one values this program does not know.
      {{0, std::nullopt, std::nullopt, std::nullopt, std::nullopt}, "Process failed: BrowserProcessExited"},
      {{42, 9, 0, "say \"hi\"\n", std::nullopt},
       "Process failed: 42, reason 9, exit code 0 (0x00000000), process \"say \\\"hi\\\"\\n\""},
  };
  for (const auto& c : cases) EXPECT_EQ(process_failure_line(c.details), c.line);
  EXPECT_EQ(process_failed_reason_name(6), "ProfileDeleted");
  // A value without a name is given as its number, negative ones included.
  EXPECT_EQ(process_failed_reason_name(-1), "-1");
}

}  // namespace
}  // namespace korvex
