// The controller and its browser window: a child of the host's window that
// paints the address it was last sent to and takes page actions by message.
#include "objects.h"
#include "record.h"

namespace korvex::webview2_standin {
namespace {

// Null until WM_NCCREATE has stored the pointer and again after WM_NCDESTROY has cleared it, so
// callers must test the result.
Surface* surface_of(HWND window) {
  return reinterpret_cast<Surface*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

// Draws the page as a plain fill with one centred line of text. A crashed page shows no text, and
// a page that was never navigated shows about:blank.
void paint(HWND window, Surface& surface) {
  // BeginPaint also validates the update region; without it Windows would keep sending WM_PAINT.
  PAINTSTRUCT paint{};
  const HDC dc = BeginPaint(window, &paint);
  RECT client{};
  GetClientRect(window, &client);
  const HBRUSH page = CreateSolidBrush(RGB(0xF4, 0xF6, 0xFA));
  FillRect(dc, &client, page);
  DeleteObject(page);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(0x20, 0x28, 0x38));
  std::wstring text = surface.crashed ? L"" : surface.address.empty() ? L"about:blank" : surface.address;
  DrawTextW(dc, text.data(), static_cast<int>(text.size()), &client, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  EndPaint(window, &paint);
  // What a screenshot waits for: a completed navigation painted where it can be seen.
  if (surface.shown_due && !surface.crashed && IsWindowVisible(window) && client.right > 0 && client.bottom > 0) {
    // Cleared before the report, so one completed navigation is told once. While the window is
    // hidden, empty or crashed the flag stays set, and a later paint makes the report.
    surface.shown_due = false;
    tell_shown(text);
  }
}

// Turns the message's bytes into a text by length, not by a terminator: "1,0" arrives as 6 bytes
// and gives 3 characters. The result travels back as the reply to SendMessageW.
LRESULT page_action(Surface& surface, const COPYDATASTRUCT& data) {
  if (surface.page == nullptr) return E_UNEXPECTED;
  const std::wstring_view argument(static_cast<const wchar_t*>(data.lpData), data.cbData / sizeof(wchar_t));
  // The page's handlers may destroy this window, and the host may drop its last reference.
  const ComPtr<WebView> page(surface.page);
  // Nothing may use the surface after this call, since the controller that owns it can be gone by
  // then.
  return page->perform(static_cast<PageAction>(data.dwData), argument);
}

// The window carries a plain pointer to its Surface, set from the creation parameter and dropped
// at WM_NCDESTROY. Messages outside that span get default handling.
LRESULT CALLBACK browser_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  Surface* surface = surface_of(window);
  if (surface == nullptr) return DefWindowProcW(window, message, wparam, lparam);
  switch (message) {
    case WM_ERASEBKGND: return 1;  // WM_PAINT covers every pixel
    case WM_PAINT: paint(window, *surface); return 0;
    case WM_COPYDATA: return page_action(*surface, *reinterpret_cast<const COPYDATASTRUCT*>(lparam));
    case WM_NCDESTROY:
      // Tells the controller that the window is gone, also when the host destroyed the parent and
      // this child went with it. The destructor then has nothing left to destroy.
      surface->window = nullptr;
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      break;
    default: break;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

void register_browser_class() {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  // The text is centred, so a change of either dimension must repaint the whole client area, not
  // just the uncovered strip.
  window_class.style = CS_HREDRAW | CS_VREDRAW;
  window_class.lpfnWndProc = browser_proc;
  window_class.hInstance = module_instance();
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  window_class.lpszClassName = browser_window_class;
  RegisterClassExW(&window_class);  // already registered: fine
}

}  // namespace

// Builds the controller first, because the window needs the address of its Surface at creation.
// The out parameter is set only on success; otherwise the half-made controller is released on
// return.
HRESULT Controller::create(HWND parent, std::shared_ptr<const Faults> faults,
                           std::shared_ptr<BrowserProcess> browser, ComPtr<Controller>& controller) {
  register_browser_class();
  auto made = make_object<Controller>(parent, std::move(faults), std::move(browser));
  // Visible from the start, as the runtime's controller is, but empty until it gets bounds.
  made->surface_->window =
      CreateWindowExW(0, browser_window_class, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, 0, 0,
                      parent, nullptr, module_instance(), made->surface_.get());
  if (made->surface_->window == nullptr) return HRESULT_FROM_WIN32(GetLastError());
  controller = std::move(made);
  return S_OK;
}

// Controller, view and window procedure work on the same Surface. The view gets the member
// browser_, because the parameter has already been moved from.
Controller::Controller(HWND parent, std::shared_ptr<const Faults> faults,
                       std::shared_ptr<BrowserProcess> browser)
    : parent_(parent), browser_(std::move(browser)), surface_(std::make_shared<Surface>()) {
  web_view_ = make_object<WebView>(surface_, std::move(faults), browser_);
}

// The window must go while surface_ still lives, as its procedure writes to the Surface during
// destruction.
Controller::~Controller() {
  if (surface_->window != nullptr) DestroyWindow(surface_->window);
  record(L"ICoreWebView2Controller released");
}

// The check shared by the methods that need the window. An exited browser is tested first, so the
// host hears browser_gone rather than an invalid handle.
HRESULT Controller::browser_window(HWND& window) const {
  window = surface_->window;
  if (browser_->exited) return browser_gone;
  return window != nullptr ? S_OK : HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE);
}

HRESULT Controller::put_IsVisible(BOOL visible) {
  const std::wstring call = L"ICoreWebView2Controller.put_IsVisible(" + flag(visible) + L")";
  HWND window = nullptr;
  if (const HRESULT result = browser_window(window); FAILED(result)) return record_result(call, result);
  // SW_SHOWNA shows the window without activating it, so making the page visible does not take the
  // activation from another window.
  ShowWindow(window, visible ? SW_SHOWNA : SW_HIDE);
  return record_result(call, S_OK);
}

HRESULT Controller::put_Bounds(RECT bounds) {
  const std::wstring call = L"ICoreWebView2Controller.put_Bounds(" + rect(bounds) + L")";
  HWND window = nullptr;
  if (const HRESULT result = browser_window(window); FAILED(result)) return record_result(call, result);
  // The rectangle is in the parent's client coordinates and its right and bottom are exclusive:
  // (10, 20, 810, 620) gives an 800 by 600 window at 10, 20.
  if (!SetWindowPos(window, nullptr, bounds.left, bounds.top, bounds.right - bounds.left,
                    bounds.bottom - bounds.top, SWP_NOZORDER | SWP_NOACTIVATE)) {
    return record_result(call, HRESULT_FROM_WIN32(GetLastError()));
  }
  return record_result(call, S_OK);
}

HRESULT Controller::MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) {
  const std::wstring call =
      L"ICoreWebView2Controller.MoveFocus(" + std::to_wstring(static_cast<int>(reason)) + L")";
  HWND window = nullptr;
  if (const HRESULT result = browser_window(window); FAILED(result)) return record_result(call, result);
  // The reason is recorded but makes no difference to where the focus goes.
  SetFocus(window);
  return record_result(call, S_OK);
}

HRESULT Controller::get_ParentWindow(HWND* parent) {
  const std::wstring call = L"ICoreWebView2Controller.get_ParentWindow()";
  // Needs only a living browser process, not the window, so it still answers after the browser
  // window was destroyed.
  if (browser_->exited) return record_result(call, browser_gone);
  if (parent == nullptr) return record_result(call, E_POINTER);
  *parent = parent_;
  return record_result(call, S_OK);
}

HRESULT Controller::NotifyParentWindowPositionChanged() {
  HWND window = nullptr;
  return record_result(L"ICoreWebView2Controller.NotifyParentWindowPositionChanged()",
                       browser_window(window));
}

HRESULT Controller::get_CoreWebView2(ICoreWebView2** web_view) {
  const std::wstring call = L"ICoreWebView2Controller.get_CoreWebView2()";
  if (browser_->exited) return record_result(call, browser_gone);
  if (web_view == nullptr) return record_result(call, E_POINTER);
  // The copy takes a reference of its own and Detach passes it to the caller, who must release it.
  ComPtr<ICoreWebView2> copy = web_view_;
  *web_view = copy.Detach();
  return record_result(call, S_OK);
}

}  // namespace korvex::webview2_standin
