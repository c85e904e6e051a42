// WebViewError's debug description and the code and text rules behind it.
#include "browser/control/web_view_error.h"

#include <gtest/gtest.h>

#include <string_view>

#include "browser/control/hresult.h"

namespace korvex {
namespace {

// Checks how a failed web view is described: in debug form for the console and as a notice with
// advice and details for the user. An error is built from a code and message, from a cancelled
// wait or from a kind of browser failure, and the same error then goes through the different text
// builders. The notice adds the stage and, optionally, a runtime folder to choose its advice, and
// ends with the readable details. The last tests cover the steps before that: turning a system
// error into an HRESULT, choosing the message table and trimming the message.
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
    // The factory takes a signed code, so 0x80070002 goes in as -2147024894; the debug form must
    // show the unsigned bits again.
    EXPECT_EQ(WebViewError::system_failure(static_cast<std::int32_t>(c.code), c.message).debug(), c.expected);
  }
}

TEST(WebViewErrorDebug, ACancelledWaitHasNoCodeOrMessage) {
  EXPECT_EQ(WebViewError::wait_cancelled().debug(), "WebView2Error(TaskCanceled)");
  EXPECT_EQ(WebViewError::wait_cancelled().kind(), WebViewError::Kind::WaitCancelled);
}

// Takes the code unsigned so that the tables can use hex literals. The fixed message "text" shows
// up again in the details.
WebViewError system_failure(std::uint32_t code) {
  return WebViewError::system_failure(static_cast<std::int32_t>(code), "text");
}

// These texts are written out here in full, not taken from the program, so any change of wording
// there must be made here as well. This one ends in a question and belongs to the one notice that
// offers a download.
constexpr std::string_view no_runtime =
    "Korvex needs the Microsoft Edge WebView2 Runtime, which is not installed. Korvex will close.\n\n"
    "Install the runtime from Microsoft, then start Korvex again. Open the download page in your browser "
    "now?";
constexpr std::string_view no_loader =
    "A file that Korvex needs, WebView2Loader.dll, is missing or damaged. Korvex will close.\n\n"
    "Reinstall Korvex, then start it again.";
constexpr std::string_view repair =
    "Start Korvex again. If this keeps happening, repair the Microsoft Edge WebView2 Runtime: in Settings, "
    "open Apps, choose Microsoft Edge WebView2 Runtime, then Modify and Repair.";

TEST(WebViewFailureNotice, SaysWhatHappenedThatKorvexClosesWhatToDoThenTheDetails) {
  const std::string not_started =
      "Korvex could not start its browser. Korvex will close.\n\n" + std::string(repair);
  const std::string stopped =
      "The browser inside Korvex stopped and could not be started again. Korvex will close.\n\n" +
      std::string(repair);
  // The code is looked at first: 0x80070002 means a missing runtime and 0x8007007E, 0x8007007F and
  // 0x800700C1 a bad loader, each with its own advice. For the other errors the stage picks the
  // opening sentence, and the repair advice is the same.
  const struct {
    WebViewError error;
    FailureStage stage;
    std::string_view advice;  // what comes before the details
    bool offers_download;
  } cases[] = {
      {system_failure(0x80070002), FailureStage::Starting, no_runtime, true},
      {system_failure(0x8007007E), FailureStage::Starting, no_loader, false},
      {system_failure(0x8007007F), FailureStage::Starting, no_loader, false},
      {system_failure(0x800700C1), FailureStage::Starting, no_loader, false},
      {system_failure(0x80004005), FailureStage::Starting, not_started, false},
      // A Win32 code 2 that is no HRESULT is not the missing runtime.
      {system_failure(0x00000002), FailureStage::Starting, not_started, false},
      {WebViewError::browser_process_failed(0), FailureStage::Starting, not_started, false},
      {WebViewError::browser_process_failed(0), FailureStage::Running, stopped, false},
      {system_failure(0x80004005), FailureStage::Running, stopped, false},
      // Making the control again met a missing runtime: installing it is still what helps.
      {system_failure(0x80070002), FailureStage::Running, no_runtime, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error.debug() + (c.stage == FailureStage::Running ? ", running" : ", starting"));
    const FailureNotice notice = failure_notice(c.error, c.stage);
    // The details come from the program's own function because its wording has a separate test;
    // here only the advice, the blank line and their order are at stake.
    EXPECT_EQ(notice.text, std::string(c.advice) + "\n\nDetails: " + readable_details(c.error));
    EXPECT_EQ(notice.offers_download, c.offers_download);
  }
}

TEST(WebViewFailureNotice, WithTheRuntimeFolderVariableSetItNamesTheVariableAndTheFolderAndOffersNoDownload) {
  // The é is given as UTF-8 bytes, and the folder must appear in the notice exactly as passed in.
  const std::string folder = "C:\\Runtimes\\Fixed \xC3\xA9";
  const FailureNotice notice = failure_notice(system_failure(0x80070002), FailureStage::Starting, folder);
  EXPECT_EQ(
      notice.text,
      "Korvex could not find the Microsoft Edge WebView2 Runtime in the folder that the "
      "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER environment variable names: " +
          folder +
          ". Korvex will close.\n\nPut the runtime in that folder, or remove the variable so that Korvex "
          "uses the installed runtime, then start Korvex again.\n\nDetails: Error 0x80070002: text");
  // A download would not help here: the text says that the installed runtime is used once the
  // variable is gone.
  EXPECT_FALSE(notice.offers_download);
  // Any other failure is told as without the variable.
  EXPECT_EQ(failure_notice(system_failure(0x8007007E), FailureStage::Starting, folder).text,
            failure_notice(system_failure(0x8007007E)).text);
}

