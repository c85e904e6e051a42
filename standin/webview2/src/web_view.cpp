// The web view, its settings, its events and what its page can do.
#include <optional>
#include <vector>

#include "dispatcher.h"
#include "objects.h"
#include "process_failure.h"
#include "record.h"

namespace korvex::webview2_standin {
namespace {

using ScriptHandler = ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler;

// Built by open_window for one event. The handlers run before invoke returns, so open_window can
// read the Handled flag back from the same object right afterwards.
class NewWindowArgs final : public ComObject<ICoreWebView2NewWindowRequestedEventArgs> {
 public:
  explicit NewWindowArgs(std::wstring_view uri) : uri_(uri) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return copy_out(uri_, uri); }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
    handled_ = handled;
    return record_result(L"ICoreWebView2NewWindowRequestedEventArgs.put_Handled(" + flag(handled) + L")",
                         S_OK);
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override {
    if (handled == nullptr) return E_POINTER;
    *handled = handled_;
    return S_OK;
  }

 private:
  void* find_interface(REFIID iid) override {
    return as_chain<IUnknown, ICoreWebView2NewWindowRequestedEventArgs>(iid);
  }
  std::wstring uri_;
  BOOL handled_ = FALSE;
};

// Carries the proposed path and two flags to the DownloadStarting handlers, which may change all
// three. finish_download turns what they leave behind into a trace line through outcome().
class DownloadArgs final : public ComObject<ICoreWebView2DownloadStartingEventArgs> {
 public:
  explicit DownloadArgs(std::wstring_view proposed_path) : path_(proposed_path) {}
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override { return copy_value(cancel_, cancel); }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
    cancel_ = cancel;
    return record_result(L"ICoreWebView2DownloadStartingEventArgs.put_Cancel(" + flag(cancel) + L")", S_OK);
  }
  HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* path) override {
    record(L"ICoreWebView2DownloadStartingEventArgs.get_ResultFilePath() -> " + quoted(path_.c_str()));
    return copy_out(path_, path);
  }
  HRESULT STDMETHODCALLTYPE put_ResultFilePath(LPCWSTR path) override {
    // The call text is built before the null check, so that a refused path shows up in the trace
    // too. A refusal leaves the earlier path in place.
    const std::wstring call =
        L"ICoreWebView2DownloadStartingEventArgs.put_ResultFilePath(" + quoted(path) + L")";
    if (path == nullptr) return record_result(call, E_INVALIDARG);
    path_ = path;
    return record_result(call, S_OK);
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override { return copy_value(handled_, handled); }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
    handled_ = handled;
    return record_result(L"ICoreWebView2DownloadStartingEventArgs.put_Handled(" + flag(handled) + L")", S_OK);
  }

  // Read once the handlers have returned. Cancel wins over Handled: with both set, the line says
  // cancelled and names no path. Otherwise the path is the proposed one or the handler's
  // replacement, and the dialog is mentioned when Handled stayed FALSE.
  [[nodiscard]] std::wstring outcome() const {
    if (cancel_) return L"page: download cancelled";
    return L"page: download saved to " + quoted(path_.c_str()) +
           (handled_ ? L"" : L", download dialog shown");
  }

 private:
  void* find_interface(REFIID iid) override {
    return as_chain<IUnknown, ICoreWebView2DownloadStartingEventArgs>(iid);
  }
  std::wstring path_;
  BOOL cancel_ = FALSE;
  BOOL handled_ = FALSE;
};

class WebMessageArgs final : public ComObject<ICoreWebView2WebMessageReceivedEventArgs> {
 public:
  explicit WebMessageArgs(std::wstring_view message) : message_(message) {}
  // Hands out the message through copy_out on each call. Unlike the setters of the other argument
  // classes it leaves no trace line here.
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* message) override {
    return copy_out(message_, message);
  }

 private:
  void* find_interface(REFIID iid) override {
    return as_chain<IUnknown, ICoreWebView2WebMessageReceivedEventArgs>(iid);
  }
  std::wstring message_;
};

