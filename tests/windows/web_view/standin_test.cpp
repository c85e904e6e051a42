// The browser-runtime stand-in itself, once its browser process has exited:
// no kinder than the runtime, or the recovery tests would pass against a
// runtime that forgives what the real one does not.
#include <functional>
#include <ostream>
#include <utility>
#include <vector>

#include "browser/control/web_view_runtime.h"
#include "shell/com_object.h"
#include "web_view_fixture.h"

namespace korvex::test {
namespace {

using Microsoft::WRL::ComPtr;
using webview2_standin::PageAction;

// The answer each call on an old object must give once the browser process has exited.
// HRESULT_FROM_WIN32 wraps the Win32 code 5023 (0x139F) as 0x8007139F, the form in which a
// mismatch is easiest to recognise in a failure.
constexpr HRESULT browser_gone = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);

// Dispatches this thread's messages until a message posted now has come
// through: everything posted before it has had its turn by then.
void dispatch_what_is_posted() {
  // From the WM_APP range, so that no system message has the same number: 0x8000 + 0x2E = 0x802E.
  constexpr UINT marker = WM_APP + 0x2E;
  // A failed ASSERT leaves only this function, not the test that called it. The post needs the
  // thread to have a message queue, which its callers have by then, having made a window.
  ASSERT_TRUE(PostThreadMessageW(GetCurrentThreadId(), marker, 0, 0));
  for (;;) {
    MSG message{};
    // GetMessageW blocks while the queue is empty, which cannot last here because the marker is
    // already on its way. Only -1 is an error.
    ASSERT_NE(GetMessageW(&message, nullptr, 0, 0), -1);
    // A thread message carries no window, so a window's own message with the same number is
    // dispatched like the others and does not end the loop early.
    if (message.message == marker && message.hwnd == nullptr) return;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

// An environment, a controller in `window`, its web view and settings.
struct Browser {
  // Members stay null from the point where the constructor gives up, so a test asserts on the one
  // it needs before using the rest.
  ComPtr<ICoreWebView2Environment10> environment;
  ComPtr<ICoreWebView2Controller> controller;
  ComPtr<ICoreWebView2> web_view;
  ComPtr<ICoreWebView2_4> web_view4;
  ComPtr<ICoreWebView2Settings9> settings;

  explicit Browser(HWND window) {
    // Failures are recorded with ADD_FAILURE and a plain return because the ASSERT macros cannot
    // be used in a constructor.
    auto made = await_environment(request_environment(nullptr));
    if (!made) {
      ADD_FAILURE() << made.error().debug();
      return;
    }
    auto created = create_controller(made->Get(), window);
    if (!created) {
      ADD_FAILURE() << created.error().debug();
      return;
    }
    controller = std::move(*created);
    EXPECT_EQ((*made).As(&environment), S_OK);
    EXPECT_EQ(controller->get_CoreWebView2(&web_view), S_OK);
    EXPECT_EQ(web_view.As(&web_view4), S_OK);
    ComPtr<ICoreWebView2Settings> plain;
    EXPECT_EQ(web_view->get_Settings(&plain), S_OK);
    // get_Settings hands out only the base interface, and the newer properties need this query. It
    // comes last, so non-null settings show that the controller and the web view were obtained
    // too.
    EXPECT_EQ(plain.As(&settings), S_OK);
  }
};

using StandinTest = WebViewTest;

// Leaves two completions outstanding, ends the browser process, then checks three things: the
// failure event arrives once, the outstanding completions never do, and each listed call on the
// surviving objects returns browser_gone.
TEST_F(StandinTest, AfterTheBrowserProcessExitsNothingOwedComesAndEveryCallIsRefused) {
  TestWindow window;
  Browser browser(window.handle());
  ASSERT_NE(browser.settings, nullptr);

  int failures = 0;
  EventRegistrationToken token{};
  // Registered while the browser is still alive. The token is kept apart from the `t` used further
  // down, so that remove_ProcessFailed is later tried with a registration that really took place.
  ASSERT_EQ(
      browser.web_view->add_ProcessFailed(
          make_callback<ICoreWebView2ProcessFailedEventHandler>([&](ICoreWebView2*,
                                                                    ICoreWebView2ProcessFailedEventArgs*) {
            ++failures;
            return S_OK;
          }).Get(),
          &token),
      S_OK);
  // Owed by the environment and by the web view when the browser process goes.
  int completions = 0;
  // Both completion handlers add to one counter, since the test expects neither to run: a single
  // zero covers the controller and the script.
  const auto controller_done = make_callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
      [&](HRESULT, ICoreWebView2Controller*) {
        ++completions;
        return S_OK;
      });
  const auto script_done =
      make_callback<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>([&](HRESULT, LPCWSTR) {
        ++completions;
        return S_OK;
      });
  // The test dispatches no messages between these two requests and the simulated exit, so neither
  // completion gets its turn on this thread before the process is gone.
  ASSERT_EQ(browser.environment->CreateCoreWebView2Controller(window.handle(), controller_done.Get()), S_OK);
  ASSERT_EQ(browser.web_view->AddScriptToExecuteOnDocumentCreated(L"0", script_done.Get()), S_OK);

  // Looked up before the exit, because the handle is needed both to simulate the failure and to
  // check afterwards that the window was destroyed.
  const HWND shown = webview2_standin::find_browser_window(window.handle());
  ASSERT_EQ(webview2_standin::simulate_page_action(shown, PageAction::ProcessFailed, L"0"), S_OK);
  // Without this the zero below would prove nothing: a completion still waiting in the queue would
  // go uncounted.
  dispatch_what_is_posted();
  EXPECT_EQ(failures, 1);  // the host hears of it
  EXPECT_EQ(completions, 0);
  EXPECT_FALSE(IsWindow(shown));

  // Every call the stand-in answers, on each of the old objects.
  const auto close_requested = make_callback<ICoreWebView2WindowCloseRequestedEventHandler>(
      [](ICoreWebView2*, IUnknown*) { return S_OK; });
  // These handlers do nothing, but they are real objects, so a refusal in the table below cannot
  // be put down to a null handler.
  const auto new_window = make_callback<ICoreWebView2NewWindowRequestedEventHandler>(
      [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs*) { return S_OK; });
  const auto message = make_callback<ICoreWebView2WebMessageReceivedEventHandler>(
      [](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs*) { return S_OK; });
  const auto download = make_callback<ICoreWebView2DownloadStartingEventHandler>(
      [](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs*) { return S_OK; });
  const auto failed = make_callback<ICoreWebView2ProcessFailedEventHandler>(
      [](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs*) { return S_OK; });
  const auto starting = make_callback<ICoreWebView2NavigationStartingEventHandler>(
      [](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs*) { return S_OK; });
  const auto completed = make_callback<ICoreWebView2NavigationCompletedEventHandler>(
      [](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs*) { return S_OK; });
  auto& b = browser;
  const HWND parent = window.handle();
  // Receives the token of each add call in the table. Those calls are expected to be refused, so
  // the matching remove calls pass a token without a live registration and must still report the
  // missing browser, not a bad token.
  EventRegistrationToken t{};
  HWND h = nullptr;
  BOOL flag = FALSE;
  // These three start null and are passed as out parameters, so that the checks after the loop can
  // tell whether a refused call handed out an object all the same.
  ComPtr<ICoreWebView2ControllerOptions> options;
  ComPtr<ICoreWebView2> web_view;
  ComPtr<ICoreWebView2Settings> settings;
  auto* s = b.settings.Get();
  // Building the table calls nothing. Each lambda captures the locals above by reference and runs
  // in the loop below, in this order, with the name there to say which call gave a wrong answer.
  const std::vector<std::pair<const char*, std::function<HRESULT()>>> calls = {
      {"CreateCoreWebView2Controller",
       [&] { return b.environment->CreateCoreWebView2Controller(parent, controller_done.Get()); }},
      {"CreateCoreWebView2ControllerOptions",
       [&] { return b.environment->CreateCoreWebView2ControllerOptions(&options); }},
      {"CreateCoreWebView2ControllerWithOptions",
       [&] {
         // The options are null because the call that would make them is refused as well. The
         // expected answer is still browser_gone, so the state of the browser has to count before
         // the arguments do.
         return b.environment->CreateCoreWebView2ControllerWithOptions(parent, nullptr,
                                                                       controller_done.Get());
       }},
      {"put_IsVisible", [&] { return b.controller->put_IsVisible(TRUE); }},
      {"put_Bounds",
       [&] {
         return b.controller->put_Bounds(RECT{0, 0, 10, 10});
       }},
      {"MoveFocus", [&] { return b.controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC); }},
      {"get_ParentWindow", [&] { return b.controller->get_ParentWindow(&h); }},
      {"NotifyParentWindowPositionChanged",
       [&] { return b.controller->NotifyParentWindowPositionChanged(); }},
      {"get_CoreWebView2", [&] { return b.controller->get_CoreWebView2(&web_view); }},
      {"get_Settings", [&] { return b.web_view->get_Settings(&settings); }},
      {"Navigate", [&] { return b.web_view->Navigate(L"https://korvex.example/"); }},
      {"Reload", [&] { return b.web_view->Reload(); }},
      {"AddScriptToExecuteOnDocumentCreated",
       [&] { return b.web_view->AddScriptToExecuteOnDocumentCreated(L"1", script_done.Get()); }},
      {"add_WindowCloseRequested",
       [&] { return b.web_view->add_WindowCloseRequested(close_requested.Get(), &t); }},
      {"remove_WindowCloseRequested", [&] { return b.web_view->remove_WindowCloseRequested(t); }},
      {"add_NewWindowRequested", [&] { return b.web_view->add_NewWindowRequested(new_window.Get(), &t); }},
      {"remove_NewWindowRequested", [&] { return b.web_view->remove_NewWindowRequested(t); }},
      {"add_WebMessageReceived", [&] { return b.web_view->add_WebMessageReceived(message.Get(), &t); }},
      {"remove_WebMessageReceived", [&] { return b.web_view->remove_WebMessageReceived(t); }},
      {"add_ProcessFailed", [&] { return b.web_view->add_ProcessFailed(failed.Get(), &t); }},
      {"remove_ProcessFailed", [&] { return b.web_view->remove_ProcessFailed(token); }},
      {"NavigateToString", [&] { return b.web_view->NavigateToString(L"<title>Korvex</title>"); }},
      {"add_NavigationStarting", [&] { return b.web_view->add_NavigationStarting(starting.Get(), &t); }},
      {"remove_NavigationStarting", [&] { return b.web_view->remove_NavigationStarting(t); }},
      {"add_NavigationCompleted", [&] { return b.web_view->add_NavigationCompleted(completed.Get(), &t); }},
      {"remove_NavigationCompleted", [&] { return b.web_view->remove_NavigationCompleted(t); }},
      {"add_DownloadStarting", [&] { return b.web_view4->add_DownloadStarting(download.Get(), &t); }},
      {"remove_DownloadStarting", [&] { return b.web_view4->remove_DownloadStarting(t); }},
      {"get_IsScriptEnabled", [&] { return s->get_IsScriptEnabled(&flag); }},
      {"put_IsScriptEnabled", [&] { return s->put_IsScriptEnabled(FALSE); }},
      {"get_IsStatusBarEnabled", [&] { return s->get_IsStatusBarEnabled(&flag); }},
      {"put_IsStatusBarEnabled", [&] { return s->put_IsStatusBarEnabled(FALSE); }},
      {"get_AreDevToolsEnabled", [&] { return s->get_AreDevToolsEnabled(&flag); }},
      {"put_AreDevToolsEnabled", [&] { return s->put_AreDevToolsEnabled(FALSE); }},
      {"get_AreDefaultContextMenusEnabled", [&] { return s->get_AreDefaultContextMenusEnabled(&flag); }},
      {"put_AreDefaultContextMenusEnabled", [&] { return s->put_AreDefaultContextMenusEnabled(FALSE); }},
      {"get_IsZoomControlEnabled", [&] { return s->get_IsZoomControlEnabled(&flag); }},
      {"put_IsZoomControlEnabled", [&] { return s->put_IsZoomControlEnabled(FALSE); }},
      {"get_IsPinchZoomEnabled", [&] { return s->get_IsPinchZoomEnabled(&flag); }},
      {"put_IsPinchZoomEnabled", [&] { return s->put_IsPinchZoomEnabled(FALSE); }},
      {"get_IsSwipeNavigationEnabled", [&] { return s->get_IsSwipeNavigationEnabled(&flag); }},
      {"put_IsSwipeNavigationEnabled", [&] { return s->put_IsSwipeNavigationEnabled(FALSE); }},
      {"get_IsNonClientRegionSupportEnabled", [&] { return s->get_IsNonClientRegionSupportEnabled(&flag); }},
      {"put_IsNonClientRegionSupportEnabled", [&] { return s->put_IsNonClientRegionSupportEnabled(TRUE); }},
  };
  // Compared as hex text so that a mismatch prints readable codes. EXPECT lets the loop go on, and
  // one run shows every call that answers wrongly.
  for (const auto& [name, call] : calls)
    EXPECT_EQ(hex_code(static_cast<std::uint32_t>(call())), hex_code(browser_gone)) << name;
  EXPECT_EQ(options, nullptr);
  EXPECT_EQ(web_view, nullptr);
  EXPECT_EQ(settings, nullptr);
  // Nor does a refused call owe anything.
  dispatch_what_is_posted();
  // Three calls in the table were given a counting handler: the two that create a controller and
  // the one that adds a script. A refusal must be the whole answer, with no completion after it.
  EXPECT_EQ(completions, 0);
}

// What the NavigationCompleted handlers were told, navigation by navigation.
struct Completed {
  // The defaults stay in place if a getter fails, so such a record reads as an unsuccessful
  // navigation with id 0 and matches no expected success.
  UINT64 id = 0;
  BOOL success = FALSE;
  COREWEBVIEW2_WEB_ERROR_STATUS status{};
  // Compares all three fields, so whole vectors can be checked at once for order, ids and
  // outcomes. `success` is a BOOL and has to be exactly TRUE to match.
  bool operator==(const Completed&) const = default;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// Completed; a failed comparison then shows the fields instead of raw bytes.
void PrintTo(const Completed& c, std::ostream* out) {
  *out << "{id " << c.id << (c.success ? ", success, " : ", failed, ") << static_cast<int>(c.status) << "}";
}

// The web view's navigations as its handlers see them; `cancel` says which
// (counted from 1 in the order they start) the NavigationStarting handler cancels.
struct Navigations {
  // Ids in the order the navigations started. Tests index this to build the completions they
  // expect, so no id value is assumed.
  std::vector<UINT64> started;
  std::vector<Completed> completed;

