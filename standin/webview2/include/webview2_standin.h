// Our test double of the WebView2 SDK's header: the interfaces the host uses,
// with the SDK's names and method signatures but interface ids of our own.
// It is not binary compatible with the real runtime and does not need to be.
#pragma once

#include <eventtoken.h>
#include <objbase.h>
#include <windows.h>

// Interface ids of our own, one family told apart by the last byte, declared
// so that __uuidof, IID_PPV_ARGS and ComPtr::As work as with the SDK.
#if defined(_MSC_VER)
#define KORVEX_STANDIN_INTERFACE(name, n) \
  struct __declspec(uuid("4b6f7276-7857-5632-9000-0000000000" #n)) __declspec(novtable) name
#else
// The name is declared first because __CRT_UUID_DECL specialises templates on it, and the last
// line is left open for the base and body that follow each use. The number is pasted after 0x, so
// it must be two hex digits without a prefix: 3a becomes 0x3a. Two interfaces with the same number
// would share an id, and QueryInterface could not tell them apart.
#define KORVEX_STANDIN_INTERFACE(name, n)                                                            \
  struct name;                                                                                       \
  __CRT_UUID_DECL(name, 0x4b6f7276, 0x7857, 0x5632, 0x90, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x##n) \
  struct name
#endif

// Sets the direction in which the loader looks through the release channels: from stable towards
// canary, or the other way round. Zero keeps the usual order.
typedef enum COREWEBVIEW2_CHANNEL_SEARCH_KIND {
  COREWEBVIEW2_CHANNEL_SEARCH_KIND_MOST_STABLE = 0,
  COREWEBVIEW2_CHANNEL_SEARCH_KIND_LEAST_STABLE = 1,
} COREWEBVIEW2_CHANNEL_SEARCH_KIND;

// Bit flags, so channels combine: STABLE with DEV is 0x5. The | of two values gives an integer in
// C++, which needs a cast back to this type before it is passed on.
typedef enum COREWEBVIEW2_RELEASE_CHANNELS {
  COREWEBVIEW2_RELEASE_CHANNELS_NONE = 0x0,
  COREWEBVIEW2_RELEASE_CHANNELS_STABLE = 0x1,
  COREWEBVIEW2_RELEASE_CHANNELS_BETA = 0x2,
  COREWEBVIEW2_RELEASE_CHANNELS_DEV = 0x4,
  COREWEBVIEW2_RELEASE_CHANNELS_CANARY = 0x8,
} COREWEBVIEW2_RELEASE_CHANNELS;

// Zero is the browser's default look, so an option that starts zeroed leaves the scroll bars as
// they are.
typedef enum COREWEBVIEW2_SCROLLBAR_STYLE {
  COREWEBVIEW2_SCROLLBAR_STYLE_DEFAULT = 0,
  COREWEBVIEW2_SCROLLBAR_STYLE_FLUENT_OVERLAY = 1,
} COREWEBVIEW2_SCROLLBAR_STYLE;

// Tells the web view where focus enters: NEXT suits tabbing forward into the page, at its first
// element, and PREVIOUS tabbing backward, at its last. PROGRAMMATIC is for focus given by code.
typedef enum COREWEBVIEW2_MOVE_FOCUS_REASON {
  COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC = 0,
  COREWEBVIEW2_MOVE_FOCUS_REASON_NEXT = 1,
  COREWEBVIEW2_MOVE_FOCUS_REASON_PREVIOUS = 2,
} COREWEBVIEW2_MOVE_FOCUS_REASON;

// Declared ahead because the interfaces below name one another before their definitions; the
// controller's completion handler, for example, takes a controller that is defined further down.
// Pointers to an incomplete type are enough for these signatures.
struct ICoreWebView2;
struct ICoreWebView2Controller;
struct ICoreWebView2Environment;
struct ICoreWebView2ControllerOptions;

// --- Environment options: implemented by the host, read by the loader ---

KORVEX_STANDIN_INTERFACE(ICoreWebView2CustomSchemeRegistration, 01) : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_SchemeName(LPWSTR * schemeName) = 0;
};

// By COM convention a string getter hands out a new CoTaskMemAlloc copy, which the caller frees.
// The host is the one implementing these, so returning a pointer to its own buffer would let the
// loader free memory that the host still uses.
KORVEX_STANDIN_INTERFACE(ICoreWebView2EnvironmentOptions, 11) : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR * value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Language(LPWSTR * value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR * value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL * allow) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) = 0;
};