// A kind in decimal: the SDK's, and a few a newer runtime may add (as far as
// the enumeration's type can hold).
std::optional<COREWEBVIEW2_PROCESS_FAILED_KIND> process_failed_kind(std::wstring_view text) {
  // One or two digits, so the sum below cannot pass 99 or overflow. A leading zero is accepted:
  // "07" is 7.
  if (text.empty() || text.size() > 2) return std::nullopt;
  int value = 0;
  for (const wchar_t c : text) {
    if (c < L'0' || c > L'9') return std::nullopt;
    value = value * 10 + (c - L'0');
  }
  // Two digits still allow 16 to 99, which are refused here before the cast. "12" gives 1, then 1
  // * 10 + 2 = 12, and passes.
  if (value > 15) return std::nullopt;
  return static_cast<COREWEBVIEW2_PROCESS_FAILED_KIND>(value);
}

// Kinds in decimal, separated by commas: "1,0" is a renderer's exit queued
// right before its browser process's.
std::optional<std::vector<COREWEBVIEW2_PROCESS_FAILED_KIND>> process_failed_kinds(std::wstring_view text) {
  std::vector<COREWEBVIEW2_PROCESS_FAILED_KIND> kinds;
  // Takes one kind per round. For "1,0" the comma is at 1, so "1" is parsed and two characters are
  // dropped; the next round finds no comma, parses "0" and returns both. An empty piece, as in
  // "1," or an empty text, fails the whole list, so callers get every kind or none.
  for (;;) {
    const std::size_t comma = text.find(L',');
    const auto kind = process_failed_kind(text.substr(0, comma));
    if (!kind) return std::nullopt;
    kinds.push_back(*kind);
    if (comma == std::wstring_view::npos) return kinds;
    text.remove_prefix(comma + 1);
  }
}

// Runs from the task that AddScriptToExecuteOnDocumentCreated posts, after that call has returned.
// `number` is the count of scripts when this one was added, so the second script gets the id
// "script-2".
void complete_script(const std::shared_ptr<const Faults>& faults, std::size_t number,
                     const ComPtr<ScriptHandler>& handler) {
  // With this fault the thread's message loop is told to quit in place of the completion: the
  // handler is not invoked and no Invoke line is recorded.
  if (faults->quit_during(L"script")) {
    PostQuitMessage(0);
    return;
  }
  const std::wstring id = L"script-" + std::to_wstring(number);
  HRESULT result = S_OK;
  LPCWSTR delivered = id.c_str();
  // A failed completion delivers the fault's code and a null id. On success `delivered` points
  // into `id`, which must therefore live until Invoke returns.
  if (const auto fault = faults->completion(L"script")) {
    result = fault->code;
    delivered = nullptr;
  }
  record(L"ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler.Invoke(" + hex(result) + L", " +
         quoted(delivered) + L")");
  handler->Invoke(result, delivered);
}

}  // namespace

// --- Settings ---

HRESULT Settings::put(BOOL& setting, BOOL value, std::wstring_view interface_name, std::wstring_view name) {
  // `setting` refers to the member that the public setter passes in, so this one function serves
  // every property. The line is built first because a call refused after the browser's exit is
  // recorded as well; the member then keeps its value.
  const std::wstring call =
      std::wstring(interface_name) + L".put_" + std::wstring(name) + L"(" + flag(value) + L")";
  if (browser_->exited) return record_result(call, browser_gone);
  setting = value;
  return record_result(call, S_OK);
}

HRESULT Settings::get(BOOL setting, BOOL* value) const {
  // The browser's exit is checked before the pointer, so a null pointer after the exit yields
  // browser_gone, not E_POINTER. On either failure nothing is written.
  if (browser_->exited) return browser_gone;
  if (value == nullptr) return E_POINTER;
  *value = setting;
  return S_OK;
}

