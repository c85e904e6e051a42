/*
 * Connects the browser control's events to small functions that answer with an HRESULT.
 * add_page_handlers registers for close, new-window and download requests in that order and stops
 * at the first failure, leaving the handlers added before it in place. add_web_message_handler
 * registers a callback that does nothing. The registration tokens are dropped.
 */
#include "browser/control/web_view_events.h"

#include <memory>
#include <string>

#include "browser/control/download_path.h"
#include "browser/control/hresult.h"
#include "browser/control/web_view_error.h"
#include "shell/co_task_text.h"
#include "shell/com_object.h"
#include "shell/wide.h"

namespace korvex {
namespace {

using Microsoft::WRL::ComPtr;

// A handler that finds a call failing hands the code back to WebView2 and stops.
HRESULT on_window_close_requested(HWND container) {
  // The control goes with its container; the main window stays open and empty.
  if (DestroyWindow(container)) return S_OK;
  // The last error has to be read straight after DestroyWindow fails, before another call can
  // overwrite it.
  return static_cast<HRESULT>(hresult_from_last_error(GetLastError()));
}

HRESULT on_new_window_requested(ICoreWebView2NewWindowRequestedEventArgs* args) {
  if (args == nullptr) return E_POINTER;
  // Handled is set without supplying a window, so WebView2 does not open a popup of its own.
  return args->put_Handled(TRUE);
}

HRESULT on_download_starting(ICoreWebView2DownloadStartingEventArgs* args) {
  if (args == nullptr) return E_POINTER;
  LPWSTR proposed = nullptr;
  if (const HRESULT read = args->get_ResultFilePath(&proposed); FAILED(read)) return read;
  // The getter allocates the string and the caller must free it; the owner does so on each return
  // below, while `proposed` stays readable until then.
  const CoTaskText owner(proposed);
  if (proposed == nullptr) return E_POINTER;
  const std::wstring path(as_wide(download_path_to_write(as_u16(proposed))));
  if (const HRESULT written = args->put_ResultFilePath(path.c_str()); FAILED(written)) return written;
  return args->put_Handled(TRUE);  // no download dialog
}

std::expected<void, WebViewError> add_download_handler(ICoreWebView2* web_view) {
  // DownloadStarting belongs to the fourth version of the interface. A runtime without it makes
  // the whole registration fail; the download handling is not silently left out.
  ComPtr<ICoreWebView2_4> web_view4;
  if (const HRESULT found = web_view->QueryInterface(IID_PPV_ARGS(&web_view4)); FAILED(found)) {
    return std::unexpected(failure_from_hresult(found));
  }
  const auto handler = make_callback<ICoreWebView2DownloadStartingEventHandler>(
      [](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) {
        return on_download_starting(args);
      });
  EventRegistrationToken token{};
  return check(web_view4->add_DownloadStarting(handler.Get(), &token));
}

}  // namespace

std::expected<void, WebViewError> add_page_handlers(ICoreWebView2* web_view, HWND container) {
  EventRegistrationToken token{};
  // The window handle is captured by value, because the callback runs long after this function has
  // returned.
  const auto close = make_callback<ICoreWebView2WindowCloseRequestedEventHandler>(
      [container](ICoreWebView2*, IUnknown*) { return on_window_close_requested(container); });
  if (auto added = check(web_view->add_WindowCloseRequested(close.Get(), &token)); !added) return added;
  const auto new_window = make_callback<ICoreWebView2NewWindowRequestedEventHandler>(
      [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
        return on_new_window_requested(args);
      });
  // Overwrites the token of the first registration, which is not needed since no handler is
  // removed.
  if (auto added = check(web_view->add_NewWindowRequested(new_window.Get(), &token)); !added) return added;
  return add_download_handler(web_view);
}

std::expected<void, WebViewError> add_web_message_handler(ICoreWebView2* web_view) {
  const auto ignore = make_callback<ICoreWebView2WebMessageReceivedEventHandler>(
      [](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs*) { return S_OK; });
  EventRegistrationToken token{};
  return check(web_view->add_WebMessageReceived(ignore.Get(), &token));
}

}  // namespace korvex
