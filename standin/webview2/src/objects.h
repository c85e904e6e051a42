// The stand-in's objects behind the SDK's interfaces.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "com_object.h"
#include "delays.h"
#include "faults.h"
#include "webview2_standin_control.h"

namespace korvex::webview2_standin {

class WebView;

// The browser process behind one environment and everything made from it.
// Once it has exited, those objects refuse every call, as the runtime's
// closed objects do, and no completion it owed comes any more.
struct BrowserProcess {
  bool exited = false;
};
inline constexpr HRESULT browser_gone = static_cast<HRESULT>(0x8007139F);  // ERROR_INVALID_STATE

// What the browser window shows and whom it tells about page actions; shared
// by the controller, which owns the window, and its web view.
struct Surface {
  HWND window = nullptr;    // gone once the window is destroyed
  std::wstring address;     // the last navigation
  WebView* page = nullptr;  // while the web view lives
  bool crashed = false;     // its renderer failed: nothing is shown until a reload
  unsigned hung = 0;        // the unresponsive episode under way, 0 for none
  bool shown_due = false;   // a navigation completed: its first paint in a visible window is recorded
};

class Environment final : public ComObject<ICoreWebView2Environment10> {
 public:
  Environment(std::shared_ptr<const Faults> faults, Delays delays)
      : faults_(std::move(faults)), delays_(delays) {}

  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override;
  HRESULT STDMETHODCALLTYPE
  CreateCoreWebView2ControllerOptions(ICoreWebView2ControllerOptions** options) override;
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2ControllerWithOptions(
      HWND parent, ICoreWebView2ControllerOptions* options,
      ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override;

 private:
  void* find_interface(REFIID iid) override;
  HRESULT start_controller(std::wstring_view call, HWND parent,
                           ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler);
  std::shared_ptr<const Faults> faults_;
  Delays delays_;
  std::shared_ptr<BrowserProcess> browser_ = std::make_shared<BrowserProcess>();
};

class Controller final : public ComObject<ICoreWebView2Controller> {
 public:
  // Makes the browser window inside `parent`.
  [[nodiscard]] static HRESULT create(HWND parent, std::shared_ptr<const Faults> faults,
                                      std::shared_ptr<BrowserProcess> browser,
                                      ComPtr<Controller>& controller);
  Controller(HWND parent, std::shared_ptr<const Faults> faults, std::shared_ptr<BrowserProcess> browser);
  ~Controller() override;

  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override;
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override;
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override;
  HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parent) override;
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override;
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** web_view) override;

 private:
  void* find_interface(REFIID iid) override { return as_chain<IUnknown, ICoreWebView2Controller>(iid); }
  // The browser window, or the failure of a call that needs it.
  [[nodiscard]] HRESULT browser_window(HWND& window) const;
  HWND parent_;
  std::shared_ptr<BrowserProcess> browser_;
  std::shared_ptr<Surface> surface_;
  ComPtr<WebView> web_view_;
};

class Settings final : public ComObject<ICoreWebView2Settings9> {
 public:
  Settings(std::shared_ptr<const Faults> faults, std::shared_ptr<BrowserProcess> browser)
      : faults_(std::move(faults)), browser_(std::move(browser)) {}

  HRESULT STDMETHODCALLTYPE get_IsScriptEnabled(BOOL* value) override;
  HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL value) override;
  HRESULT STDMETHODCALLTYPE get_IsStatusBarEnabled(BOOL* value) override;
  HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL value) override;
  HRESULT STDMETHODCALLTYPE get_AreDevToolsEnabled(BOOL* value) override;
  HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL value) override;
  HRESULT STDMETHODCALLTYPE get_AreDefaultContextMenusEnabled(BOOL* value) override;
  HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL value) override;
  HRESULT STDMETHODCALLTYPE get_IsZoomControlEnabled(BOOL* value) override;
  HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL value) override;
  HRESULT STDMETHODCALLTYPE get_IsPinchZoomEnabled(BOOL* value) override;
  HRESULT STDMETHODCALLTYPE put_IsPinchZoomEnabled(BOOL value) override;
  HRESULT STDMETHODCALLTYPE get_IsSwipeNavigationEnabled(BOOL* value) override;
  HRESULT STDMETHODCALLTYPE put_IsSwipeNavigationEnabled(BOOL value) override;
  HRESULT STDMETHODCALLTYPE get_IsNonClientRegionSupportEnabled(BOOL* value) override;
  HRESULT STDMETHODCALLTYPE put_IsNonClientRegionSupportEnabled(BOOL value) override;

 private:
  void* find_interface(REFIID iid) override;
  HRESULT put(BOOL& setting, BOOL value, std::wstring_view interface_name, std::wstring_view name);
  HRESULT get(BOOL setting, BOOL* value) const;
  std::shared_ptr<const Faults> faults_;
  std::shared_ptr<BrowserProcess> browser_;
  // The runtime's defaults.
  BOOL script_ = TRUE, status_bar_ = TRUE, dev_tools_ = TRUE, context_menus_ = TRUE, zoom_control_ = TRUE;
  BOOL pinch_zoom_ = TRUE, swipe_navigation_ = TRUE, non_client_region_ = FALSE;
};