// Settings5, 6 and 9 can each be declared missing by the faults on their own; the other versions
// are answered without asking them. A host can thus find Settings7 and Settings8 while Settings5
// is missing. The cast to Settings9 fits the older two because it derives from them.
void* Settings::find_interface(REFIID iid) {
  constexpr wchar_t object[] = L"ICoreWebView2Settings";
  if (iid == __uuidof(ICoreWebView2Settings5)) {
    return optional_interface(object, L"ICoreWebView2Settings5", faults_->missing(L"settings5"),
                              static_cast<ICoreWebView2Settings9*>(this));
  }
  if (iid == __uuidof(ICoreWebView2Settings6)) {
    return optional_interface(object, L"ICoreWebView2Settings6", faults_->missing(L"settings6"),
                              static_cast<ICoreWebView2Settings9*>(this));
  }
  if (iid == __uuidof(ICoreWebView2Settings9)) {
    return optional_interface(object, L"ICoreWebView2Settings9", faults_->missing(L"settings9"),
                              static_cast<ICoreWebView2Settings9*>(this));
  }
  return as_chain<IUnknown, ICoreWebView2Settings, ICoreWebView2Settings2, ICoreWebView2Settings3,
                  ICoreWebView2Settings4, ICoreWebView2Settings7, ICoreWebView2Settings8>(iid);
}

HRESULT Settings::get_IsScriptEnabled(BOOL* value) {
  return get(script_, value);
}
HRESULT Settings::put_IsScriptEnabled(BOOL value) {
  return put(script_, value, L"ICoreWebView2Settings", L"IsScriptEnabled");
}
HRESULT Settings::get_IsStatusBarEnabled(BOOL* value) {
  return get(status_bar_, value);
}
HRESULT Settings::put_IsStatusBarEnabled(BOOL value) {
  return put(status_bar_, value, L"ICoreWebView2Settings", L"IsStatusBarEnabled");
}
HRESULT Settings::get_AreDevToolsEnabled(BOOL* value) {
  return get(dev_tools_, value);
}
HRESULT Settings::put_AreDevToolsEnabled(BOOL value) {
  return put(dev_tools_, value, L"ICoreWebView2Settings", L"AreDevToolsEnabled");
}
HRESULT Settings::get_AreDefaultContextMenusEnabled(BOOL* value) {
  return get(context_menus_, value);
}
HRESULT Settings::put_AreDefaultContextMenusEnabled(BOOL value) {
  return put(context_menus_, value, L"ICoreWebView2Settings", L"AreDefaultContextMenusEnabled");
}
HRESULT Settings::get_IsZoomControlEnabled(BOOL* value) {
  return get(zoom_control_, value);
}
HRESULT Settings::put_IsZoomControlEnabled(BOOL value) {
  return put(zoom_control_, value, L"ICoreWebView2Settings", L"IsZoomControlEnabled");
}
HRESULT Settings::get_IsPinchZoomEnabled(BOOL* value) {
  return get(pinch_zoom_, value);
}
HRESULT Settings::put_IsPinchZoomEnabled(BOOL value) {
  // The trace names the interface that declares the property, here Settings5, and not the object's
  // base interface. The same goes for Settings6 and Settings9 below.
  return put(pinch_zoom_, value, L"ICoreWebView2Settings5", L"IsPinchZoomEnabled");
}
HRESULT Settings::get_IsSwipeNavigationEnabled(BOOL* value) {
  return get(swipe_navigation_, value);
}
HRESULT Settings::put_IsSwipeNavigationEnabled(BOOL value) {
  return put(swipe_navigation_, value, L"ICoreWebView2Settings6", L"IsSwipeNavigationEnabled");
}
HRESULT Settings::get_IsNonClientRegionSupportEnabled(BOOL* value) {
  return get(non_client_region_, value);
}
HRESULT Settings::put_IsNonClientRegionSupportEnabled(BOOL value) {
  return put(non_client_region_, value, L"ICoreWebView2Settings9", L"IsNonClientRegionSupportEnabled");
}

// --- Event registrations ---

template <typename Handler>
HRESULT EventHandlers<Handler>::add(std::wstring_view call, Handler* handler, EventRegistrationToken* token,
                                    INT64& next_token, bool gone) {
  const std::wstring line = std::wstring(call) + L"(" + present(handler, L"handler") + L")";
  // The exit is checked before the arguments, so a dead browser answers browser_gone even for a
  // null handler.
  if (gone) return record_result(line, browser_gone);
  if (handler == nullptr || token == nullptr) return record_result(line, E_INVALIDARG);
  // `next_token` belongs to the web view and is shared by its events, so a token from one event
  // matches no registration of another. Refused calls return earlier and use up no number.
  token->value = next_token++;
  // The ComPtr holds a reference to the handler until remove() or the end of this object.
  handlers_.emplace_back(token->value, ComPtr<Handler>(handler));
  return record_result(line, S_OK);
}

