// Display and debug texts of the shell: what reaches the console, byte for byte.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "shell/fatal_report.h"
#include "shell/step_error.h"
#include "shell/system_error.h"
#include "shell/text.h"
#include "window/window_error.h"

namespace korvex {
namespace {

// Checks the text builders that the error and crash output is made of, comparing against literal
// bytes or, for numbers, against the host's printf. The lower layers come first: quoting and
// converting UTF-16, then hex and decimal digits. The error types follow, whose texts nest those
// results, as when a window error contains the debug form of a system error. The tests share no
// state, so a failure low down can be read before the ones it causes further on.
TEST(DebugForm, EscapesQuotesBackslashesControlsAndLoneSurrogates) {
  struct Case {
    std::u16string input;
    std::string expected;
  };
  // The text with a NUL in it needs its length of 5, since a plain literal would end at the NUL.
  // Two high surrogates in a row do not form a pair, so each is escaped by itself, while a proper
  // pair comes out as UTF-8.
  const Case cases[] = {
      {u"", R"("")"},
      {u"C:\\Temp\\a.dll", R"("C:\\Temp\\a.dll")"},
      {u"say \"hi\"", R"("say \"hi\"")"},
      {u"tab\there\r\n", R"("tab\there\r\n")"},
      {std::u16string(u"nul\0x", 5), R"("nul\0x")"},
      {u"\x1b[0m\x7f", R"("\u{1b}[0m\u{7f}")"},
      {u"it's", R"("it's")"},
      {u"caf\u00e9 \U0001F600", "\"caf\xC3\xA9 \xF0\x9F\x98\x80\""},
      {u"a\xD800z", R"("a\u{d800}z")"},
      {u"\xDFFF", R"("\u{dfff}")"},
      {u"\xDBFF\xD800", R"("\u{dbff}\u{d800}")"},
  };
  for (const auto& c : cases) EXPECT_EQ(debug_form(c.input), c.expected) << c.expected;
}

TEST(Utf16, StrictAndLossyConversions) {
  EXPECT_TRUE(is_valid_utf16(u"plain \U0001F600"));
  EXPECT_FALSE(is_valid_utf16(u"lone \xD83D"));
  // The strict conversion gives nothing at all for a lone surrogate; the lossy one on the next
  // line puts U+FFFD in its place, the bytes EF BF BD, and keeps the rest.
  EXPECT_EQ(utf16_to_utf8(u"lone \xD83D"), std::nullopt);
  EXPECT_EQ(utf16_to_utf8_lossy(u"C:\\T\xDC00mp"), "C:\\T\xEF\xBF\xBDmp");
  EXPECT_EQ(utf8_to_utf16("\xF0\x9F\x98\x80"), u"\U0001F600");
  // A lead byte with no byte after it becomes one U+FFFD. In the next case ED may not be followed
  // by A0, so no sequence forms and the three bytes are replaced one by one.
  EXPECT_EQ(utf8_to_utf16("bad\xC3"), u"bad\xFFFD");
  EXPECT_EQ(utf8_to_utf16("\xED\xA0\x80"), u"\xFFFD\xFFFD\xFFFD");  // encoded surrogate
}

// The host's printf is the reference: its conversions are exact.
std::string printf_text(const char* format, auto... values) {
  // The longest text comes from values near -DBL_MAX: a sign, 309 digits, the point and six
  // decimals make 317 characters. A shorter buffer would cut the reference text without any error
  // here.
  char text[400];
  std::snprintf(text, sizeof text, format, values...);
  return text;
}

TEST(Numbers, HexDigitsAsPrintfWritesThem) {
  const std::uint64_t values[] = {0, 1, 0xF, 0x10, 0x80070002, 0xFFFFFFFF, 0x1234'5678'9ABC'DEF0, UINT64_MAX};
  for (const std::uint64_t value : values) {
    // The digit count is a minimum width, not a limit: 0x80070002 asked for with 1 digit still
    // gives its 8 digits, and with 16 it gets 8 leading zeros.
    for (const int digits : {1, 8, 16}) {
      // The ll length in the format needs exactly this type, and std::uint64_t may be unsigned
      // long on the host.
      const auto v = static_cast<unsigned long long>(value);
      EXPECT_EQ(hex_digits(value, static_cast<std::size_t>(digits)), printf_text("%0*llx", digits, v)) << v;
      EXPECT_EQ(hex_digits(value, static_cast<std::size_t>(digits), true), printf_text("%0*llX", digits, v))
          << v;
    }
  }
}

TEST(Numbers, SixDecimalsAsPrintfWritesThem) {
  // 0.0078125 and 0.0234375 are exact in binary and lie halfway between two results: rounding ties
  // to even gives 0.007812 for the first and 0.023438 for the second. Rounding halves up would get
  // only the second right.
  std::vector<double> values = {
      0.0,    -0.0,           1.0,      0.5,       0.0078125, 0.0234375, 0.0000005, 1.0000005,
      2.5e-7, 999999.9999995, 1e15,     1e300,     -1e300,    DBL_MAX,   DBL_MIN,   DBL_TRUE_MIN,
      -3.25,  12345.678,      INFINITY, -INFINITY, NAN};
  for (int dpi = 0; dpi <= 960; ++dpi) values.push_back(dpi / 96.0);    // every scale factor
  for (int k = 1; k <= 60; ++k) values.push_back(std::ldexp(3.0, -k));  // halves at the sixth decimal
  // The fixed start makes the same 20000 values on each run, so a failure can be repeated. The
  // multiplication relies on unsigned arithmetic wrapping at 64 bits.
  std::uint64_t state = 0x9E3779B97F4A7C15u;
  for (int i = 0; i < 20000; ++i) {  // any bit pattern: tiny, huge, subnormal
    state = state * 6364136223846793005u + 1442695040888963407u;
    double value = 0;
    // Copying the bytes reads the bits as a double without breaking the aliasing rules, which a
    // pointer cast would do. NaN patterns can come up too, hence the test for them below.
    std::memcpy(&value, &state, sizeof value);
    values.push_back(value);
  }
  for (const double value : values) {
    // The C libraries disagree on the sign of a NaN; the program's own is MinGW's, which shows none.
    const std::string expected = std::isnan(value) ? "nan" : printf_text("%f", value);
    // The %a form shows the exact value, which a rounded decimal in the failure message could
    // hide.
    EXPECT_EQ(six_decimals(value), expected) << printf_text("%a", value);
  }
  EXPECT_EQ(six_decimals(-NAN), "nan");
}

TEST(StepErrorDisplay, EveryKind) {
  // The variable's value appears in debug form, quotes and escapes included, so a lone surrogate
  // stays visible. A plain message is passed on unchanged, down to its trailing space.
  EXPECT_EQ(StepError::environment_not_found().display(), "environment variable not found");
  EXPECT_EQ(StepError::environment_not_unicode(u"C:\\x\xD800").display(),
            R"(environment variable was not valid unicode: "C:\\x\u{d800}")");
  EXPECT_EQ(StepError::system({5, "Access is denied."}).display(), "Access is denied. (os error 5)");
  EXPECT_EQ(StepError::tree_not_creatable().display(), "failed to create whole tree");
  EXPECT_EQ(StepError::message("Source DLL not found: ").display(), "Source DLL not found: ");
}

TEST(SystemErrorText, TrimsAndFallsBack) {
  EXPECT_EQ(system_message_from_lookup(2, u"The system cannot find the file specified.\r\n", 0),
            "The system cannot find the file specified.");
  EXPECT_EQ(system_message_from_lookup(12345, u"", 317),
            "OS Error 12345 (FormatMessageW() returned error 317)");
  // Here a lone surrogate rejects the whole system message instead of being replaced, and the
  // fallback names the original code 7. The last argument, the lookup's own error, matters when
  // the text is empty.
  EXPECT_EQ(system_message_from_lookup(7, u"bro\xD800ken", 0),
            "OS Error 7 (FormatMessageW() returned invalid UTF-16)");
  EXPECT_EQ((SystemError{5, "Access is denied."}).debug(),
            R"(Os { code: 5, kind: PermissionDenied, message: "Access is denied." })");
  EXPECT_EQ((SystemError{999999, "x"}).debug(), R"(Os { code: 999999, kind: Uncategorized, message: "x" })");
}

TEST(SystemErrorKind, NamesWhatTheCodeMeans) {
  // NotFound is also what makes folder creation try the parent first.
  const std::pair<std::uint32_t, std::string_view> cases[] = {
      {2, "NotFound"},         {3, "NotFound"},        {53, "NotFound"},         {67, "NotFound"},
      {5, "PermissionDenied"}, {183, "AlreadyExists"}, {123, "InvalidFilename"}, {161, "InvalidFilename"},
      {87, "InvalidInput"},    {1, "Uncategorized"},
  };
  for (const auto& [code, kind] : cases) EXPECT_EQ(system_error_kind(code), kind) << code;
}

TEST(WindowErrorDebug, TypeFieldsAndCause) {
  const WindowError error{412, "src/window/main_window.cpp", {1400, "Invalid window handle."}};
  EXPECT_EQ(error.debug(),
            "WindowError { line: 412, file: \"src/window/main_window.cpp\", error: IoError(Os { code: 1400, "
            "kind: Uncategorized, message: \"Invalid window handle.\" }) }");
}

TEST(FatalReport, Layout) {
  EXPECT_EQ(fatal_report({"main", "src/main.cpp", 42, 7}, "boom"),
            "\nthread 'main' failed at src/main.cpp:42:7:\nboom\n");
  EXPECT_EQ(backtrace_hint(),
            "note: run with `KORVEX_BACKTRACE=1` environment variable to display a backtrace\n");
  // An unset variable arrives as a null pointer and means no, as does "0".
  EXPECT_FALSE(wants_backtrace(nullptr));
  EXPECT_FALSE(wants_backtrace("0"));
  EXPECT_TRUE(wants_backtrace("1"));
  EXPECT_TRUE(wants_backtrace("full"));
}

}  // namespace
}  // namespace korvex
