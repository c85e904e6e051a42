// create_web_view against the stand-in: the calls it makes, in order and with
// their values, and how each failure and each cancelled wait comes back.
#include <algorithm>

#include "start_address.h"
#include "web_view_fixture.h"

namespace korvex::test {
namespace {

// The user's first display language, as the system lists them.
std::wstring user_interface_locale() {
  ULONG count = 0;
  wchar_t names[256] = {};
  ULONG length = static_cast<ULONG>(std::size(names));
  if (!GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, names, &length) || count == 0) {
    ADD_FAILURE() << "no preferred display language: " << GetLastError();
  }
  return names;  // the first of the NUL-separated list
}

// The runtime's entry point as Microsoft's loader calls it for the installed
// runtime, with the profile folder the program published.
std::wstring environment_call(const std::wstring& profile) {
  return L"CreateWebViewEnvironmentWithOptionsInternal(TRUE, runtime kind 0, \"" + profile +
         L"\", options, handler)";
}

std::vector<std::wstring> successful_creation(HWND container, const std::wstring& profile, RECT client) {
  const std::wstring options = L"ICoreWebView2EnvironmentOptions";
  return {
      environment_call(profile),
      options +
          L".get_AdditionalBrowserArguments() -> \"--disable-features=msWebOOUI,msPdfOOUI,"
          L"msSmartScreenProtection --autoplay-policy=no-user-gesture-required\"",
      options + L".get_Language() -> \"" + user_interface_locale() + L"\"",
      options + L".get_TargetCompatibleBrowserVersion() -> \"137.0.3296.44\"",
      options + L".get_AllowSingleSignOnUsingOSPrimaryAccount() -> FALSE",
      options + L".QueryInterface(ICoreWebView2EnvironmentOptions2)",
      options + L"2.get_ExclusiveUserDataFolderAccess() -> FALSE",
      options + L".QueryInterface(ICoreWebView2EnvironmentOptions3)",
      options + L"3.get_IsCustomCrashReportingEnabled() -> FALSE",
      options + L".QueryInterface(ICoreWebView2EnvironmentOptions4)",
      options + L"4.GetCustomSchemeRegistrations() -> 0",
      options + L".QueryInterface(ICoreWebView2EnvironmentOptions5)",
      options + L"5.get_EnableTrackingPrevention() -> TRUE",
      options + L".QueryInterface(ICoreWebView2EnvironmentOptions6)",
      options + L"6.get_AreBrowserExtensionsEnabled() -> FALSE",
      options + L".QueryInterface(ICoreWebView2EnvironmentOptions7)",
      options + L"7.get_ChannelSearchKind() -> 0x00000000",
      options + L"7.get_ReleaseChannels() -> 0x0000000F",
      options + L".QueryInterface(ICoreWebView2EnvironmentOptions8)",
      options + L"8.get_ScrollBarStyle() -> 0x00000000",
      L"user data folder \"" + profile + L"\"",
      L"ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler.Invoke(0x00000000, environment)",
      // For the log: the first environment's version.
      L"ICoreWebView2Environment.get_BrowserVersionString() -> \"137.0.3296.44\"",
      // Which profile and which version the browser really has, and its updates followed.
      L"ICoreWebView2Environment7.get_UserDataFolder() -> \"" + profile + L"\"",
      L"ICoreWebView2Environment.get_BrowserVersionString() -> \"137.0.3296.44\"",
      L"ICoreWebView2Environment.add_NewBrowserVersionAvailable(handler)",
      // For the log: where the first browser's crash reports go.
      L"ICoreWebView2Environment11.get_FailureReportFolderPath()",
      L"ICoreWebView2Environment.QueryInterface(ICoreWebView2Environment10)",
      L"ICoreWebView2Environment10.CreateCoreWebView2ControllerOptions()",
      L"ICoreWebView2ControllerOptions.put_IsInPrivateModeEnabled(FALSE)",
      L"ICoreWebView2Environment10.CreateCoreWebView2ControllerWithOptions(" + hex_window(container) +
          L", {IsInPrivateModeEnabled=FALSE, ProfileName=\"\"}, handler)",
      L"parent window " + hex_window(container) + L" in visible top-level window \"Web view test\"",
      L"ICoreWebView2CreateCoreWebView2ControllerCompletedHandler.Invoke(0x00000000, controller)",
      L"ICoreWebView2Controller.get_CoreWebView2()",
      L"ICoreWebView2.get_Settings()",
      L"ICoreWebView2Settings.put_IsStatusBarEnabled(FALSE)",
      L"ICoreWebView2Settings.put_AreDefaultContextMenusEnabled(TRUE)",
      L"ICoreWebView2Settings.put_IsZoomControlEnabled(FALSE)",
      L"ICoreWebView2Settings.put_AreDevToolsEnabled(FALSE)",
      L"ICoreWebView2Settings.put_IsScriptEnabled(TRUE)",
      L"ICoreWebView2Settings.QueryInterface(ICoreWebView2Settings5)",
      L"ICoreWebView2Settings5.put_IsPinchZoomEnabled(FALSE)",
      L"ICoreWebView2Settings.QueryInterface(ICoreWebView2Settings6)",
      L"ICoreWebView2Settings6.put_IsSwipeNavigationEnabled(FALSE)",
      L"ICoreWebView2Settings.QueryInterface(ICoreWebView2Settings9)",
      L"ICoreWebView2Settings9.put_IsNonClientRegionSupportEnabled(TRUE)",
      L"ICoreWebView2.add_WindowCloseRequested(handler)",
      L"ICoreWebView2.add_NewWindowRequested(handler)",
      L"ICoreWebView2.QueryInterface(ICoreWebView2_4)",
      L"ICoreWebView2_4.add_DownloadStarting(handler)",
      L"ICoreWebView2.add_ProcessFailed(handler)",
      L"ICoreWebView2.AddScriptToExecuteOnDocumentCreated(\"Object.defineProperty(window, 'ipc', { value: "
      L"Object.freeze({ postMessage: s=> window.chrome.webview.postMessage(s) }) });\", handler)",
      L"ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler.Invoke(0x00000000, \"script-1\")",
      L"ICoreWebView2.add_WebMessageReceived(handler)",
      // Dropped files are kept from replacing the page; failed navigations are watched.
      L"ICoreWebView2.add_NavigationStarting(handler)",
      L"ICoreWebView2.add_NavigationStarting(handler)",
      L"ICoreWebView2.add_NavigationCompleted(handler)",
      L"ICoreWebView2.Navigate(\"" + std::wstring(start_address) + L"\")",
      L"ICoreWebView2Controller.put_IsVisible(TRUE)",
      L"ICoreWebView2Controller.MoveFocus(0)",
      L"ICoreWebView2Controller.put_Bounds({0, 0, " + std::to_wstring(client.right) + L", " +
          std::to_wstring(client.bottom) + L"})",
  };
}

// The record of a creation. The test window's focus can reach it from the X
// server at any time, and the main window's hook hands each focus to the
// controller: those moves are the window's, not creation's, so only the one
// creation makes right after showing the control stays.
std::vector<std::wstring> creation_record() {
  constexpr std::wstring_view focus = L"ICoreWebView2Controller.MoveFocus(0)";
  const std::vector<std::wstring> lines = webview2_standin::recorded_calls();
  std::vector<std::wstring> kept;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] != focus || (i > 0 && lines[i - 1] == L"ICoreWebView2Controller.put_IsVisible(TRUE)")) {
      kept.push_back(lines[i]);
    }
  }
  return kept;
}

