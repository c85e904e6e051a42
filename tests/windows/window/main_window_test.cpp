// The created main window seen through the system: class, styles, size, icons,
// and what its procedure does with a close request and a redraw.
#include "window/main_window.h"

#include <gtest/gtest.h>
#include <shobjidl.h>
#include <windows.h>

#include <string>
#include <string_view>

#include "window/window_fixture.h"

namespace korvex::test {
namespace {

// What CreateWindowExW was given, seen by a CBT hook of this thread.
struct Creation {
  std::wstring class_name;
  DWORD style = 0;
  DWORD extended = 0;
  int width = 0;
  int height = 0;
};
Creation seen_creation;

LRESULT CALLBACK watch_creation(int code, WPARAM wparam, LPARAM lparam) {
  if (code == HCBT_CREATEWND) {
    const CREATESTRUCTW* create = reinterpret_cast<CBT_CREATEWNDW*>(lparam)->lpcs;
    // The system may make windows of its own meanwhile (an input method window).
    if (!IS_INTRESOURCE(create->lpszClass) && std::wstring_view(create->lpszClass) == L"Window Class") {
      seen_creation = {create->lpszClass, static_cast<DWORD>(create->style), create->dwExStyle, create->cx,
                       create->cy};
    }
  }
  return CallNextHookEx(nullptr, code, wparam, lparam);
}

TEST(MainWindow, ClassHasItsNameStylesAndNoIconsCursorOrBrush) {
  const HWND window = program_window().window.handle();
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  EXPECT_STREQ(name, L"Window Class");
  EXPECT_EQ(GetClassLongPtrW(window, GCL_STYLE), 0x23u);
  EXPECT_EQ(GetClassLongPtrW(window, GCLP_HICON), 0u);
  EXPECT_EQ(GetClassLongPtrW(window, GCLP_HICONSM), 0u);
  EXPECT_EQ(GetClassLongPtrW(window, GCLP_HCURSOR), 0u);
  EXPECT_EQ(GetClassLongPtrW(window, GCLP_HBRBACKGROUND), 0u);
  wchar_t title[64] = {};
  GetWindowTextW(window, title, 64);
  EXPECT_STREQ(title, L"Korvex");
}

TEST(MainWindow, ShownWithTheStyleWordsOfItsSettings) {
  const HWND window = program_window().window.handle();
  EXPECT_TRUE(IsWindowVisible(window));
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE)), 0x14CF0000u);
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(window, GWL_EXSTYLE)), 0x00040110u);
  // The class procedure kept the toolkit's flags, which are never 0 for this window.
  EXPECT_NE(GetWindowLongPtrW(window, GWLP_USERDATA), 0);
}

TEST(MainWindow, CreatedHiddenWithTheCreationStyleAndTheOuterSize) {
  EventLoop loop = create_event_loop(LoopSettings{});
  const HHOOK hook = SetWindowsHookExW(WH_CBT, watch_creation, nullptr, GetCurrentThreadId());
  ASSERT_NE(hook, nullptr);
  seen_creation = {};
  const MainWindow window = hidden_window(loop);
  UnhookWindowsHookEx(hook);
  EXPECT_EQ(seen_creation.class_name, L"Window Class");
  EXPECT_EQ(seen_creation.style, 0x04CF0000u);
  EXPECT_EQ(seen_creation.extended, 0x00040110u);
  RECT outer{0, 0, 1200, 800};
  AdjustWindowRectEx(&outer, 0x04CF0000, FALSE, 0x00040110);
  EXPECT_EQ(seen_creation.width, outer.right - outer.left);
  EXPECT_EQ(seen_creation.height, outer.bottom - outer.top);
  // Not to be shown: it keeps the style of its creation.
  EXPECT_FALSE(IsWindowVisible(window.handle()));
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(window.handle(), GWL_STYLE)), 0x04CF0000u);
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(window.handle(), GWL_EXSTYLE)), 0x00040110u);
}

TEST(MainWindow, ClientAreaIsTheInnerSizeAt96Dpi) {
  const HDC screen = GetDC(nullptr);
  ASSERT_EQ(GetDeviceCaps(screen, LOGPIXELSX), 96) << "this test expects a 96 DPI screen";
  ReleaseDC(nullptr, screen);
  RECT client{};
  ASSERT_TRUE(GetClientRect(program_window().window.handle(), &client));
  EXPECT_EQ(client.right - client.left, 1200);
  EXPECT_EQ(client.bottom - client.top, 800);
}