// A box's details are read out on the phone: the code in hex and the
// system's words, never an insert the system left for a caller to fill.
TEST(WebViewErrorDetails, AreTheCodeAndTheMessageWithoutItsInserts) {
  // A trailing "for %1" goes together with its preposition, so "Bad EXE format for %1." ends as
  // "Bad EXE format.". An insert's format, as in %2!s!, goes with it, and no double space is left
  // behind. %n becomes a space, %0 ends the text and %% is a real percent sign. When nothing
  // remains, the colon is dropped too.
  const struct {
    std::uint32_t code;
    std::string message;
    std::string details;
  } cases[] = {
      {0x800700C1, "Bad EXE format for %1.", "Error 0x800700C1: Bad EXE format."},
      {0x800700C1, "%1 is not a valid Win32 application.",
       "Error 0x800700C1: is not a valid Win32 application."},
      {0x80070057, "The parameter is incorrect.", "Error 0x80070057: The parameter is incorrect."},
      {0x8007045A, "%1 could not be loaded: %2!s! failed.", "Error 0x8007045A: could not be loaded: failed."},
      {0x80004005, "Unspecified error%nTry again.%0 never shown",
       "Error 0x80004005: Unspecified error Try again."},
      {0x80004005, "100%% done%.", "Error 0x80004005: 100% done."},
      {0x80004005, "", "Error 0x80004005"},
      {0x80004005, "%1", "Error 0x80004005"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const WebViewError error = WebViewError::system_failure(static_cast<std::int32_t>(c.code), c.message);
    EXPECT_EQ(readable_details(error), c.details);
    EXPECT_EQ(readable_details(error).find('%'), c.details.find('%'));
  }
  EXPECT_EQ(readable_details(WebViewError::browser_process_failed(0)),
            "The browser failed too often: at last, the browser's main process ended unexpectedly "
            "(BrowserProcessExited).");
  // A kind without a name falls back to a general sentence with its number, so a value the program
  // does not know still reaches the user.
  EXPECT_EQ(readable_details(WebViewError::browser_process_failed(77)),
            "The browser failed too often: at last, one of the browser's processes ended unexpectedly (77).");
}

TEST(WebViewErrorDebug, ABrowserThatKeepsFailingShowsTheKindOfItsLastFailure) {
  const std::pair<std::int32_t, std::string> cases[] = {
      {0, "WebView2Error(BrowserProcessFailed(BrowserProcessExited))"},
      {1, "WebView2Error(BrowserProcessFailed(RenderProcessExited))"},
      {2, "WebView2Error(BrowserProcessFailed(RenderProcessUnresponsive))"},
      {42, "WebView2Error(BrowserProcessFailed(42))"},
  };
  // The kind arrives as a plain number: 0 to 2 have names here, and 42 is shown as a number
  // instead of being refused.
  for (const auto& [kind, expected] : cases) {
    const WebViewError error = WebViewError::browser_process_failed(kind);
    EXPECT_EQ(error.debug(), expected);
    EXPECT_EQ(error.kind(), WebViewError::Kind::BrowserProcessFailed);
  }
}

TEST(WebViewErrorCode, PositiveLastErrorsBecomeWin32Hresults) {
  // A value above zero as a signed number keeps its low 16 bits under 0x8007: 1400 is 0x578 and
  // gives 0x80070578, and 0x12345 loses its leading 1. Zero stays zero, and a value with the top
  // bit set is taken as a finished code and left alone.
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {
      {0, 0x00000000},          {2, 0x80070002},          {1400, 0x80070578},       {0x12345, 0x80072345},
      {0x7FFFFFFF, 0x8007FFFF}, {0x80004005, 0x80004005}, {0xC0000022, 0xC0000022},
  };
  for (const auto& [error, code] : cases) {
    EXPECT_EQ(hresult_from_last_error(error), code) << error;
  }
}

TEST(WebViewErrorText, NtStatusCodesAreLookedUpInNtdllWithoutTheFacilityBit) {
  // The bit 0x10000000 marks a wrapped NT status: 0xD0000022 has it and is looked up as
  // 0xC0000022. The bare 0xC0000022 in the last case lacks it, so it goes to the system table
  // unchanged.
  EXPECT_EQ(message_table_for(0xD0000022), (MessageTable{true, 0xC0000022}));
  EXPECT_EQ(message_table_for(0x10000005), (MessageTable{true, 0x00000005}));
  EXPECT_EQ(message_table_for(0x80070002), (MessageTable{false, 0x80070002}));
  EXPECT_EQ(message_table_for(0xC0000022), (MessageTable{false, 0xC0000022}));
}

TEST(WebViewErrorText, TrailingWhiteSpaceGoesAndTheTextBecomesUtf8) {
  EXPECT_EQ(error_message_text(u"Access is denied.\r\n"), "Access is denied.");
  // Only the end is trimmed, with tab, vertical tab and form feed counted as white space; the
  // leading spaces stay. A message of nothing but white space becomes empty.
  EXPECT_EQ(error_message_text(u"  lead stays\t\v\f \n"), "  lead stays");
  EXPECT_EQ(error_message_text(u"\r\n"), "");
  EXPECT_EQ(error_message_text(u"Zugriff verweigert \u00e4"), "Zugriff verweigert \xC3\xA4");
  // Unlike the shell's system messages, this text keeps a message with a lone surrogate and puts
  // U+FFFD in its place.
  EXPECT_EQ(error_message_text(std::u16string(u"odd \xD800")), "odd \xEF\xBF\xBD");
}

}  // namespace
}  // namespace korvex