// Derives from IUnknown and not from the first options interface, as do the numbered ones after
// it. An options object therefore inherits each one it supports separately, and its QueryInterface
// must answer each id with the pointer to that base.
KORVEX_STANDIN_INTERFACE(ICoreWebView2EnvironmentOptions2, 12) : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_ExclusiveUserDataFolderAccess(BOOL * value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ExclusiveUserDataFolderAccess(BOOL value) = 0;
};

// TRUE leaves crash dumps to the host instead of having them sent off by the browser.
KORVEX_STANDIN_INTERFACE(ICoreWebView2EnvironmentOptions3, 13) : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_IsCustomCrashReportingEnabled(BOOL * value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsCustomCrashReportingEnabled(BOOL value) = 0;
};

// The getter returns an array of interface pointers through its second argument: with two
// registrations, count is 2 and the array holds two pointers. The array comes from CoTaskMemAlloc
// and its elements carry a reference each, so the caller releases the elements and then frees the
// array.
KORVEX_STANDIN_INTERFACE(ICoreWebView2EnvironmentOptions4, 14) : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetCustomSchemeRegistrations(
      UINT32 * count, ICoreWebView2CustomSchemeRegistration * **schemeRegistrations) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetCustomSchemeRegistrations(
      UINT32 count, ICoreWebView2CustomSchemeRegistration * *schemeRegistrations) = 0;
};

// The real runtime has tracking prevention on by default, so an implementation whose field merely
// starts as FALSE turns it off.
KORVEX_STANDIN_INTERFACE(ICoreWebView2EnvironmentOptions5, 15) : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_EnableTrackingPrevention(BOOL * value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_EnableTrackingPrevention(BOOL value) = 0;
};

// Extensions are off by default in the real runtime. Environments that share a user data folder
// must be created with matching options, or the later creation fails.
KORVEX_STANDIN_INTERFACE(ICoreWebView2EnvironmentOptions6, 16) : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_AreBrowserExtensionsEnabled(BOOL * value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AreBrowserExtensionsEnabled(BOOL value) = 0;
};

// The two settings work together: the channels limit what may be used, and the search kind orders
// what is left. BETA with CANARY (0xA) and LEAST_STABLE tries canary first, then beta.
KORVEX_STANDIN_INTERFACE(ICoreWebView2EnvironmentOptions7, 17) : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_ChannelSearchKind(COREWEBVIEW2_CHANNEL_SEARCH_KIND * value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ChannelSearchKind(COREWEBVIEW2_CHANNEL_SEARCH_KIND value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ReleaseChannels(COREWEBVIEW2_RELEASE_CHANNELS * value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ReleaseChannels(COREWEBVIEW2_RELEASE_CHANNELS value) = 0;
};

// Belongs to the environment, so the choice is made before any web view exists and holds for those
// created from it.
KORVEX_STANDIN_INTERFACE(ICoreWebView2EnvironmentOptions8, 18) : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_ScrollBarStyle(COREWEBVIEW2_SCROLLBAR_STYLE * value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ScrollBarStyle(COREWEBVIEW2_SCROLLBAR_STYLE value) = 0;
};

// --- Completion handlers: implemented by the host ---

KORVEX_STANDIN_INTERFACE(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, 21) : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, ICoreWebView2Environment * result) = 0;
};

// Called after the creating call has returned, so that call's own success does not mean there is a
// controller. Check errorCode before using createdController, and take a reference to keep it: the
// pointer is only lent for the call.
KORVEX_STANDIN_INTERFACE(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, 22) : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode,
                                           ICoreWebView2Controller * createdController) = 0;
};

// The id names the added script. The string is lent for the call, so a handler that wants it later
// must copy it.
KORVEX_STANDIN_INTERFACE(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, 23)
    : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, LPCWSTR id) = 0;
};

// --- Environment and controller ---