template <typename Handler>
HRESULT EventHandlers<Handler>::remove(std::wstring_view call, EventRegistrationToken token, bool gone) {
  if (gone)
    return record_result(std::wstring(call) + L"(" + std::to_wstring(token.value) + L")", browser_gone);
  // A token that matches nothing erases nothing, and the call still succeeds. Removing the same
  // registration twice is therefore harmless to the others.
  std::erase_if(handlers_, [&](const auto& entry) { return entry.first == token.value; });
  return record_result(std::wstring(call) + L"(" + std::to_wstring(token.value) + L")", S_OK);
}

// --- The web view ---

WebView::WebView(std::shared_ptr<Surface> surface, std::shared_ptr<const Faults> faults,
                 std::shared_ptr<BrowserProcess> browser)
    : surface_(std::move(surface)),
      faults_(std::move(faults)),
      browser_(std::move(browser)),
      settings_(make_object<Settings>(faults_, browser_)) {
  // The surface does not own the view through this pointer. The destructor clears it, and
  // report_while_hung relies on that to notice that the view is gone.
  surface_->page = this;
}

WebView::~WebView() {
  surface_->page = nullptr;
}

void* WebView::find_interface(REFIID iid) {
  // DownloadStarting is registered through ICoreWebView2_4, so when the faults declare that
  // interface missing, a host must cope without download events.
  if (iid == __uuidof(ICoreWebView2_4)) {
    return optional_interface(L"ICoreWebView2", L"ICoreWebView2_4", faults_->missing(L"webview4"),
                              static_cast<ICoreWebView2_4*>(this));
  }
  return as_chain<IUnknown, ICoreWebView2, ICoreWebView2_2, ICoreWebView2_3>(iid);
}

HRESULT WebView::get_Settings(ICoreWebView2Settings** settings) {
  const std::wstring call = L"ICoreWebView2.get_Settings()";
  if (browser_->exited) return record_result(call, browser_gone);
  if (settings == nullptr) return record_result(call, E_POINTER);
  // Each caller gets the same settings object with a reference of its own: the copy adds one and
  // Detach hands it over, for the caller to release.
  ComPtr<ICoreWebView2Settings> copy = settings_;
  *settings = copy.Detach();
  return record_result(call, S_OK);
}

HRESULT WebView::Reload() {
  const std::wstring call = L"ICoreWebView2.Reload()";
  if (browser_->exited) return record_result(call, browser_gone);
  // An injected failure returns before any state changes, so a hung page stays hung and a crashed
  // one stays empty.
  if (const auto fault = faults_->call(L"reload")) return record_result(call, *fault);
  end_unresponsive_episode();
  // Must be cleared before show_page, which shows an empty text as long as the flag is set.
  surface_->crashed = false;
  show_page();
  return record_result(call, S_OK);
}

// The window's text is what the page shows: nothing while it is crashed.
void WebView::show_page() {
  // Without a window there is nothing to show; the crashed flag and the address stay on the
  // surface.
  if (surface_->window == nullptr) return;
  SetWindowTextW(surface_->window, surface_->crashed ? L"" : surface_->address.c_str());
  InvalidateRect(surface_->window, nullptr, TRUE);
}