// Handlers registered for one event, invoked in registration order.
template <typename Handler>
class EventHandlers {
 public:
  // `gone`: the browser process has exited, and the call is refused.
  HRESULT add(std::wstring_view call, Handler* handler, EventRegistrationToken* token, INT64& next_token,
              bool gone);
  HRESULT remove(std::wstring_view call, EventRegistrationToken token, bool gone);
  // The first failure a handler returns, else S_OK.
  template <typename... Args>
  HRESULT invoke(Args... args) const {
    const auto handlers = handlers_;  // a handler may register or remove others
    HRESULT result = S_OK;
    for (const auto& entry : handlers) {
      const HRESULT returned = entry.second->Invoke(args...);
      if (SUCCEEDED(result)) result = returned;
    }
    return result;
  }

 private:
  std::vector<std::pair<INT64, ComPtr<Handler>>> handlers_;
};

class WebView final : public ComObject<ICoreWebView2_4> {
 public:
  WebView(std::shared_ptr<Surface> surface, std::shared_ptr<const Faults> faults,
          std::shared_ptr<BrowserProcess> browser);
  ~WebView() override;

  // What a page in the browser window does; gives the handlers' result.
  HRESULT perform(PageAction action, std::wstring_view argument);
  // The browser process exits: the browser window goes, every object of its
  // environment refuses its calls, and ProcessFailed follows from the thread's dispatch.
  void exit_browser_process();
  // One more report of the hung renderer, to the ProcessFailed handlers.
  HRESULT report_unresponsive(ICoreWebView2ProcessFailedEventArgs* args);

  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override;
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override;
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override;
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                                                   EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken token) override;
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                                                   EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken token) override;
  HRESULT STDMETHODCALLTYPE add_WindowCloseRequested(ICoreWebView2WindowCloseRequestedEventHandler* handler,
                                                     EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE remove_WindowCloseRequested(EventRegistrationToken token) override;
  HRESULT STDMETHODCALLTYPE add_DownloadStarting(ICoreWebView2DownloadStartingEventHandler* handler,
                                                 EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE remove_DownloadStarting(EventRegistrationToken token) override;
  HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler,
                                              EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken token) override;
  HRESULT STDMETHODCALLTYPE Reload() override;
  HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) override;
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                                   EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken token) override;
  HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* handler,
                                                    EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken token) override;

 private:
  // A top-level navigation, told to the NavigationStarting handlers and then,
  // unless one cancels it, shown and told to the NavigationCompleted
  // handlers, each from the thread's dispatch.
  struct Navigation {
    std::wstring uri;
    std::wstring shown;                    // what the page shows once it is there
    std::optional<std::wstring> previous;  // shown already, in place of this
    bool user_initiated = false;
    bool network = false;  // goes to a server: the navigation fault counts for it
  };
  void start_navigation(Navigation navigation);
  void complete_navigation(UINT64 id, std::optional<COREWEBVIEW2_WEB_ERROR_STATUS> failure);
  HRESULT drop(std::wstring_view dropped);
  HRESULT change_network();
  void* find_interface(REFIID iid) override;
  HRESULT close_window(std::wstring_view then);
  HRESULT open_window(std::wstring_view uri);
  HRESULT start_download(std::wstring_view proposed_path);
  HRESULT post_message(std::wstring_view message);
  HRESULT fail_process(std::wstring_view kinds);
  void fail_one_process(COREWEBVIEW2_PROCESS_FAILED_KIND kind);
  HRESULT respond_again();
  void start_unresponsive_episode();
  void end_unresponsive_episode();
  void post_process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind, unsigned delay_ms = 0);
  void show_page();

  std::shared_ptr<Surface> surface_;
  std::shared_ptr<const Faults> faults_;
  std::shared_ptr<BrowserProcess> browser_;
  ComPtr<Settings> settings_;
  std::vector<std::wstring> scripts_;
  INT64 next_token_ = 1;
  EventHandlers<ICoreWebView2WindowCloseRequestedEventHandler> close_requested_;
  EventHandlers<ICoreWebView2NewWindowRequestedEventHandler> new_window_requested_;
  EventHandlers<ICoreWebView2DownloadStartingEventHandler> download_starting_;
  EventHandlers<ICoreWebView2WebMessageReceivedEventHandler> web_message_received_;
  EventHandlers<ICoreWebView2ProcessFailedEventHandler> process_failed_;
  EventHandlers<ICoreWebView2NavigationStartingEventHandler> navigation_starting_;
  EventHandlers<ICoreWebView2NavigationCompletedEventHandler> navigation_completed_;
};

// A QueryInterface for one of the interfaces a fault can make missing: recorded,
// and `found` unless it is missing.
void* optional_interface(std::wstring_view object, std::wstring_view interface_name, bool missing,
                         void* found);

}  // namespace korvex::webview2_standin