KORVEX_STANDIN_INTERFACE(ICoreWebView2Environment, 31) : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parentWindow, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler * handler) = 0;
};
// The SDK's chain up to the interface with controller options; the steps in
// between add nothing the host uses.
KORVEX_STANDIN_INTERFACE(ICoreWebView2Environment2, 32) : public ICoreWebView2Environment{};
// An empty step has the same method table as its base but an id of its own, which QueryInterface
// must answer separately.
KORVEX_STANDIN_INTERFACE(ICoreWebView2Environment3, 33) : public ICoreWebView2Environment2{};
// Because the chain is single inheritance, an object implementing the last step can answer the ids
// of all earlier steps with the same pointer.
KORVEX_STANDIN_INTERFACE(ICoreWebView2Environment4, 34) : public ICoreWebView2Environment3{};
KORVEX_STANDIN_INTERFACE(ICoreWebView2Environment5, 35) : public ICoreWebView2Environment4{};
KORVEX_STANDIN_INTERFACE(ICoreWebView2Environment6, 36) : public ICoreWebView2Environment5{};
KORVEX_STANDIN_INTERFACE(ICoreWebView2Environment7, 37) : public ICoreWebView2Environment6{};
KORVEX_STANDIN_INTERFACE(ICoreWebView2Environment8, 38) : public ICoreWebView2Environment7{};
KORVEX_STANDIN_INTERFACE(ICoreWebView2Environment9, 39) : public ICoreWebView2Environment8{};
// Creating a controller with options takes three steps in order: get an options object from this
// environment, fill it in, then pass it to CreateCoreWebView2ControllerWithOptions. The plain
// creation call is still inherited, for a caller that needs no options.
KORVEX_STANDIN_INTERFACE(ICoreWebView2Environment10, 3a) : public ICoreWebView2Environment9 {
  virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2ControllerOptions(ICoreWebView2ControllerOptions *
                                                                        *options) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2ControllerWithOptions(
      HWND parentWindow, ICoreWebView2ControllerOptions * options,
      ICoreWebView2CreateCoreWebView2ControllerCompletedHandler * handler) = 0;
};

// Made by the environment, not by the host. Values must be set before the object is passed to the
// creating call; a profile name read back is the caller's to free with CoTaskMemFree.
KORVEX_STANDIN_INTERFACE(ICoreWebView2ControllerOptions, 41) : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_ProfileName(LPWSTR * value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ProfileName(LPCWSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsInPrivateModeEnabled(BOOL * value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsInPrivateModeEnabled(BOOL value) = 0;
};

// Ties the web view to its parent window. The web view does not follow the parent by itself: the
// host passes new bounds, in the parent's client coordinates, when the size changes, and calls
// NotifyParentWindowPositionChanged when the window moves, so that popups open in the right place.
// get_CoreWebView2 returns a reference that the caller must release.
KORVEX_STANDIN_INTERFACE(ICoreWebView2Controller, 42) : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL isVisible) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) = 0;
  virtual HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND * parentWindow) = 0;
  virtual HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2 * *coreWebView2) = 0;
};

// --- Settings: a chain ---

KORVEX_STANDIN_INTERFACE(ICoreWebView2Settings, 51) : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_IsScriptEnabled(BOOL * isScriptEnabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL isScriptEnabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsStatusBarEnabled(BOOL * isStatusBarEnabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL isStatusBarEnabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AreDevToolsEnabled(BOOL * areDevToolsEnabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL areDevToolsEnabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AreDefaultContextMenusEnabled(BOOL * enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsZoomControlEnabled(BOOL * enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL enabled) = 0;
};
// Unlike the environment options, the settings form a chain: a pointer to a later step converts to
// an earlier one without a query, while going from ICoreWebView2Settings to a later step needs
// QueryInterface.
KORVEX_STANDIN_INTERFACE(ICoreWebView2Settings2, 52) : public ICoreWebView2Settings{};
KORVEX_STANDIN_INTERFACE(ICoreWebView2Settings3, 53) : public ICoreWebView2Settings2{};
KORVEX_STANDIN_INTERFACE(ICoreWebView2Settings4, 54) : public ICoreWebView2Settings3{};
// Pinch zoom is separate from IsZoomControlEnabled, which covers the keyboard and Ctrl with the
// mouse wheel. Switching off zoom by the user takes both settings.
KORVEX_STANDIN_INTERFACE(ICoreWebView2Settings5, 55) : public ICoreWebView2Settings4 {
  virtual HRESULT STDMETHODCALLTYPE get_IsPinchZoomEnabled(BOOL * enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsPinchZoomEnabled(BOOL enabled) = 0;
};
// Covers going back and forward in the history by a swipe on a touch screen. Through the chain, a
// pointer to this step also reaches the pinch-zoom setting.
KORVEX_STANDIN_INTERFACE(ICoreWebView2Settings6, 56) : public ICoreWebView2Settings5 {
  virtual HRESULT STDMETHODCALLTYPE get_IsSwipeNavigationEnabled(BOOL * enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsSwipeNavigationEnabled(BOOL enabled) = 0;
};
KORVEX_STANDIN_INTERFACE(ICoreWebView2Settings7, 57) : public ICoreWebView2Settings6{};
KORVEX_STANDIN_INTERFACE(ICoreWebView2Settings8, 58) : public ICoreWebView2Settings7{};
// When enabled, parts of the page styled with app-region: drag act like a title bar and move the
// window.
KORVEX_STANDIN_INTERFACE(ICoreWebView2Settings9, 59) : public ICoreWebView2Settings8 {
  virtual HRESULT STDMETHODCALLTYPE get_IsNonClientRegionSupportEnabled(BOOL * enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsNonClientRegionSupportEnabled(BOOL enabled) = 0;
};

// --- Event arguments ---

KORVEX_STANDIN_INTERFACE(ICoreWebView2NewWindowRequestedEventArgs, 61) : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR * uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Handled(BOOL * handled) = 0;
};

// Fails when the page posted something other than a string, such as an object, so the result must
// be checked before the pointer is used. On success the caller frees the string with
// CoTaskMemFree.
KORVEX_STANDIN_INTERFACE(ICoreWebView2WebMessageReceivedEventArgs, 62) : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR * webMessageAsString) = 0;
};

// Cancel and Handled are independent: Cancel stops the download, while Handled only hides the
// browser's own download display and lets the download go on. A handler that wants to refuse a
// file must set Cancel.
KORVEX_STANDIN_INTERFACE(ICoreWebView2DownloadStartingEventArgs, 63) : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Cancel(BOOL * cancel) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR * resultFilePath) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ResultFilePath(LPCWSTR resultFilePath) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Handled(BOOL * handled) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;
};

// --- Event handlers: implemented by the host ---

KORVEX_STANDIN_INTERFACE(ICoreWebView2WindowCloseRequestedEventHandler, 71) : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2 * sender, IUnknown * args) = 0;
};