HRESULT WebView::AddScriptToExecuteOnDocumentCreated(LPCWSTR script, ScriptHandler* handler) {
  const std::wstring call = L"ICoreWebView2.AddScriptToExecuteOnDocumentCreated(" + quoted(script) + L", " +
                            present(handler, L"handler") + L")";
  if (browser_->exited) return record_result(call, browser_gone);
  if (const auto fault = faults_->call(L"script")) return record_result(call, *fault);
  if (script == nullptr) return record_result(call, E_INVALIDARG);
  // Stored before the completion is arranged, because the size of the list is the number in the
  // script's id. A script added without a handler counts too.
  scripts_.emplace_back(script);
  // No result is recorded with the call here, as the outcome follows in the line that
  // complete_script writes.
  record(call);
  if (faults_->exit_during(L"script")) {
    // The completion never comes: its browser process is gone.
    record(L"runtime: browser process exits while the script is added");
    // The call itself succeeds, yet its handler gets no completion. What the host hears of instead
    // is the ProcessFailed event that this posts.
    exit_browser_process();
    return S_OK;
  }
  if (handler != nullptr) {
    // The completion is posted, so it cannot run inside the call that asked for it. The task takes
    // its own share of the faults, the browser and the handler and copies the number now: it needs
    // no web view, and scripts added later do not alter the id.
    post_task([faults = faults_, browser = browser_, number = scripts_.size(),
               handler = ComPtr<ScriptHandler>(handler)] {
      // The browser may exit between posting and running. The completion is then dropped silently.
      if (!browser->exited) complete_script(faults, number, handler);
    });
  }
  return S_OK;
}

HRESULT WebView::add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                                        EventRegistrationToken* token) {
  return web_message_received_.add(L"ICoreWebView2.add_WebMessageReceived", handler, token, next_token_,
                                   browser_->exited);
}
HRESULT WebView::remove_WebMessageReceived(EventRegistrationToken token) {
  return web_message_received_.remove(L"ICoreWebView2.remove_WebMessageReceived", token, browser_->exited);
}
HRESULT WebView::add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                                        EventRegistrationToken* token) {
  return new_window_requested_.add(L"ICoreWebView2.add_NewWindowRequested", handler, token, next_token_,
                                   browser_->exited);
}
HRESULT WebView::remove_NewWindowRequested(EventRegistrationToken token) {
  return new_window_requested_.remove(L"ICoreWebView2.remove_NewWindowRequested", token, browser_->exited);
}
HRESULT WebView::add_WindowCloseRequested(ICoreWebView2WindowCloseRequestedEventHandler* handler,
                                          EventRegistrationToken* token) {
  return close_requested_.add(L"ICoreWebView2.add_WindowCloseRequested", handler, token, next_token_,
                              browser_->exited);
}
HRESULT WebView::remove_WindowCloseRequested(EventRegistrationToken token) {
  return close_requested_.remove(L"ICoreWebView2.remove_WindowCloseRequested", token, browser_->exited);
}
HRESULT WebView::add_DownloadStarting(ICoreWebView2DownloadStartingEventHandler* handler,
                                      EventRegistrationToken* token) {
  return download_starting_.add(L"ICoreWebView2_4.add_DownloadStarting", handler, token, next_token_,
                                browser_->exited);
}
HRESULT WebView::remove_DownloadStarting(EventRegistrationToken token) {
  return download_starting_.remove(L"ICoreWebView2_4.remove_DownloadStarting", token, browser_->exited);
}
HRESULT WebView::add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler,
                                   EventRegistrationToken* token) {
  return process_failed_.add(L"ICoreWebView2.add_ProcessFailed", handler, token, next_token_,
                             browser_->exited);
}
HRESULT WebView::remove_ProcessFailed(EventRegistrationToken token) {
  return process_failed_.remove(L"ICoreWebView2.remove_ProcessFailed", token, browser_->exited);
}

HRESULT WebView::add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                        EventRegistrationToken* token) {
  return navigation_starting_.add(L"ICoreWebView2.add_NavigationStarting", handler, token, next_token_,
                                  browser_->exited);
}
HRESULT WebView::remove_NavigationStarting(EventRegistrationToken token) {
  return navigation_starting_.remove(L"ICoreWebView2.remove_NavigationStarting", token, browser_->exited);
}
HRESULT WebView::add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* handler,
                                         EventRegistrationToken* token) {
  return navigation_completed_.add(L"ICoreWebView2.add_NavigationCompleted", handler, token, next_token_,
                                   browser_->exited);
}
HRESULT WebView::remove_NavigationCompleted(EventRegistrationToken token) {
  return navigation_completed_.remove(L"ICoreWebView2.remove_NavigationCompleted", token, browser_->exited);
}

