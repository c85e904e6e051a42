// The message and code of a system failure, as the thread and the system
// give them.
#include "browser/web_view_failure.h"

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
  const std::uint32_t codes[] = {0x80070002, 0x80004005, 0x80070578, 0x80004003, 0xD0000022};
  for (const std::uint32_t code : codes) {
    SCOPED_TRACE(code);
    const WebViewError error = failure_from_hresult(static_cast<HRESULT>(code));
    EXPECT_EQ(error.code(), static_cast<std::int32_t>(code));
    EXPECT_EQ(error.debug(), system_failure_text(code));
  }
  EXPECT_EQ(system_text(0x80070002), system_text(2));  // the Win32 text, found through the HRESULT
  EXPECT_FALSE(system_text(2).empty());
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