// Unless the handler sets Handled to TRUE before it returns, the browser opens a window of its own
// for the request.
KORVEX_STANDIN_INTERFACE(ICoreWebView2NewWindowRequestedEventHandler, 72) : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2 * sender,
                                           ICoreWebView2NewWindowRequestedEventArgs * args) = 0;
};

// Runs on the thread that created the web view, through its message loop, so a handler that blocks
// also holds up the window's messages and later web view events.
KORVEX_STANDIN_INTERFACE(ICoreWebView2WebMessageReceivedEventHandler, 73) : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2 * sender,
                                           ICoreWebView2WebMessageReceivedEventArgs * args) = 0;
};

// The sender comes as the base ICoreWebView2, although the event is registered on ICoreWebView2_4;
// a handler needing the later step has to query for it.
KORVEX_STANDIN_INTERFACE(ICoreWebView2DownloadStartingEventHandler, 74) : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2 * sender,
                                           ICoreWebView2DownloadStartingEventArgs * args) = 0;
};

// --- The web view: a chain ---

KORVEX_STANDIN_INTERFACE(ICoreWebView2, 81) : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings * *settings) = 0;
  virtual HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR javaScript, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler * handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_WebMessageReceived(
      ICoreWebView2WebMessageReceivedEventHandler * handler, EventRegistrationToken * token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_NewWindowRequested(
      ICoreWebView2NewWindowRequestedEventHandler * eventHandler, EventRegistrationToken * token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_WindowCloseRequested(
      ICoreWebView2WindowCloseRequestedEventHandler * eventHandler, EventRegistrationToken * token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_WindowCloseRequested(EventRegistrationToken token) = 0;
};
// Empty step, there so that the chain up to ICoreWebView2_4 has the SDK's shape.
KORVEX_STANDIN_INTERFACE(ICoreWebView2_2, 82) : public ICoreWebView2{};
KORVEX_STANDIN_INTERFACE(ICoreWebView2_3, 83) : public ICoreWebView2_2{};
// The token written by add_DownloadStarting is what remove_DownloadStarting needs, so keep it if
// the handler is to be removed. The web view holds a reference to a registered handler; a handler
// that in turn holds the web view forms a cycle that lasts until one side lets go.
KORVEX_STANDIN_INTERFACE(ICoreWebView2_4, 84) : public ICoreWebView2_3 {
  virtual HRESULT STDMETHODCALLTYPE add_DownloadStarting(
      ICoreWebView2DownloadStartingEventHandler * eventHandler, EventRegistrationToken * token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_DownloadStarting(EventRegistrationToken token) = 0;
};

// The loader's entry point. An empty user data folder means the one named by
// WEBVIEW2_USER_DATA_FOLDER, as with the real loader.
STDAPI CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browserExecutableFolder, PCWSTR userDataFolder,
    ICoreWebView2EnvironmentOptions* environmentOptions,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* environmentCreatedHandler);