// Held back on a timer, as a browser that starts cold holds them, the
// completions still come from the thread's messages: the same calls in the
// same order.
TEST_F(WebViewTest, CreationMakesEveryCallInOrderWithItsValues) {
  const std::pair<const wchar_t*, const wchar_t*> cases[] = {
      {nullptr, nullptr},
      {L"environment:40,controller:20,script:5", L"KORVEX_WEBVIEW2_STANDIN_DELAY: ignored \"script:5\""},
  };
  for (const auto& [delays, ignored] : cases) {
    SCOPED_TRACE(delays ? to_utf8_lossy(delays) : "no delays");
    webview2_standin::clear_recorded_calls();
    SetEnvironmentVariableW(L"KORVEX_WEBVIEW2_STANDIN_DELAY", delays);
    TestWindow window;
    auto host = create_web_view(window.main_window(), start_address);
    ASSERT_TRUE(host.has_value()) << host.error().debug();

    const HWND container = GetWindow(window.handle(), GW_CHILD);
    ASSERT_NE(container, nullptr);
    RECT client{};
    GetClientRect(window.handle(), &client);
    std::vector<std::wstring> expected = successful_creation(container, profile_, client);
    if (ignored) {
      const auto folder =
          std::find(expected.begin(), expected.end(), L"user data folder \"" + profile_ + L"\"");
      expected.insert(folder + 1, ignored);
    }
    EXPECT_TRUE(same_lines(creation_record(), expected));
  }
}