// --- Page actions ---

HRESULT WebView::perform(PageAction action, std::wstring_view argument) {
  // What `argument` means depends on the action: a list of kinds, an address, a path or a message.
  // The actions called without it ignore whatever was passed. A value outside the enumeration
  // falls through to E_INVALIDARG.
  switch (action) {
    case PageAction::WindowClose: return close_window(argument);
    case PageAction::NewWindow: return open_window(argument);
    case PageAction::Download: return start_download(argument);
    case PageAction::WebMessage: return post_message(argument);
    case PageAction::ProcessFailed: return fail_process(argument);
    case PageAction::PageResponds: return respond_again();
    case PageAction::NetworkChanged: return change_network();
    case PageAction::FileDropped: return drop(argument);
    case PageAction::NewVersionInstalled: return install_new_version();
    case PageAction::HostCrashes: return crash_host();
  }
  return E_INVALIDARG;
}

// The processes of a closed page may still fail, and the runtime still tells
// this web view: `then` lists their kinds, as for a failed process.
HRESULT WebView::close_window(std::wstring_view then) {
  record(L"page: window.close()" + (then.empty() ? std::wstring() : L", then kind " + std::wstring(then)));
  // The list is parsed before the event is raised, so a malformed one closes nothing. An empty
  // `then` is valid here and means no failures, although process_failed_kinds would refuse an
  // empty text.
  const auto kinds = then.empty() ? std::optional(std::vector<COREWEBVIEW2_PROCESS_FAILED_KIND>())
                                  : process_failed_kinds(then);
  if (!kinds) return E_INVALIDARG;
  const HRESULT result =
      close_requested_.invoke(static_cast<ICoreWebView2*>(this), static_cast<IUnknown*>(nullptr));
  // The failures follow the close handlers. The value returned is that of the close event,
  // whatever these kinds do.
  for (const COREWEBVIEW2_PROCESS_FAILED_KIND kind : *kinds) fail_one_process(kind);
  return result;
}

HRESULT WebView::open_window(std::wstring_view uri) {
  record(L"page: window.open(" + quoted(std::wstring(uri).c_str()) + L")");
  const auto args = make_object<NewWindowArgs>(uri);
  // The handlers run inside this call, so the flag read below is their final answer. Without a
  // handler it stays FALSE and the page is said to have opened its window.
  const HRESULT result = new_window_requested_.invoke(static_cast<ICoreWebView2*>(this), args.Get());
  BOOL handled = FALSE;
  args->get_Handled(&handled);
  record(handled ? L"page: no new window" : L"page: new window opened");
  return result;
}

// As the runtime's: a link whose response is a file starts a navigation that
// commits nothing; DownloadStarting and the navigation's completion, failed
// with CONNECTION_ABORTED, follow in either order (download=completed-first).
HRESULT WebView::start_download(std::wstring_view proposed_path) {
  const std::wstring path(proposed_path);
  record(L"page: download proposed as " + quoted(path.c_str()));
  const std::size_t name_at = path.find_last_of(L"\\/") + 1;  // 0 without a folder
  // The search for the slash that ends the host starts after "://". With https that separator is
  // at 5, so it starts at 8. If no slash follows, host_end is npos and substr takes the whole
  // address. If there is no "://", npos + 3 wraps to 2 and the result goes unused, since the next
  // statement picks the fixed origin.
  const std::size_t host_end = source_.find(L'/', source_.find(L"://") + 3);
  const std::wstring origin =
      source_.find(L"://") == std::wstring::npos ? L"https://download.invalid" : source_.substr(0, host_end);
  start_navigation(
      {origin + L"/download/" + path.substr(name_at), surface_->address, std::nullopt, true, true, path});
  return S_OK;
}