  // Both handlers hold `this` and are not removed again, so the object must stay where it is,
  // neither copied nor moved, for as long as messages are dispatched for the web view.
  Navigations(ICoreWebView2* web_view, std::function<bool(std::size_t)> cancel) {
    EventRegistrationToken token{};
    EXPECT_EQ(web_view->add_NavigationStarting(
                  make_callback<ICoreWebView2NavigationStartingEventHandler>(
                      [this, cancel](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
                        UINT64 id = 0;
                        args->get_NavigationId(&id);
                        // Recorded before `cancel` is asked, which makes the count start at 1: for
                        // the second navigation size() is 2, and a test cancelling n == 2 hits
                        // that one.
                        started.push_back(id);
                        return cancel(started.size()) ? args->put_Cancel(TRUE) : S_OK;
                      })
                      .Get(),
                  &token),
              S_OK);
    EXPECT_EQ(web_view->add_NavigationCompleted(
                  make_callback<ICoreWebView2NavigationCompletedEventHandler>(
                      [this](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
                        Completed c;
                        args->get_NavigationId(&c.id);
                        args->get_IsSuccess(&c.success);
                        args->get_WebErrorStatus(&c.status);
                        completed.push_back(c);
                        return S_OK;
                      })
                      .Get(),
                  &token),
              S_OK);
  }
  // Dispatches until `count` navigations have completed; says whether they did in time.
  bool wait_for(std::size_t count) {
    // The handlers run only when this thread dispatches its messages, so the condition pumps
    // before it looks. `count` is the total since construction, not a number of further
    // completions.
    return wait_until([&] {
      pump_messages();
      return completed.size() >= count;
    });
  }
};

constexpr Completed failed(UINT64 id, COREWEBVIEW2_WEB_ERROR_STATUS status) {
  return {id, FALSE, status};
}
// A success carries the UNKNOWN status too, so a failure with UNKNOWN differs from it in the
// `success` flag alone.
constexpr Completed succeeded(UINT64 id) {
  return {id, TRUE, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN};
}

// As the runtime's: a navigation the host cancels still completes, unsuccessfully and
// saying why, so that a host waiting for its completion is not left waiting.
TEST_F(StandinTest, ACancelledNavigationCompletesUnsuccessfullyAsCancelled) {
  TestWindow window;
  Browser browser(window.handle());
  ASSERT_NE(browser.web_view, nullptr);
  // Cancels the second address, the file one. The third then shows that the web view still
  // navigates after a cancellation.
  Navigations navigations(browser.web_view.Get(), [](std::size_t n) { return n == 2; });
  std::size_t made = 0;
  for (const wchar_t* uri :
       {L"https://korvex.example/app", L"file:///C:/Users/me/plan.txt", L"https://korvex.example/app#next"}) {
    ASSERT_EQ(browser.web_view->Navigate(uri), S_OK);
    // Waiting for each completion before the next Navigate keeps the navigations from overlapping,
    // so completions line up with the start order: totals of 1, 2 and 3.
    ASSERT_TRUE(navigations.wait_for(++made)) << to_utf8_lossy(uri);
  }
  ASSERT_EQ(navigations.started.size(), 3u);
  const std::vector<UINT64>& id = navigations.started;
  EXPECT_EQ(navigations.completed,
            (std::vector{succeeded(id[0]), failed(id[1], COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED),
                         succeeded(id[2])}));
}

// One outcome after another, for the navigations to a server only: the
// program's own page, shown meanwhile, counts for none of them.
TEST_F(StandinTest, TheNavigationFaultGivesItsOutcomesInTurnThenNavigationsSucceed) {
  // Four failures in all, 2 + 1 + 1, so of the six server navigations below the first four fail in
  // this order and the last two succeed.
  fail_with(L"navigation=DISCONNECTED:2/UNKNOWN:1/HOST_NAME_NOT_RESOLVED:1");
  TestWindow window;
  Browser browser(window.handle());
  ASSERT_NE(browser.web_view, nullptr);
  Navigations navigations(browser.web_view.Get(), [](std::size_t) { return false; });
  for (int i = 0; i < 6; ++i) {
    ASSERT_EQ(browser.web_view->Navigate(L"https://korvex.example/app"), S_OK);
    ASSERT_EQ(browser.web_view->NavigateToString(L"<title>Offline</title>"), S_OK);
    // Each round starts two navigations, one to the server and one to the page given as a string,
    // so the total to wait for is 2, 4 and so on up to 12.
    ASSERT_TRUE(navigations.wait_for(2 * (i + 1))) << i;
  }
  const std::vector<UINT64>& id = navigations.started;
  // Must hold before the ids are indexed below, up to id[11].
  ASSERT_EQ(id.size(), 12u);
  std::vector<Completed> servers;
  // Even positions are the server navigations and odd ones the page: round 2 completes at
  // positions 4 and 5, and position 4 is the UNKNOWN failure.
  for (std::size_t i = 0; i < navigations.completed.size(); i += 2)
    servers.push_back(navigations.completed[i]);
  EXPECT_EQ(servers, (std::vector{failed(id[0], COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED),
                                  failed(id[2], COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED),
                                  failed(id[4], COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN),
                                  failed(id[6], COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED),
                                  succeeded(id[8]), succeeded(id[10])}));
  // Had the page used up an outcome, one of these would have failed and the sequence above would
  // have shifted.
  for (std::size_t i = 1; i < navigations.completed.size(); i += 2)
    EXPECT_EQ(navigations.completed[i], succeeded(id[i])) << i;
}

}  // namespace
}  // namespace korvex::test
