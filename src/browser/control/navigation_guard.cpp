/*
 * Registers a handler that reads each starting navigation's address and cancels it when the scheme
 * is file. The token is dropped, so the handler stays for the life of the web view.
 */
#include "browser/control/navigation_guard.h"

#include "browser/control/navigation_address.h"
#include "shell/co_task_text.h"
#include "shell/com_object.h"
#include "shell/wide.h"

namespace korvex {
namespace {

HRESULT on_navigation_starting(ICoreWebView2NavigationStartingEventArgs* args) {
  if (args == nullptr) return E_POINTER;
  LPWSTR uri = nullptr;
  if (const HRESULT read = args->get_Uri(&uri); FAILED(read)) return read;
  // The text belongs to the reader, so it gets an owner before any return below.
  const CoTaskText owner(uri);
  if (uri == nullptr || !is_file_address(as_u16(uri))) return S_OK;
  return args->put_Cancel(TRUE);
}

}  // namespace

std::expected<void, WebViewError> add_navigation_guard(ICoreWebView2* web_view) {
  const auto guard = make_callback<ICoreWebView2NavigationStartingEventHandler>(
      [](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
        return on_navigation_starting(args);
      });
  EventRegistrationToken token{};
  return check(web_view->add_NavigationStarting(guard.Get(), &token));
}

}  // namespace korvex
