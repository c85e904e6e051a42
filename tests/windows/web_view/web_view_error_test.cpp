// The message and code of a system failure, as the thread and the system
// give them.
#include "browser/control/web_view_error.h"

#include <windows.h>
#include <oleauto.h>

#include "web_view_fixture.h"

namespace korvex::test {
namespace {

// Leaves error information with `description` for this thread, as a failing COM object does.
void set_error_info(const wchar_t* description) {
  ICreateErrorInfo* create = nullptr;
  ASSERT_EQ(CreateErrorInfo(&create), S_OK);
  create->SetDescription(const_cast<LPOLESTR>(description));
  IErrorInfo* info = nullptr;
  create->QueryInterface(IID_PPV_ARGS(&info));
  SetErrorInfo(0, info);
  info->Release();
  create->Release();
}

TEST(WebViewFailure, TheThreadsErrorDescriptionComesFirstTrimmed) {
  set_error_info(L"The runtime said \"no\".\r\n");
  const WebViewError error = failure_from_hresult(static_cast<HRESULT>(0x80070002));
  EXPECT_EQ(error.debug(),
            "WebView2Error(WindowsError(Error { code: HRESULT(0x80070002), message: \"The runtime said "
            "\\\"no\\\".\" }))");
  // Taking the description cleared it: the next failure has the system's text.
  EXPECT_EQ(failure_from_hresult(static_cast<HRESULT>(0x80070002)).debug(), system_failure_text(0x80070002));
}

TEST(WebViewFailure, WithoutADescriptionTheSystemsTextForTheCode) {
  // The texts of Wine's message tables and of Windows' (English), whichever runs the test.
  const struct {
    std::uint32_t code;
    std::string wine;
    std::string windows;
  } cases[] = {
      {0x80070002, "File not found.", "The system cannot find the file specified."},
      {0x8007007E, "Module not found.", "The specified module could not be found."},
      {0x80070005, "Access denied.", "Access is denied."},
      {0x80070578, "Invalid window handle.", "Invalid window handle."},
      {0x80004005, "Call failed.", "Unspecified error"},
      // An NT status as an HRESULT (facility bit set): its text is ntdll's for the status;
      // Wine's ntdll has no message table, so there it has none.
      {0xD0000022, "",
       "{Access Denied}\r\nA process has requested access to an object, but has not been granted those "
       "access rights."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    const WebViewError error = failure_from_hresult(static_cast<HRESULT>(c.code));
    EXPECT_EQ(error.code(), static_cast<std::int32_t>(c.code));
    EXPECT_TRUE(error.message() == c.wine || error.message() == c.windows) << error.message();
  }
}

TEST(WebViewFailure, TheLastErrorBecomesAnHresultAndIgnoresTheErrorDescription) {
  const std::pair<DWORD, std::uint32_t> cases[] = {
      {ERROR_FILE_NOT_FOUND, 0x80070002}, {ERROR_INVALID_WINDOW_HANDLE, 0x80070578}, {0, 0}};
  for (const auto& [last_error, code] : cases) {
    SCOPED_TRACE(last_error);
    set_error_info(L"not this");
    SetLastError(last_error);
    const WebViewError error = failure_from_last_error();
    EXPECT_EQ(error.debug(), system_failure_text(code));
    SetErrorInfo(0, nullptr);
  }
}

}  // namespace
}  // namespace korvex::test
