// Navigations of the web view: what the host starts (Navigate,
// NavigateToString) and what the page starts (a dropped file or link),
// their NavigationStarting and NavigationCompleted events, the injected
// navigation faults, and Windows' word that the network changed.
#include <atomic>

#include "browser/offline/network_change.h"
#include "dispatcher.h"
#include "objects.h"
#include "record.h"

namespace korvex::webview2_standin {
namespace {

// One of these objects is passed to all NavigationStarting handlers of a navigation. They share
// cancel_, so the last put_Cancel decides. start_navigation reads it as soon as the handlers have
// returned; a cancel set later changes nothing.
class NavigationStartingArgs final : public ComObject<ICoreWebView2NavigationStartingEventArgs> {
 public:
  NavigationStartingArgs(std::wstring_view uri, UINT64 id, bool user_initiated)
      : uri_(uri), id_(id), user_initiated_(user_initiated) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return copy_out(uri_, uri); }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
    return copy_value(user_initiated_, value);
  }
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* value) override { return copy_value(BOOL{FALSE}, value); }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override { return copy_value(cancel_, cancel); }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
    cancel_ = cancel;
    return record_result(L"ICoreWebView2NavigationStartingEventArgs.put_Cancel(" + flag(cancel) + L")", S_OK);
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override { return copy_value(id_, id); }
  [[nodiscard]] bool cancelled() const { return cancel_ != FALSE; }

 private:
  void* find_interface(REFIID iid) override {
    return as_chain<IUnknown, ICoreWebView2NavigationStartingEventArgs>(iid);
  }
  std::wstring uri_;
  UINT64 id_;
  BOOL user_initiated_;
  BOOL cancel_ = FALSE;
};

// An empty failure_ means success, and get_IsSuccess and get_WebErrorStatus both derive from it,
// so they can't contradict each other. A cancelled navigation arrives here as a failure too, with
// OPERATION_CANCELED.
class NavigationCompletedArgs final : public ComObject<ICoreWebView2NavigationCompletedEventArgs> {
 public:
  NavigationCompletedArgs(UINT64 id, std::optional<COREWEBVIEW2_WEB_ERROR_STATUS> failure)
      : id_(id), failure_(failure) {}
  HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* success) override {
    return copy_value(failure_ ? FALSE : TRUE, success);
  }
  // As the runtime's: UNKNOWN for a navigation that succeeded.
  HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* status) override {
    return copy_value(failure_.value_or(COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN), status);
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override { return copy_value(id_, id); }

 private:
  void* find_interface(REFIID iid) override {
    return as_chain<IUnknown, ICoreWebView2NavigationCompletedEventArgs>(iid);
  }
  UINT64 id_;
  std::optional<COREWEBVIEW2_WEB_ERROR_STATUS> failure_;
};

// Unique in the process, as the runtime's are for a web view.
std::atomic<UINT64> last_navigation_id{0};

// Decides whether the injected navigation faults apply. The match is on the exact lowercase
// scheme, so file: and data: addresses don't count.
bool is_server_address(std::wstring_view uri) {
  return uri.starts_with(L"https://") || uri.starts_with(L"http://");
}

// Turns each three bytes into four digits of six bits, with = for the bytes missing at the end.
// "Hi" is 0x48 0x69, so group is 0x486900, its digits are 18, 6 and 36, and the text is "SGk=".
std::wstring base64(const std::string& bytes) {
  constexpr wchar_t digits[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::wstring text;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t left = bytes.size() - i;
    // The cast to an unsigned byte comes first because char may be signed: a UTF-8 byte above 0x7F
    // would otherwise spread its sign over the upper bits of group.
    std::uint32_t group = static_cast<std::uint8_t>(bytes[i]) << 16;
    if (left > 1) group |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[i + 1])) << 8;
    if (left > 2) group |= static_cast<std::uint8_t>(bytes[i + 2]);
    text += digits[group >> 18 & 63];
    text += digits[group >> 12 & 63];
    text += left > 1 ? digits[group >> 6 & 63] : L'=';
    text += left > 2 ? digits[group & 63] : L'=';
  }
  return text;
}

