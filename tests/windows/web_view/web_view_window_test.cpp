// The live web view against the stand-in: it follows the main window, hands
// on the focus, and answers what its pages do.

#include "start_address.h"
#include "web_view_fixture.h"
// clang-format off: the common controls header needs windows.h before it
#include <commctrl.h>
// clang-format on

namespace korvex::test {
namespace {

using webview2_standin::PageAction;

// A created web view in a window of its own, with its container and browser window.
class LiveWebViewTest : public WebViewTest {
 protected:
  // Each test starts with a visible chain of main window, container and browser window, looked up
  // from the outside through the window tree. A failed creation ends the set-up at the assertion,
  // before the empty result is dereferenced.
  void SetUp() override {
    WebViewTest::SetUp();
    auto created = create_web_view(window_.main_window(), start_address);
    ASSERT_TRUE(created.has_value()) << created.error().debug();
    host_.emplace(std::move(*created));
    container_ = GetWindow(window_.handle(), GW_CHILD);
    browser_ = webview2_standin::find_browser_window(container_);
    ASSERT_NE(browser_, nullptr);
    // Cleared last, so that the record a test compares holds only what the test itself caused and
    // none of the creation's calls.
    webview2_standin::clear_recorded_calls();
  }

  RECT client() const {
    RECT rect{};
    GetClientRect(window_.handle(), &rect);
    return rect;
  }