void WebView::finish_download(UINT64 id, const std::wstring& proposed_path) {
  record(L"runtime: navigation " + std::to_wstring(id) + L" became a download");
  // The task holds a reference, so the view outlives a host that lets go of it before the task
  // runs. The path is copied for the same reason.
  const auto download = [self = ComPtr<WebView>(this), proposed_path] {
    // A browser that exited in the meantime starts no download: neither the event nor an outcome
    // line appears.
    if (self->browser_->exited) return;
    const auto args = make_object<DownloadArgs>(proposed_path);
    self->download_starting_.invoke(static_cast<ICoreWebView2*>(self.Get()), args.Get());
    record(args->outcome());
  };
  // Both branches do the same two things and differ only in their order, so a host can be tested
  // against either sequence of events.
  if (faults_->download_completes_first()) {
    complete_navigation(id, COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED);
    post_task(download);
  } else {
    post_task(download);
    complete_navigation(id, COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED);
  }
}

HRESULT WebView::post_message(std::wstring_view message) {
  record(L"page: postMessage(" + quoted(std::wstring(message).c_str()) + L")");
  const auto args = make_object<WebMessageArgs>(message);
  return web_message_received_.invoke(static_cast<ICoreWebView2*>(this), args.Get());
}

// As the runtime's: the browser process takes the browser window with it
// before the host hears of it; a renderer that exits leaves an empty page.
// Either way the event comes after what the user sees, from the thread's
// dispatch: never inside the message that caused it. Several kinds are
// queued back to back, before the host hears of the first.
HRESULT WebView::fail_process(std::wstring_view argument) {
  record(L"runtime: process failed, kind " + std::wstring(argument));
  // A malformed list is reported as E_INVALIDARG even when the browser has already exited, and no
  // kind from it takes effect.
  const auto kinds = process_failed_kinds(argument);
  if (!kinds) return E_INVALIDARG;
  if (browser_->exited) return browser_gone;
  // Each kind changes the state at once and only queues its event. For "1,0" the page is emptied
  // and then the window destroyed before the handler for kind 1 runs, so that handler already
  // finds the browser gone.
  for (const COREWEBVIEW2_PROCESS_FAILED_KIND kind : *kinds) fail_one_process(kind);
  return S_OK;
}

// Once the browser process is gone, what else it reports is only reports.
void WebView::fail_one_process(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
  // In a list such as "0,1" the first kind ends the browser, and the second then skips this block
  // and is merely posted. close_window can also arrive here with the browser already gone.
  if (!browser_->exited) {
    if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
      exit_browser_process();
      // exit_browser_process posts the event itself; going on to the end would report it twice.
      // The same holds for the return after start_unresponsive_episode.
      return;
    }
    if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE) {
      start_unresponsive_episode();
      return;
    }
    if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED) {
      // A renderer that has exited is no longer hung, so the repeated reports must end. This kind
      // then goes on to the common post below.
      end_unresponsive_episode();
      surface_->crashed = true;
      show_page();
    }
  }
  post_process_failed(kind);
}

void WebView::exit_browser_process() {
  note_browser_process_exit();
  end_unresponsive_episode();
  // Set before the window goes, because DestroyWindow sends its messages synchronously: host code
  // that runs during them must already get browser_gone from this view.
  browser_->exited = true;
  browser_->profile.reset();  // the folder is free for the next browser
  if (surface_->window != nullptr) DestroyWindow(surface_->window);
  // Queued last, so that by the time a handler runs the profile is released and the window
  // destroyed, and the host can start another browser on the folder.
  post_process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
}

// The event is told to this web view's handlers even when the host has let
// go of it meanwhile, as the runtime's queued events are.
void WebView::post_process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind, unsigned delay_ms) {
  // The reference in the task keeps the view and its handler list alive until the event is
  // delivered.
  post_task(
      [self = ComPtr<WebView>(this), kind] {
        const auto args = process_failed_args(kind);
        self->process_failed_.invoke(static_cast<ICoreWebView2*>(self.Get()), args.Get());
      },
      delay_ms);
}

