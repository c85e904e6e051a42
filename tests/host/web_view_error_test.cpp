// WebViewError's debug description and the code and text rules behind it.
#include "browser/web_view/web_view_error.h"

#include <gtest/gtest.h>

#include <string_view>

#include "browser/web_view/hresult.h"

namespace korvex {
namespace {

TEST(WebViewErrorDebug, SystemFailuresShowTheCodeInHexAndTheMessageInDebugForm) {
  const struct {
    std::uint32_t code;
    std::string message;
    std::string expected;
  } cases[] = {
      {0x80070002, "The system cannot find the file specified.",
       "WebView2Error(WindowsError(Error { code: HRESULT(0x80070002), message: \"The system cannot find the "
       "file "
       "specified.\" }))"},
      {0x00000000, "", "WebView2Error(WindowsError(Error { code: HRESULT(0x00000000), message: \"\" }))"},
      {0x8000ffff, "a \"quoted\" C:\\path\tand\nlines",
       "WebView2Error(WindowsError(Error { code: HRESULT(0x8000FFFF), message: \"a \\\"quoted\\\" "
       "C:\\\\path\\tand"
       "\\nlines\" }))"},
      {0x0000abcd, "bell\x07 \xC3\xA9",
       "WebView2Error(WindowsError(Error { code: HRESULT(0x0000ABCD), message: "
       "\"bell\\u{7} \xC3\xA9\" }))"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(WebViewError::system_failure(static_cast<std::int32_t>(c.code), c.message).debug(), c.expected);
  }
}

TEST(WebViewErrorDebug, ACancelledWaitHasNoCodeOrMessage) {
  EXPECT_EQ(WebViewError::wait_cancelled().debug(), "WebView2Error(TaskCanceled)");
  EXPECT_EQ(WebViewError::wait_cancelled().kind(), WebViewError::Kind::WaitCancelled);
}

TEST(WebViewFailureNotice, SaysWhatFailedAndTheRemedyWhereTheCodeNamesOne) {
  constexpr std::string_view runtime =
      "Install the Microsoft Edge WebView2 Runtime, then start Korvex again.";
  constexpr std::string_view loader = "Reinstall Korvex: its WebView2Loader.dll is missing or damaged.";
  const struct {
    std::uint32_t code;
    std::string_view remedy;
  } cases[] = {
      {0x80070002, runtime}, {0x8007007E, loader}, {0x8007007F, loader},
      {0x800700C1, loader},  {0x80004005, {}},     {0x00000002, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    const WebViewError error = WebViewError::system_failure(static_cast<std::int32_t>(c.code), "text");
    std::string expected = "The browser component could not be started.\n\n" + error.debug();
    if (!c.remedy.empty()) expected += "\n\n" + std::string(c.remedy);
    EXPECT_EQ(failure_notice(error), expected);
  }
  EXPECT_EQ(failure_notice(WebViewError::wait_cancelled()),
            "The browser component could not be started.\n\nWebView2Error(TaskCanceled)");
}

TEST(WebViewFailureNotice, AControlLostAfterItRanStoppedAndCouldNotBeRestarted) {
  const struct {
    WebViewError error;
    std::string expected;
  } cases[] = {
      {WebViewError::browser_process_failed(0),
       "The browser component stopped and could not be restarted.\n\n"
       "WebView2Error(BrowserProcessFailed(BrowserProcessExited))"},
      // Making it again met a missing runtime: the remedy still applies.
      {WebViewError::system_failure(static_cast<std::int32_t>(0x80070002), "text"),
       "The browser component stopped and could not be restarted.\n\n"
       "WebView2Error(WindowsError(Error { code: HRESULT(0x80070002), message: \"text\" }))\n\n"
       "Install the Microsoft Edge WebView2 Runtime, then start Korvex again."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failure_notice(c.error, FailureStage::Running), c.expected);
    EXPECT_TRUE(failure_notice(c.error, FailureStage::Starting)
                    .starts_with("The browser component could not be started.\n\n"));
  }
}

TEST(WebViewErrorDebug, ABrowserThatKeepsFailingShowsTheKindOfItsLastFailure) {
  const std::pair<std::int32_t, std::string> cases[] = {
      {0, "WebView2Error(BrowserProcessFailed(BrowserProcessExited))"},
      {1, "WebView2Error(BrowserProcessFailed(RenderProcessExited))"},
      {2, "WebView2Error(BrowserProcessFailed(RenderProcessUnresponsive))"},
      {42, "WebView2Error(BrowserProcessFailed(42))"},
  };
  for (const auto& [kind, expected] : cases) {
    const WebViewError error = WebViewError::browser_process_failed(kind);
    EXPECT_EQ(error.debug(), expected);
    EXPECT_EQ(error.kind(), WebViewError::Kind::BrowserProcessFailed);
  }
}

TEST(WebViewErrorCode, PositiveLastErrorsBecomeWin32Hresults) {
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {
      {0, 0x00000000},          {2, 0x80070002},          {1400, 0x80070578},       {0x12345, 0x80072345},
      {0x7FFFFFFF, 0x8007FFFF}, {0x80004005, 0x80004005}, {0xC0000022, 0xC0000022},
  };
  for (const auto& [error, code] : cases) {
    EXPECT_EQ(hresult_from_last_error(error), code) << error;
  }
}

TEST(WebViewErrorText, NtStatusCodesAreLookedUpInNtdllWithoutTheFacilityBit) {
  EXPECT_EQ(message_table_for(0xD0000022), (MessageTable{true, 0xC0000022}));
  EXPECT_EQ(message_table_for(0x10000005), (MessageTable{true, 0x00000005}));
  EXPECT_EQ(message_table_for(0x80070002), (MessageTable{false, 0x80070002}));
  EXPECT_EQ(message_table_for(0xC0000022), (MessageTable{false, 0xC0000022}));
}

TEST(WebViewErrorText, TrailingWhiteSpaceGoesAndTheTextBecomesUtf8) {
  EXPECT_EQ(error_message_text(u"Access is denied.\r\n"), "Access is denied.");
  EXPECT_EQ(error_message_text(u"  lead stays\t\v\f \n"), "  lead stays");
  EXPECT_EQ(error_message_text(u"\r\n"), "");
  EXPECT_EQ(error_message_text(u"Zugriff verweigert \u00e4"), "Zugriff verweigert \xC3\xA4");
  EXPECT_EQ(error_message_text(std::u16string(u"odd \xD800")), "odd \xEF\xBF\xBD");
}

}  // namespace
}  // namespace korvex