  // The position arguments are ignored because of SWP_NOMOVE, and SWP_NOACTIVATE leaves the
  // activation alone. Pumping afterwards lets messages posted by the size change be handled before
  // the caller measures anything.
  void resize(int width, int height) {
    SetWindowPos(window_.handle(), nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    pump_messages();
  }

  // Declared before the host, so it is destroyed after it: members go in reverse order, and the
  // main window outlasts the host.
  TestWindow window_;
  std::optional<WebViewHost> host_;
  HWND container_ = nullptr;
  HWND browser_ = nullptr;
};

TEST_F(LiveWebViewTest, AfterEachResizeTheBrowserWindowFillsTheClientAreaExactly) {
  const std::pair<int, int> sizes[] = {{1024, 700}, {333, 257}, {1, 1}, {640, 480}};
  for (const auto& [width, height] : sizes) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    resize(width, height);
    const RECT expected = client();
    // The size given to `resize` is the outer one; this holds because the test window's client
    // area is as wide as the window itself.
    EXPECT_EQ(expected.right, width);
    // Both children are expected at the client area's origin with its full size, so one rectangle
    // serves for the container in the main window and for the browser window in the container.
    EXPECT_EQ(rect_in_parent(container_), expected);
    EXPECT_EQ(rect_in_parent(browser_), expected);
  }
}

TEST_F(LiveWebViewTest, MinimisedTheControlKeepsItsSizeAndRestoredItFollowsAgain) {
  resize(700, 500);
  const RECT before = rect_in_parent(browser_);
  webview2_standin::clear_recorded_calls();

  ShowWindow(window_.handle(), SW_MINIMIZE);
  pump_messages();
  ASSERT_TRUE(IsIconic(window_.handle()));
  EXPECT_EQ(rect_in_parent(browser_), before);
  // Equal rectangles alone would not show that the control was left alone; the record must also
  // hold no attempt to set its bounds.
  EXPECT_TRUE(record_from(L"ICoreWebView2Controller.put_Bounds").empty());

  ShowWindow(window_.handle(), SW_RESTORE);
  pump_messages();
  EXPECT_EQ(rect_in_parent(browser_), client());
  EXPECT_EQ(client().right, 700);
}

TEST_F(LiveWebViewTest, TheHookTellsTheControlAboutMovesAndFocus) {
  RECT moving{0, 0, 10, 10};
  const struct {
    UINT message;
    LPARAM lparam;
    const wchar_t* call;
  } cases[] = {
      {WM_MOVE, MAKELPARAM(10, 20), L"ICoreWebView2Controller.NotifyParentWindowPositionChanged()"},
      {WM_MOVING, reinterpret_cast<LPARAM>(&moving),
       L"ICoreWebView2Controller.NotifyParentWindowPositionChanged()"},
      {WM_SETFOCUS, 0, L"ICoreWebView2Controller.MoveFocus(0)"},
      {WM_ENTERSIZEMOVE, 0, L"ICoreWebView2Controller.MoveFocus(0)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // Cleared for each case, because WM_MOVE and WM_MOVING expect the same line and an earlier one
    // must not stand in for a later one.
    webview2_standin::clear_recorded_calls();
    // Sent rather than posted: the window's handling has finished when the call returns, so the
    // record can be compared without pumping.
    SendMessageW(window_.handle(), c.message, 0, c.lparam);
    EXPECT_TRUE(same_lines(record(), {c.call}));
  }
  EXPECT_EQ(GetFocus(), browser_);
}

TEST_F(LiveWebViewTest, TheContainerHandsItsFocusToTheBrowserWindow) {
  // With the focus taken away first, giving it to the container is a real change, even if the
  // browser window held it after creation.
  SetFocus(nullptr);
  ASSERT_EQ(GetFocus(), nullptr);
  SetFocus(container_);
  EXPECT_EQ(GetFocus(), browser_);
}

TEST_F(LiveWebViewTest, WindowCloseDestroysTheContainerAndLeavesTheMainWindow) {
  EXPECT_EQ(webview2_standin::simulate_page_action(browser_, PageAction::WindowClose), S_OK);
  EXPECT_FALSE(IsWindow(container_));
  EXPECT_FALSE(IsWindow(browser_));
  EXPECT_TRUE(IsWindow(window_.handle()));
  EXPECT_TRUE(IsWindowVisible(window_.handle()));

  // The hook goes on; its calls now fail, and the failures change nothing.
  const RECT size = client();
  // The size is unchanged, so the message is sent by hand to make the hook try to set the bounds
  // of a control whose window is gone.
  SendMessageW(window_.handle(), WM_SIZE, SIZE_RESTORED, MAKELPARAM(size.right, size.bottom));
  EXPECT_TRUE(recorded(L"ICoreWebView2Controller.put_Bounds({0, 0, " + std::to_wstring(size.right) + L", " +
                       std::to_wstring(size.bottom) + L"}) -> 0x80070578"));
  EXPECT_EQ(GetWindow(window_.handle(), GW_CHILD), nullptr);
}

TEST_F(LiveWebViewTest, TheHookReleasesItsControllerWhenTheMainWindowGoes) {
  constexpr wchar_t released[] = L"ICoreWebView2Controller released";
  // Dropping the host alone must not release the controller; destroying the window does, which is
  // why the record is looked at after each of the two steps.
  host_.reset();
  EXPECT_FALSE(recorded(released));  // the hook still holds it
  window_.destroy();
  EXPECT_TRUE(recorded(released));
}

TEST_F(LiveWebViewTest, NewWindowsAreRefused) {
  EXPECT_EQ(
      webview2_standin::simulate_page_action(browser_, PageAction::NewWindow, L"https://elsewhere.example/"),
      S_OK);
  // The whole record is compared, so the request must be marked as handled and no other recorded
  // call may come with it.
  EXPECT_TRUE(same_lines(record(), {
                                       L"page: window.open(\"https://elsewhere.example/\")",
                                       L"ICoreWebView2NewWindowRequestedEventArgs.put_Handled(TRUE)",
                                       L"page: no new window",
                                   }));
}

TEST_F(LiveWebViewTest, WebMessagesAreIgnored) {
  EXPECT_EQ(webview2_standin::simulate_page_action(browser_, PageAction::WebMessage, L"{\"hello\":1}"), S_OK);
  // The page's own line is the whole record: the host makes no recorded call in answer.
  EXPECT_TRUE(same_lines(record(), {L"page: postMessage(\"{\"hello\":1}\")"}));
}

// A drive path loses its `\\?\` prefix, so `\\?\C:\Users\me` becomes `C:\Users\me`. A `\\?\UNC\`
// path keeps it, since cutting the same four characters would leave `UNC\server\share`, a relative
// path. A path without the prefix is handed back unchanged, and is still set and marked as
// handled.
TEST_F(LiveWebViewTest, DownloadsGoToTheProposedFileWithoutTheDialog) {
  const std::pair<const wchar_t*, const wchar_t*> cases[] = {
      {L"\\\\?\\C:\\Users\\me\\Downloads\\report.pdf", L"C:\\Users\\me\\Downloads\\report.pdf"},
      {L"\\\\?\\UNC\\server\\share\\report.pdf", L"\\\\?\\UNC\\server\\share\\report.pdf"},
      {L"C:\\Users\\me\\Downloads\\report (1).pdf", L"C:\\Users\\me\\Downloads\\report (1).pdf"},
  };
  for (const auto& [proposed, saved] : cases) {
    SCOPED_TRACE(to_utf8_lossy(proposed));
    webview2_standin::clear_recorded_calls();
    EXPECT_EQ(webview2_standin::simulate_page_action(browser_, PageAction::Download, proposed), S_OK);
    const std::wstring proposed_text = L"\"" + std::wstring(proposed) + L"\"";
    const std::wstring saved_text = L"\"" + std::wstring(saved) + L"\"";
    // As the runtime's, the download comes from the thread's dispatch, inside a navigation.
    EXPECT_TRUE(wait_until([&] {
      // The wait has to dispatch messages itself on each try, or the download would never start on
      // this thread.
      pump_messages();
      return recorded(L"page: download saved to " + saved_text);
    }));
    std::vector<std::wstring> download_lines;
    // The navigation around the download leaves lines of its own, so only the download's are kept,
    // in their order.
    for (const std::wstring& line : record()) {
      if (line.starts_with(L"page: download") || line.starts_with(L"ICoreWebView2DownloadStartingEventArgs"))
        download_lines.push_back(line);
    }
    EXPECT_TRUE(
        same_lines(download_lines,
                   {
                       L"page: download proposed as " + proposed_text,
                       L"ICoreWebView2DownloadStartingEventArgs.get_ResultFilePath() -> " + proposed_text,
                       L"ICoreWebView2DownloadStartingEventArgs.put_ResultFilePath(" + saved_text + L")",
                       L"ICoreWebView2DownloadStartingEventArgs.put_Handled(TRUE)",
                       L"page: download saved to " + saved_text,
                   }));
  }
}

}  // namespace
}  // namespace korvex::test

namespace korvex::test {
namespace {

// Looks at the record as it stands at this moment, which lets a message handler ask what has
// happened while the message is still on its way.
bool recorded_now(std::wstring_view line) {
  const std::vector<std::wstring> lines = webview2_standin::recorded_calls();
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Someone else's subclass, put on before the web view: in front of the window's procedure.
LRESULT CALLBACK passing_subclass(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                  DWORD_PTR seen_first) {
  // The reference data is the address of the caller's flag, which must therefore outlive the
  // subclass.
  if (message == WM_MOVE) *reinterpret_cast<bool*>(seen_first) = true;
  return DefSubclassProc(window, message, wparam, lparam);
}

TEST_F(WebViewTest, TheHookSeesEachMessageBeforeTheWindowsOwnHandlingAndPassesItOn) {
  TestWindow window;
  bool seen_by_subclass = false;
  bool seen_after_host = false;
  const TestWindow::NotingOwnHandling noting([&](UINT message) {
    if (message == WM_MOVE) {
      // True only if the hook's call is already in the record when the window's own handling gets
      // the message, which proves the order and not just that both happened.
      seen_after_host = recorded_now(L"ICoreWebView2Controller.NotifyParentWindowPositionChanged()");
    }
  });
  ASSERT_TRUE(
      SetWindowSubclass(window.handle(), passing_subclass, 7, reinterpret_cast<DWORD_PTR>(&seen_by_subclass)));
  auto host = create_web_view(window.main_window(), start_address);
  ASSERT_TRUE(host.has_value()) << host.error().debug();
  // A position notice recorded during creation would otherwise satisfy the check without the hook
  // having seen the message below.
  webview2_standin::clear_recorded_calls();

  SendMessageW(window.handle(), WM_MOVE, 0, MAKELPARAM(5, 5));
  EXPECT_TRUE(seen_by_subclass);
  EXPECT_TRUE(seen_after_host);
  // The window is declared before the flag and so outlives it; the subclass is taken off here
  // while its pointer is still valid.
  RemoveWindowSubclass(window.handle(), passing_subclass, 7);
}

}  // namespace
}  // namespace korvex::test
