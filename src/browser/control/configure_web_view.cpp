/*
 * Sets up the web view of a new controller, from its settings to its first page and the focus.
 * configure_web_view runs the steps in a fixed order and carries one result through them, so the
 * first failure skips everything after it and is returned. Handlers and the document script are in
 * place before Navigate, because the first page would otherwise load without them. Adding the
 * script completes asynchronously: the wait dispatches the thread's messages, so other window code
 * can run in the middle of the setup.
 */
#include "browser/control/configure_web_view.h"

#include <string>
#include <variant>

#include "browser/control/await_completion.h"
#include "browser/control/follow_main_window.h"
#include "browser/control/navigation_guard.h"
#include "browser/control/web_view_error.h"
#include "browser/control/web_view_events.h"
#include "browser/control/web_view_values.h"
#include "shell/com_object.h"

namespace korvex {
namespace {

using Microsoft::WRL::ComPtr;
using Done = std::expected<void, WebViewError>;

struct Setting {
  // A pointer to a setter of the base interface, which lets one loop call them all. Setters of
  // later interfaces do not fit this type and go through put_if_supported.
  HRESULT (STDMETHODCALLTYPE ICoreWebView2Settings::*put)(BOOL);
  BOOL value;
};

// In this order; the user agent, accelerator keys, script dialogs and web
// messages keep the control's defaults.
constexpr Setting settings_table[] = {
    {&ICoreWebView2Settings::put_IsStatusBarEnabled, FALSE},
    {&ICoreWebView2Settings::put_AreDefaultContextMenusEnabled, TRUE},
    {&ICoreWebView2Settings::put_IsZoomControlEnabled, FALSE},
    {&ICoreWebView2Settings::put_AreDevToolsEnabled, FALSE},
    {&ICoreWebView2Settings::put_IsScriptEnabled, TRUE},
};

// Older runtimes lack the interface; then the setting is skipped.
template <typename Settings>
Done put_if_supported(ICoreWebView2Settings* settings, HRESULT (STDMETHODCALLTYPE Settings::*put)(BOOL),
                      BOOL value) {
  ComPtr<Settings> newer;
  // A missing interface counts as success; a setter that exists and fails is still an error.
  if (FAILED(settings->QueryInterface(IID_PPV_ARGS(&newer)))) return {};
  return check((newer.Get()->*put)(value));
}

Done apply_settings(ICoreWebView2* web_view) {
  ComPtr<ICoreWebView2Settings> settings;
  if (auto got = check(web_view->get_Settings(&settings)); !got) return got;
  // Covers a call that reports success but hands back no object.
  if (settings == nullptr) return std::unexpected(failure_from_hresult(E_POINTER));
  for (const Setting& setting : settings_table) {
    if (auto put = check((settings.Get()->*setting.put)(setting.value)); !put) return put;
  }
  // Each later interface is asked for on its own, so a runtime that has Settings5 but not
  // Settings9 still gets pinch zoom turned off.
  if (auto put = put_if_supported(settings.Get(), &ICoreWebView2Settings5::put_IsPinchZoomEnabled, FALSE);
      !put) {
    return put;
  }
  if (auto put =
          put_if_supported(settings.Get(), &ICoreWebView2Settings6::put_IsSwipeNavigationEnabled, FALSE);
      !put) {
    return put;
  }
  return put_if_supported(settings.Get(), &ICoreWebView2Settings9::put_IsNonClientRegionSupportEnabled, TRUE);
}

Done add_document_script(ICoreWebView2* web_view, const WaitCancel& cancel) {
  // Shared with the handler, which captures it by value: after a cancelled wait this function has
  // returned, but a late completion still has somewhere to write. The monostate stands for plain
  // success, as the script's id is not kept.
  const auto pending = make_pending<std::monostate>();
  const auto handler = make_callback<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
      [pending](HRESULT code, LPCWSTR) {
        *pending = SUCCEEDED(code) ? std::expected<std::monostate, WebViewError>()
                                   : std::unexpected(failure_from_hresult(code));
        // S_OK even when the script could not be added; that failure travels through `pending`
        // instead.
        return S_OK;
      });
  if (auto added = check(web_view->AddScriptToExecuteOnDocumentCreated(document_script, handler.Get()));
      !added) {
    return added;
  }
  // Waits for the handler, as the accepted call alone does not mean the script is registered. A
  // cancelled wait comes back as an error and so stops the setup before the navigation.
  if (auto completed = await_completion(pending, cancel); !completed)
    return std::unexpected(std::move(completed.error()));
  return {};
}

Done show_and_focus(ICoreWebView2Controller* controller, bool take_focus) {
  if (auto shown = check(controller->put_IsVisible(TRUE)); !shown) return shown;
  // Without take_focus the control is shown and the focus stays where it is.
  if (!take_focus) return {};
  return check(controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC));
}

Done add_process_failed_handler(ICoreWebView2* web_view, ICoreWebView2ProcessFailedEventHandler* handler) {
  // The token is dropped, so the handler cannot be removed again through it; the same holds for
  // the navigation handlers.
  EventRegistrationToken token{};
  return check(web_view->add_ProcessFailed(handler, &token));
}

// Before the first navigation, so that its failure is seen too.
Done add_navigation_handlers(ICoreWebView2* web_view, const NavigationHandlers& handlers) {
  // The guard goes in first, and if it cannot be added the setup fails rather than navigating
  // without it.
  if (auto guarded = add_navigation_guard(web_view); !guarded) return guarded;
  EventRegistrationToken token{};
  if (auto added = check(web_view->add_NavigationStarting(handlers.starting.Get(), &token)); !added)
    return added;
  return check(web_view->add_NavigationCompleted(handlers.completed.Get(), &token));
}

}  // namespace

std::expected<ComPtr<ICoreWebView2>, WebViewError> web_view_of(ICoreWebView2Controller* controller) {
  ComPtr<ICoreWebView2> web_view;
  if (auto got = check(controller->get_CoreWebView2(&web_view)); !got)
    return std::unexpected(std::move(got.error()));
  if (web_view == nullptr) return std::unexpected(failure_from_hresult(E_POINTER));
  return web_view;
}

std::expected<void, WebViewError> configure_web_view(ICoreWebView2Controller* controller, ICoreWebView2* view,
                                                     const WebViewWindows& windows,
                                                     std::wstring_view start_address,
                                                     ICoreWebView2ProcessFailedEventHandler* process_failed,
                                                     const NavigationHandlers& navigation, bool take_focus,
                                                     const WaitCancel& cancel) {
  Done done = apply_settings(view);
  if (done) done = add_page_handlers(view, windows.container);
  if (done) done = add_process_failed_handler(view, process_failed);
  if (done) done = add_document_script(view, cancel);
  if (done) done = add_web_message_handler(view);
  if (done) done = add_navigation_handlers(view, navigation);
  // Navigate needs a terminated string, which a string_view does not promise; the temporary copy
  // lives until the call returns.
  if (done) done = check(view->Navigate(std::wstring(start_address).c_str()));
  if (!done) return done;
  // Reached only when every earlier step succeeded, so a control whose setup failed is neither
  // hooked to the main window nor shown.
  follow_main_window(windows.main_window, controller);
  return show_and_focus(controller, take_focus);
}

}  // namespace korvex