TEST_F(WebViewTest, TheContainerFillsTheMainWindowAndHoldsTheBrowserWindow) {
  TestWindow window;
  auto host = create_web_view(window.main_window(), start_address);
  ASSERT_TRUE(host.has_value()) << host.error().debug();

  const HWND container = GetWindow(window.handle(), GW_CHILD);
  RECT client{};
  GetClientRect(window.handle(), &client);
  EXPECT_EQ(GetWindowLongW(container, GWL_STYLE) &
                (WS_CHILD | WS_CLIPCHILDREN | WS_VISIBLE | WS_POPUP | WS_CAPTION),
            WS_CHILD | WS_CLIPCHILDREN | WS_VISIBLE);
  EXPECT_EQ(GetWindowLongW(container, GWL_EXSTYLE), 0);
  EXPECT_EQ(GetClassLongW(container, GCL_STYLE), static_cast<DWORD>(CS_HREDRAW | CS_VREDRAW));
  EXPECT_EQ(rect_in_parent(container), client);

  const HWND browser = webview2_standin::find_browser_window(container);
  ASSERT_NE(browser, nullptr);
  EXPECT_EQ(rect_in_parent(browser), client);
  EXPECT_TRUE(IsWindowVisible(browser));
  EXPECT_EQ(window_text(browser), start_address);
  EXPECT_EQ(GetFocus(), browser);
  // The stand-in made the profile folder the variable names, as the loader does.
  EXPECT_NE(GetFileAttributesW(profile_.c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
}

// A runtime older than the SDK lacks newer interfaces: the calls that need
// them are left out, and the older ones made instead.
TEST_F(WebViewTest, WithoutANewerInterfaceItsCallsAreLeftOutOrMadeTheOlderWay) {
  const struct {
    const wchar_t* faults;
    std::wstring from;  // the record from the first line starting with this
    std::vector<std::wstring> expected;
    std::wstring absent;  // a call that must not be made
  } cases[] = {
      {L"missing=environment10",
       L"ICoreWebView2Environment.QueryInterface",
       {L"ICoreWebView2Environment.QueryInterface(ICoreWebView2Environment10) -> 0x80004002",
        L"ICoreWebView2Environment.CreateCoreWebView2Controller(<container>, handler)"},
       L"ICoreWebView2Environment10.CreateCoreWebView2ControllerOptions()"},
      {L"missing=settings5,missing=settings6,missing=settings9",
       L"ICoreWebView2Settings.QueryInterface",
       {L"ICoreWebView2Settings.QueryInterface(ICoreWebView2Settings5) -> 0x80004002",
        L"ICoreWebView2Settings.QueryInterface(ICoreWebView2Settings6) -> 0x80004002",
        L"ICoreWebView2Settings.QueryInterface(ICoreWebView2Settings9) -> 0x80004002",
        L"ICoreWebView2.add_WindowCloseRequested(handler)"},
       L"ICoreWebView2Settings5.put_IsPinchZoomEnabled(FALSE)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(to_utf8_lossy(c.faults));
    webview2_standin::clear_recorded_calls();
    fail_with(c.faults);
    TestWindow window;
    auto host = create_web_view(window.main_window(), start_address);
    ASSERT_TRUE(host.has_value()) << host.error().debug();

    std::vector<std::wstring> expected = c.expected;
    for (std::wstring& line : expected) {
      if (const auto at = line.find(L"<container>"); at != std::wstring::npos) {
        line.replace(at, 11, hex_window(GetWindow(window.handle(), GW_CHILD)));
      }
    }
    const std::vector<std::wstring> lines = record_from(c.from);
    ASSERT_GE(lines.size(), expected.size());
    EXPECT_TRUE(same_lines(
        std::vector(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(expected.size())), expected));
    EXPECT_FALSE(recorded(c.absent));
  }
}

constexpr wchar_t controller_released[] = L"ICoreWebView2Controller released";

// The last call creation made, leaving out the releases of its failure path.
std::wstring last_call() {
  std::vector<std::wstring> lines = webview2_standin::recorded_calls();
  std::erase(lines, controller_released);
  return lines.empty() ? std::wstring() : lines.back();
}

struct FaultCase {
  const wchar_t* faults;
  std::uint32_t code;
  std::wstring last_call;  // creation stops right after this record line
};

TEST_F(WebViewTest, EachFaultEndsCreationWithItsError) {
  const FaultCase cases[] = {
      {L"environment=0x80004005", 0x80004005, environment_call(profile_) + L" -> 0x80004005"},
      {L"environment-completed=0x80070002", 0x80070002,
       L"ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler.Invoke(0x80070002, null)"},
      {L"environment-completed=null", 0x80004003,
       L"ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler.Invoke(0x00000000, null)"},
      {L"controller=0x80070005", 0x80070005,
       L"ICoreWebView2Environment10.CreateCoreWebView2ControllerWithOptions("},
      {L"controller-completed=0x80070002", 0x80070002,
       L"ICoreWebView2CreateCoreWebView2ControllerCompletedHandler.Invoke(0x80070002, null)"},
      {L"controller-completed=null", 0x80004003,
       L"ICoreWebView2CreateCoreWebView2ControllerCompletedHandler.Invoke(0x00000000, null)"},
      {L"script=0x80070057", 0x80070057, L"ICoreWebView2.AddScriptToExecuteOnDocumentCreated("},
      {L"script-completed=0x80004004", 0x80004004,
       L"ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler.Invoke(0x80004004, null)"},
      {L"navigate=0x80070490", 0x80070490, L"ICoreWebView2.Navigate("},
      {L"missing=webview4", 0x80004002, L"ICoreWebView2.QueryInterface(ICoreWebView2_4) -> 0x80004002"},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(to_utf8_lossy(c.faults));
    webview2_standin::clear_recorded_calls();
    fail_with(c.faults);
    TestWindow window;
    auto host = create_web_view(window.main_window(), start_address);
    ASSERT_FALSE(host.has_value());
    EXPECT_EQ(host.error().debug(), system_failure_text(c.code));
    const std::wstring last = last_call();
    EXPECT_TRUE(last.starts_with(c.last_call)) << to_utf8_lossy(last);
    if (c.last_call.ends_with(L"(")) {
      EXPECT_TRUE(last.ends_with(L" -> " + hex_code(c.code))) << to_utf8_lossy(last);
    }
    // What was made so far is released: the container is gone again, and so is a controller.
    EXPECT_EQ(GetWindow(window.handle(), GW_CHILD), nullptr);
    EXPECT_EQ(
        recorded(controller_released),
        recorded(
            L"ICoreWebView2CreateCoreWebView2ControllerCompletedHandler.Invoke(0x00000000, controller)"));
  }
}

TEST_F(WebViewTest, AQuitMessageDuringAnyWaitCancelsCreationAndIsConsumed) {
  const std::pair<const wchar_t*, const wchar_t*> cases[] = {
      {L"quit-during=environment", L"user data folder "},
      {L"quit-during=controller", L"parent window "},
      {L"quit-during=script", L"ICoreWebView2.AddScriptToExecuteOnDocumentCreated("},
  };
  for (const auto& [faults, pending_call] : cases) {
    SCOPED_TRACE(to_utf8_lossy(faults));
    webview2_standin::clear_recorded_calls();
    fail_with(faults);
    TestWindow window;
    auto host = create_web_view(window.main_window(), start_address);
    ASSERT_FALSE(host.has_value());
    EXPECT_EQ(host.error().debug(), "WebView2Error(TaskCanceled)");
    EXPECT_TRUE(last_call().starts_with(pending_call)) << to_utf8_lossy(last_call());
    MSG message{};
    EXPECT_FALSE(PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  }
}

// The environment is asked for first, but creation reports the container's
// failure before any failure of that request: window steps come first.
TEST_F(WebViewTest, AWindowThatIsNotThereIsASystemFailureWithTheLastError) {
  for (const wchar_t* faults : {static_cast<const wchar_t*>(nullptr), L"environment=0x80004005"}) {
    SCOPED_TRACE(faults ? to_utf8_lossy(faults) : "no fault");
    webview2_standin::clear_recorded_calls();
    fail_with(faults);
    auto host = create_web_view(MainWindow(nullptr), start_address);
    ASSERT_FALSE(host.has_value());
    EXPECT_EQ(host.error().debug(), system_failure_text(0x80070578));  // ERROR_INVALID_WINDOW_HANDLE
    const std::vector<std::wstring> lines = record();
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines.front().starts_with(L"CreateWebViewEnvironmentWithOptionsInternal("))
        << to_utf8_lossy(lines.front());
    EXPECT_FALSE(recorded(L"ICoreWebView2Environment.QueryInterface(ICoreWebView2Environment10)"));
  }
}

// The program asks for the environment before it makes its window and waits for
// it once the container is in the window: the window is made while the
// environment is on its way, and a failed request shows only then.
TEST_F(WebViewTest, AnEnvironmentAskedForBeforeTheWindowIsWaitedForInIt) {
  const struct {
    const wchar_t* faults;
    std::wstring last_call_at_start;
    std::string error;  // empty: created
  } cases[] = {
      {nullptr, L"user data folder ", ""},
      // Microsoft's loader asks the runtime twice before it gives up.
      {L"environment=0x80004005", environment_call(profile_) + L" -> 0x80004005",
       system_failure_text(0x80004005)},
      {L"environment-completed=0x80070002", L"user data folder ", system_failure_text(0x80070002)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.faults ? to_utf8_lossy(c.faults) : "no fault");
    webview2_standin::clear_recorded_calls();
    fail_with(c.faults);
    WebViewStart started = start_web_view();
    const std::vector<std::wstring> at_start = record();
    ASSERT_FALSE(at_start.empty());
    // Asked for, and nothing has come back: the completion waits for a message.
    EXPECT_TRUE(at_start.back().starts_with(c.last_call_at_start)) << to_utf8_lossy(at_start.back());

    TestWindow window;
    auto host = create_web_view(window.main_window(), start_address, std::move(started));
    if (c.error.empty()) {
      ASSERT_TRUE(host.has_value()) << host.error().debug();
      RECT client{};
      GetClientRect(window.handle(), &client);
      EXPECT_TRUE(same_lines(creation_record(),
                             successful_creation(GetWindow(window.handle(), GW_CHILD), profile_, client)));
    } else {
      ASSERT_FALSE(host.has_value());
      EXPECT_EQ(host.error().debug(), c.error);
      EXPECT_EQ(GetWindow(window.handle(), GW_CHILD), nullptr);  // the container came and went
    }
  }
}

// An environment request may still be in flight when the program ends after
// a failure, and everything made from the loader lives in it: once loaded,
// nothing can unload it.
TEST_F(WebViewTest, TheLoaderStaysLoadedWhateverLetsGoOfIt) {
  TestWindow window;
  ASSERT_TRUE(create_web_view(window.main_window(), start_address).has_value());
  const HMODULE loader = GetModuleHandleW(L"WebView2Loader.dll");
  ASSERT_NE(loader, nullptr);
  for (int i = 0; i < 16; ++i) FreeLibrary(loader);
  EXPECT_EQ(GetModuleHandleW(L"WebView2Loader.dll"), loader);
}

}  // namespace
}  // namespace korvex::test