namespace {

unsigned unresponsive_interval_ms() {
  wchar_t text[16];
  const DWORD length =
      GetEnvironmentVariableW(L"KORVEX_WEBVIEW2_STANDIN_UNRESPONSIVE_MS", text, std::size(text));
  unsigned value = 0;
  // The function returns 0 when the variable is unset or empty, and the needed size when the
  // buffer is too small. Six digits at most keep the value below 1000000, far from overflow.
  if (length == 0 || length >= std::size(text) || length > 6) return 5000;
  for (DWORD i = 0; i < length; ++i) {
    if (text[i] < L'0' || text[i] > L'9') return 5000;
    value = value * 10 + static_cast<unsigned>(text[i] - L'0');
  }
  // "250" builds up as 2, 25, 250. Zero falls back to 5000, so the reports do not repeat without a
  // pause.
  return value > 0 ? value : 5000;
}

// Reports the hung renderer every `interval_ms` while episode `episode` of the page lasts.
void report_while_hung(std::weak_ptr<Surface> weak, unsigned episode, unsigned interval_ms) {
  // Each run posts the next one, so one report is pending at a time. The interval is read when the
  // episode starts and stays the same throughout.
  post_task(
      [weak, episode, interval_ms] {
        const auto surface = weak.lock();
        // The weak pointer lets the surface go while a report is pending. If the surface or its
        // page is gone, the chain ends without a trace line.
        if (!surface || surface->page == nullptr) return;
        // Comparing numbers, not a yes or no, stops an old chain even when the page hangs again
        // before its timer fires: with episode 1 over and 2 begun, hung is 2, chain 1 stops and
        // chain 2 carries on alone.
        if (surface->hung != episode) {
          // Traced, so that a test sees the reports end rather than waiting for none to come.
          record(L"runtime: unresponsive reports stop");
          return;
        }
        record(L"runtime: render process still unresponsive");
        const auto args = process_failed_args(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE);
        // Holds the page while its handlers run, as one of them may release the host's last
        // reference.
        const ComPtr<WebView> page(surface->page);
        page->report_unresponsive(args.Get());
        // Posted even if a handler has just ended the episode. The next run notices that, so the
        // line about the end comes one interval later.
        report_while_hung(weak, episode, interval_ms);
      },
      interval_ms);
}

// Shared by the web views of this module, and raised before use: the first episode is 1, because 0
// on a surface means not hung.
unsigned next_episode = 0;

}  // namespace

// Lets report_while_hung, a free function, reach this view's handlers. It invokes them directly
// because its caller already runs from a posted task.
HRESULT WebView::report_unresponsive(ICoreWebView2ProcessFailedEventArgs* args) {
  return process_failed_.invoke(static_cast<ICoreWebView2*>(this), args);
}

// The page stays as it was, frozen: the runtime tells the host at once and
// then again and again until the page is reloaded or responds by itself.
void WebView::start_unresponsive_episode() {
  // A new number also replaces an episode still going on, whose chain then stops at its next turn.
  surface_->hung = ++next_episode;
  post_process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE);
  // The first report was posted above without waiting, so this chain begins one full interval
  // later.
  report_while_hung(surface_, surface_->hung, unresponsive_interval_ms());
}

void WebView::end_unresponsive_episode() {
  // Nothing is cancelled here: the pending report finds that its number no longer matches and
  // stops itself. Calling this on a page that is not hung changes nothing.
  surface_->hung = 0;
}

HRESULT WebView::install_new_version() {
  record(L"runtime: a newer version is installed");
  // The news is announced by the environment, so it needs a live browser that still has one.
  if (browser_->exited || browser_->environment == nullptr) return browser_gone;
  browser_->environment->announce_new_version();
  return S_OK;
}

HRESULT WebView::respond_again() {
  record(L"page: responds again");
  // Ends a hang only. A crashed page stays empty, since the crashed flag is left to Reload.
  end_unresponsive_episode();
  return S_OK;
}

// An in-process runtime library can take its host down: a write through a
// null pointer on the host's UI thread, from the thread's dispatch once the
// message that asked for it has been answered.
HRESULT WebView::crash_host() {
  record(L"page: the host process crashes");
  post_task([] {
    // Both volatiles matter: the pointer has to be read at run time and the write has to be
    // carried out, so the compiler cannot drop the access as undefined behaviour.
    volatile int* volatile nowhere = nullptr;
    *nowhere = 1;
  });
  return S_OK;
}

}  // namespace korvex::webview2_standin