// The first call only measures and the second fills the buffer. The length is passed explicitly,
// so no terminator is counted; empty text measures 0 and gives an empty string.
std::string utf8(std::wstring_view text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                       nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size, nullptr,
                      nullptr);
  return bytes;
}

// The page's <title>, which the browser window shows in place of an address.
std::wstring title_of(std::wstring_view html) {
  const std::size_t open = html.find(L"<title>");
  if (open == std::wstring_view::npos) return {};
  // std::size counts the literal's terminator, hence the - 1. In "<title>Hi</title>" open is 0,
  // start is 7 and close is 9, which gives the two characters "Hi". A title without its closing
  // tag gives an empty one.
  const std::size_t start = open + std::size(L"<title>") - 1;
  const std::size_t close = html.find(L"</title>", start);
  return std::wstring(html.substr(start, close == std::wstring_view::npos ? 0 : close - start));
}

// A dropped file's address, as the browser makes it: file:/// and the path with forward slashes.
std::wstring file_address(std::wstring_view path) {
  std::wstring address = L"file:///";
  for (const wchar_t c : path) {
    if (c == L'\\')
      address += L'/';
    else if (c == L' ')
      address += L"%20";
    else
      address += c;
  }
  return address;
}

// The runtime refuses larger documents.
constexpr std::size_t navigate_to_string_limit = 2 * 1024 * 1024;

}  // namespace

HRESULT WebView::Navigate(LPCWSTR uri) {
  const std::wstring call = L"ICoreWebView2.Navigate(" + quoted(uri) + L")";
  // The checks come before any change, so a refused call leaves the address and the crashed state
  // as they were. An injected fault is answered ahead of the null check.
  if (browser_->exited) return record_result(call, browser_gone);
  if (const auto fault = faults_->call(L"navigate")) return record_result(call, *fault);
  if (uri == nullptr) return record_result(call, E_INVALIDARG);
  // The window shows the address at once, as it always has; a handler that cancels puts the last one back.
  std::wstring previous = std::exchange(surface_->address, uri);
  surface_->crashed = false;
  show_page();
  // Passing previous tells start_navigation that the address is shown already and what to put back
  // on a cancel.
  start_navigation({uri, uri, std::move(previous), false, is_server_address(uri)});
  return record_result(call, S_OK);
}

HRESULT WebView::NavigateToString(LPCWSTR html) {
  // Null is refused before anything else here, because the title for the record has to be read
  // from the document.
  if (html == nullptr) return record_result(L"ICoreWebView2.NavigateToString(null)", E_INVALIDARG);
  const std::wstring_view content(html);
  const std::wstring title = title_of(content);
  const std::wstring call = L"ICoreWebView2.NavigateToString(html titled " + quoted(title.c_str()) + L")";
  if (browser_->exited) return record_result(call, browser_gone);
  const std::string bytes = utf8(content);
  // The limit counts UTF-8 bytes, not characters: 700,000 euro signs take three bytes each,
  // 2,100,000 in all, and are refused, as the limit is 2,097,152. This stands before keep_document
  // so that a refused document doesn't replace the kept one.
  if (bytes.size() > navigate_to_string_limit) return record_result(call, E_INVALIDARG);
  keep_document(bytes);
  std::wstring previous = std::exchange(surface_->address, title);
  surface_->crashed = false;
  show_page();
  // The handlers get the whole document as a data: address, while the window shows its title. The
  // last false keeps navigation faults away, since no server is involved.
  start_navigation(
      {L"data:text/html;charset=utf-8;base64," + base64(bytes), title, std::move(previous), false, false});
  return record_result(call, S_OK);
}