TEST(MainWindow, TheProcessIsPerMonitorDpiAwareOnceTheLoopExists) {
  (void)program_window();
  // Wine refuses per-monitor v2 with error 87; the chain then takes v1.
  EXPECT_EQ(GetAwarenessFromDpiAwarenessContext(GetThreadDpiAwarenessContext()),
            DPI_AWARENESS_PER_MONITOR_AWARE);
}

TEST(MainWindow, SmallAndBigIconsAreTheAppIconOrNone) {
  const HWND without = program_window().window.handle();
  EXPECT_EQ(SendMessageW(without, WM_GETICON, ICON_SMALL, 0), 0);
  EXPECT_EQ(SendMessageW(without, WM_GETICON, ICON_BIG, 0), 0);

  EventLoop loop = create_event_loop(LoopSettings{});
  std::optional<AppIcon> icon = make_test_icon();
  const HICON handle = icon->handle();
  ASSERT_NE(handle, nullptr);
  const MainWindow window = hidden_window(loop, icon);
  icon.reset();  // the window's own references keep the icon alive
  EXPECT_EQ(SendMessageW(window.handle(), WM_GETICON, ICON_SMALL, 0), reinterpret_cast<LRESULT>(handle));
  EXPECT_EQ(SendMessageW(window.handle(), WM_GETICON, ICON_BIG, 0), reinterpret_cast<LRESULT>(handle));
  ICONINFO info{};
  ASSERT_TRUE(GetIconInfo(handle, &info));
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
}

// The taskbar list serves one call: its server, with what it brought along
// (Wine's explorerframe loads comctl32), does not stay for the program's life.
TEST(MainWindow, TheTaskbarTabLeavesTheTaskbarListsServerUnloaded) {
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  ITaskbarList* list = nullptr;
  ASSERT_TRUE(SUCCEEDED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList,
                                         reinterpret_cast<void**>(&list))));
  list->Release();
  ASSERT_NE(GetModuleHandleW(L"explorerframe.dll"), nullptr) << "the list's server is not the one checked below";

  EventLoop loop = create_event_loop(LoopSettings{});
  MainWindow window = hidden_window(loop);
  window.add_taskbar_tab();
  EXPECT_EQ(GetModuleHandleW(L"explorerframe.dll"), nullptr);
  CoUninitialize();
}

TEST(MainWindow, CloseMessageBecomesACloseRequestAndTheWindowStays) {
  ProgramWindow& shared = program_window();
  const HWND window = shared.window.handle();
  pump_messages();
  (void)shared.take_events();
  EXPECT_EQ(SendMessageW(window, WM_CLOSE, 0, 0), 0);
  EXPECT_TRUE(IsWindow(window));
  EXPECT_TRUE(IsWindowVisible(window));
  const std::vector<Event> closes = events_of_kind(shared.take_events(), EventKind::WindowCloseRequested);
  ASSERT_EQ(closes.size(), 1u);
  EXPECT_EQ(closes[0].window, reinterpret_cast<WindowId>(window));
}

TEST(MainWindow, RedrawRequestBecomesOneRedrawEvent) {
  ProgramWindow& shared = program_window();
  pump_messages();
  (void)shared.take_events();
  shared.window.request_redraw();
  pump_messages();  // also delivers whatever focus or activation change the system queued meanwhile
  EXPECT_EQ(events_of_kind(shared.take_events(), EventKind::RedrawRequested).size(), 1u);
}

TEST(MainWindow, DestroyedWithItsOwnerAndMadeAgainFromTheSameClass) {
  EventLoop loop = create_event_loop(LoopSettings{});
  HWND handle = nullptr;
  {
    const MainWindow window = hidden_window(loop);
    handle = window.handle();
    ASSERT_TRUE(IsWindow(handle));
  }
  EXPECT_FALSE(IsWindow(handle));
  const MainWindow again = hidden_window(loop);
  EXPECT_TRUE(IsWindow(again.handle()));
}

}  // namespace
}  // namespace korvex::test