void WebView::start_navigation(Navigation navigation) {
  // The id is taken at the call, so ids follow the order in which navigations were started, even
  // though their events come later.
  const UINT64 id = ++last_navigation_id;
  // The events run from a posted task, so Navigate returns before a handler hears of it. The
  // ComPtr keeps the web view alive until the task has run, and navigation is moved in because it
  // must outlast this call.
  post_task([self = ComPtr<WebView>(this), navigation = std::move(navigation), id] {
    // Asked again here because the browser process may have exited between the posting and the
    // running of the task; then no event is raised.
    if (self->browser_->exited) return;
    const auto args = make_object<NavigationStartingArgs>(navigation.uri, id, navigation.user_initiated);
    self->navigation_starting_.invoke(static_cast<ICoreWebView2*>(self.Get()), args.Get());
    Surface& surface = *self->surface_;
    if (args->cancelled()) {
      record(L"runtime: navigation " + std::to_wstring(id) + L" cancelled");
      // The old address returns only if this navigation's is still the one shown. If the host went
      // to A and then to B before this task ran, cancelling A leaves B in place.
      if (navigation.previous && surface.address == navigation.shown) {
        surface.address = *navigation.previous;
        self->show_page();
      }
      self->complete_navigation(id, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED);
      return;
    }
    // A navigation the page started has shown nothing so far; its address appears only now that no
    // handler has cancelled it.
    if (!navigation.previous) {
      surface.address = navigation.shown;
      surface.crashed = false;
      self->show_page();
    }
    std::optional<COREWEBVIEW2_WEB_ERROR_STATUS> failure;
    if (navigation.network) failure = self->faults_->navigation_failure(navigation.uri);
    if (failure) {
      record(L"runtime: navigation " + std::to_wstring(id) + L" to " + quoted(navigation.uri.c_str()) +
             L" failed: " + web_error_status_name(*failure));
    }
    // An empty failure reports success. A failed navigation still keeps its new address, unlike a
    // cancelled one.
    self->complete_navigation(id, failure);
  });
}

void WebView::complete_navigation(UINT64 id, std::optional<COREWEBVIEW2_WEB_ERROR_STATUS> failure) {
  // Posted once more, so NavigationCompleted is never raised from inside the NavigationStarting
  // task. A browser exit in between drops the event.
  post_task([self = ComPtr<WebView>(this), id, failure] {
    if (self->browser_->exited) return;
    const auto args = make_object<NavigationCompletedArgs>(id, failure);
    self->navigation_completed_.invoke(static_cast<ICoreWebView2*>(self.Get()), args.Get());
    // Only now is the page up; the paint that follows says so.
    if (!failure && self->surface_->window != nullptr) {
      self->surface_->shown_due = true;
      InvalidateRect(self->surface_->window, nullptr, TRUE);
    }
  });
}

// A page that does not handle a drop leaves it to the browser, which goes to what was dropped.
HRESULT WebView::drop(std::wstring_view dropped) {
  // Anything containing :// is taken as an address and used unchanged; the rest is treated as a
  // file path.
  const std::wstring uri =
      dropped.find(L"://") != std::wstring_view::npos ? std::wstring(dropped) : file_address(dropped);
  record(L"page: dropped, not handled: navigating to " + quoted(uri.c_str()));
  // With no previous address, the window keeps its old one until the handlers have run. S_OK
  // therefore says only that the navigation was queued, not that it went ahead.
  start_navigation({uri, uri, std::nullopt, true, is_server_address(uri)});
  return S_OK;
}

// Windows posts its word to the program's windows; nothing of it goes through the runtime.
HRESULT WebView::change_network() {
  record(L"runtime: the network changed");
  // The browser window sits inside the program's window, so the message goes to the root above it.
  // Without a window the call fails, though the change is already in the record.
  const HWND top = surface_->window ? GetAncestor(surface_->window, GA_ROOT) : nullptr;
  if (top == nullptr) return HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE);
  // Registering the same name gives the same number throughout the Windows session, so sender and
  // receiver need to share only the name.
  const UINT message = RegisterWindowMessageW(network_changed_message_name);
  return PostMessageW(top, message, 0, 0) ? S_OK : HRESULT_FROM_WIN32(GetLastError());
}

}  // namespace korvex::webview2_standin
