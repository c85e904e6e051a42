#include "window/main_window.h"

#include <ole2.h>
#include <shobjidl.h>
#include <wrl/client.h>

#include <cstdint>
#include <source_location>
#include <utility>

#include "shell/fatal.h"
#include "shell/system_error.h"
#include "shell/text.h"
#include "window/dark_mode.h"
#include "window/dpi.h"
#include "window/drop_target.h"
#include "window/window_procedure.h"
#include "window/window_state.h"

namespace korvex {

static_assert(style_bits::visible == WS_VISIBLE && style_bits::clip_siblings == WS_CLIPSIBLINGS &&
              style_bits::caption == WS_CAPTION && style_bits::system_menu == WS_SYSMENU &&
              style_bits::thick_frame == WS_THICKFRAME && style_bits::minimize_box == WS_MINIMIZEBOX &&
              style_bits::maximize_box == WS_MAXIMIZEBOX);
static_assert(style_bits::ex_window_edge == WS_EX_WINDOWEDGE &&
              style_bits::ex_accept_files == WS_EX_ACCEPTFILES &&
              style_bits::ex_app_window == WS_EX_APPWINDOW);
static_assert(style_bits::show_hide == SW_HIDE && style_bits::show_no_activate == SW_SHOWNOACTIVATE &&
              style_bits::show_show == SW_SHOW);

namespace {

constexpr wchar_t class_name[] = L"Window Class";

class UniqueWindow {
 public:
  UniqueWindow() = default;
  UniqueWindow(const UniqueWindow&) = delete;
  UniqueWindow& operator=(const UniqueWindow&) = delete;
  ~UniqueWindow() {
    if (window_ != nullptr) DestroyWindow(window_);
  }
  void reset(HWND window) { window_ = window; }
  [[nodiscard]] HWND get() const { return window_; }

 private:
  HWND window_ = nullptr;
};

// Each OleInitialize that succeeded (S_FALSE too) is paired with one OleUninitialize.
struct OleSession {
  bool initialized = false;
  OleSession() = default;
  OleSession(const OleSession&) = delete;
  OleSession& operator=(const OleSession&) = delete;
  ~OleSession() {
    if (initialized) OleUninitialize();
  }
};

struct DropRegistration {
  HWND window = nullptr;
  Microsoft::WRL::ComPtr<IDropTarget> target;
  DropRegistration() = default;
  DropRegistration(const DropRegistration&) = delete;
  DropRegistration& operator=(const DropRegistration&) = delete;
  ~DropRegistration() {
    if (window != nullptr) RevokeDragDrop(window);
  }
};

struct ProcedureAttachment {
  HWND window = nullptr;
  ProcedureAttachment() = default;
  ProcedureAttachment(const ProcedureAttachment&) = delete;
  ProcedureAttachment& operator=(const ProcedureAttachment&) = delete;
  ~ProcedureAttachment() {
    if (window != nullptr) detach_window_procedure(window);
  }
};

// The taskbar list needs COM on this thread, for as long as it is used.
struct ComApartment {
  bool joined = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
  ComApartment() = default;
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;
  ~ComApartment() {
    if (joined) CoUninitialize();
  }
};

}  // namespace

// Destroyed in reverse: the drop target and the procedure come off first, then
// the window goes, then the state with its icons, then OLE.
struct MainWindow::Parts {
  OleSession ole;
  WindowState state;
  UniqueWindow window;
  DropRegistration drop;
  ProcedureAttachment procedure;
  bool tab_added = false;
};

namespace {

// Reads the thread's last error at once: call it right after the failing call.
WindowError window_error(std::source_location where = std::source_location::current()) {
  SystemError error = last_system_error();
  return {where.line(), where.file_name(), std::move(error)};
}

void register_window_class() {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.style = CS_HREDRAW | CS_VREDRAW | CS_OWNDC;
  window_class.lpfnWndProc = class_procedure;
  window_class.cbWndExtra = window_extra_bytes;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = class_name;
  // Fails when an earlier window of the process registered it: that class serves.
  RegisterClassExW(&window_class);
}

// The size comes from the primary monitor, wherever the system then puts the window.
double primary_scale_factor() {
  const double scale_factor = scale_factor_for_dpi(primary_monitor_dpi());
  if (!is_valid_scale_factor(scale_factor)) {
    fatal("assertion failed: the scale factor of the primary monitor is positive, finite and normal (it is " +
          six_decimals(scale_factor) + ")");
  }
  return scale_factor;
}

std::expected<PhysicalSize, WindowError> outer_size(PhysicalSize client, const WindowFlags& flags) {
  RECT rect{0, 0, client.width, client.height};
  SetLastError(ERROR_SUCCESS);
  if (!AdjustWindowRectEx(&rect, window_style(flags), FALSE, extended_window_style(flags))) {
    if (GetLastError() != ERROR_SUCCESS) return std::unexpected(window_error());
    return client;
  }
  return PhysicalSize{rect.right - rect.left, rect.bottom - rect.top};
}

std::expected<HWND, WindowError> create_hidden_window(const std::wstring& title, const WindowFlags& flags,
                                                      PhysicalSize outer) {
  // The class procedure copies the flags into the window's user-data slot.
  const auto state_flags = std::make_unique<std::uint32_t>(packed_state_flags(flags));
  const HWND window =
      CreateWindowExW(extended_window_style(flags), class_name, title.c_str(), window_style(flags),
                      CW_USEDEFAULT, CW_USEDEFAULT, outer.width, outer.height, nullptr, nullptr,
                      GetModuleHandleW(nullptr), state_flags.get());
  if (window == nullptr || !IsWindow(window)) return std::unexpected(window_error());
  return window;
}

ScreenRect screen_rect(const RECT& rect) {
  return {rect.left, rect.top, rect.right, rect.bottom};
}

// A window taller or wider than the work area of the monitor it opens on would
// put the bottom of the page behind the taskbar or off the screen.
void fit_to_work_area(HWND window, PhysicalSize outer) {
  RECT placed{};
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  if (!GetWindowRect(window, &placed) ||
      !GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor)) {
    return;  // the system's place and size stand
  }
  const auto fitted = fit_into_work_area(screen_rect(placed), outer, screen_rect(monitor.rcWork));
  if (!fitted) return;
  SetWindowPos(window, nullptr, fitted->left, fitted->top, fitted->right - fitted->left,
               fitted->bottom - fitted->top, SWP_NOZORDER | SWP_NOACTIVATE);
}

std::expected<void, WindowError> register_touch(HWND window) {
  if ((GetSystemMetrics(SM_DIGITIZER) & NID_READY) == 0) return {};
  SetLastError(ERROR_SUCCESS);
  if (!RegisterTouchWindow(window, TWF_WANTPALM) && GetLastError() != ERROR_SUCCESS) {
    return std::unexpected(window_error());
  }
  return {};
}

void fill_state(WindowState& state, const EventLoop& loop, double scale_factor, WindowTheme theme,
                WindowSettings settings) {
  state.loop = loop.runtime();
  state.loop_theme_preference = loop.preferred_theme();
  const std::lock_guard guard(state.lock);
  state.scale_factor = scale_factor;
  state.current_theme = theme;
  state.window_icon = std::move(settings.window_icon);
  state.taskbar_icon = std::move(settings.taskbar_icon);
}

void enable_close_command(HWND window, bool closable) {
  const UINT enabled = closable ? MF_ENABLED : MF_DISABLED | MF_GRAYED;
  EnableMenuItem(GetSystemMenu(window, FALSE), SC_CLOSE, MF_BYCOMMAND | enabled);
}

// Writes both style words again and lets the system recompute the frame,
// unless they are what they would become: then the frame is what it was.
void write_styles(HWND window, const WindowFlags& flags) {
  const auto style = static_cast<LONG>(window_style(flags));
  const auto extended = static_cast<LONG>(extended_window_style(flags));
  if (GetWindowLongW(window, GWL_STYLE) == style && GetWindowLongW(window, GWL_EXSTYLE) == extended) return;
  SetWindowLongW(window, GWL_STYLE, style);
  SetWindowLongW(window, GWL_EXSTYLE, extended);
  SetWindowPos(window, nullptr, 0, 0, 0, 0,
               SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

void record_flags(WindowState& state, const WindowFlags& flags) {
  const std::lock_guard guard(state.lock);
  state.flags = flags;
}

// From no flags to the settings' flags, still hidden.
void apply_hidden_flags(HWND window, WindowState& state, const WindowFlags& flags) {
  record_flags(state, flags);
  enable_close_command(window, flags.attributes.closable);
  ShowWindow(window, show_command(flags));
  write_styles(window, flags);
}

void apply_shown_flags(HWND window, WindowState& state, const WindowFlags& flags) {
  record_flags(state, flags);
  // Activates the window without forcing it in front of another application's.
  ShowWindow(window, show_command(flags));
  enable_close_command(window, flags.attributes.closable);
  write_styles(window, flags);
}

// The window has WS_EX_APPWINDOW anyway, so every failure here can be ignored.
void add_tab_to_taskbar_list(HWND window) {
  const ComApartment apartment;
  Microsoft::WRL::ComPtr<ITaskbarList4> taskbar;
  if (FAILED(CoCreateInstance(CLSID_TaskbarList, nullptr,
                              CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER,
                              IID_ITaskbarList4, reinterpret_cast<void**>(taskbar.GetAddressOf())))) {
    return;
  }
  // The list must be initialised before any other call, or AddTab may do nothing.
  if (FAILED(taskbar->HrInit())) return;
  taskbar->AddTab(window);
  // Nothing holds the list after this: its server and what it brought along
  // (Wine's explorerframe loads comctl32) need not stay for the program's life.
  taskbar.Reset();
  CoFreeUnusedLibrariesEx(0, 0);
}

void set_icons(HWND window, const WindowState& state) {
  HICON small = nullptr;
  HICON big = nullptr;
  {
    const std::lock_guard guard(state.lock);
    if (state.window_icon) small = state.window_icon->handle();
    if (state.taskbar_icon) big = state.taskbar_icon->handle();
  }
  SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
  SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
}

void start_ole(OleSession& session) {
  const HRESULT result = OleInitialize(nullptr);
  if (result == RPC_E_CHANGED_MODE) {
    fatal(
        "OleInitialize failed! Result was: `RPC_E_CHANGED_MODE`. Make sure that no other component uses the "
        "multithreaded COM apartment on the same thread, or turn off drag-and-drop support.");
  }
  if (result == OLE_E_WRONGCOMPOBJ) fatal("OleInitialize failed! Result was: `OLE_E_WRONGCOMPOBJ`");
  // Any other failure shows when the drop target is registered.
  session.initialized = SUCCEEDED(result);
}

void attach_drop_target(MainWindow::Parts& parts, HWND window) {
  if (parts.drop.target != nullptr) return;
  start_ole(parts.ole);
  auto target = make_file_drop_target(window, parts.state.loop);
  if (!target || FAILED(RegisterDragDrop(window, target.Get()))) {
    fatal("assertion failed: the drop target is registered (RegisterDragDrop)");
  }
  parts.drop.window = window;
  parts.drop.target = std::move(target);
}

// After the procedure is attached: the taskbar list's COM calls take sent
// messages, and a WM_CLOSE taken before would destroy the window.
void add_tab_once(MainWindow::Parts& parts, HWND window) {
  if (parts.tab_added) return;
  parts.tab_added = true;
  add_tab_to_taskbar_list(window);
}

void attach_procedure(MainWindow::Parts& parts, HWND window) {
  if (!attach_window_procedure(window, parts.state)) {
    fatal("assertion failed: the window procedure is attached (SetWindowLongPtrW)");
  }
  parts.procedure.window = window;
}

}  // namespace

MainWindow::MainWindow(std::unique_ptr<Parts> parts)
    : handle_(parts->window.get()), parts_(std::move(parts)) {}
MainWindow::MainWindow(HWND handle) : handle_(handle) {}
MainWindow::MainWindow(MainWindow&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), parts_(std::move(other.parts_)) {}
MainWindow& MainWindow::operator=(MainWindow&& other) noexcept {
  if (this != &other) {
    parts_ = std::move(other.parts_);
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}
MainWindow::~MainWindow() = default;

void MainWindow::request_redraw() const {
  RedrawWindow(handle_, nullptr, nullptr, RDW_INTERNALPAINT);
}

void MainWindow::accept_dropped_files() {
  if (parts_ != nullptr) attach_drop_target(*parts_, handle_);
}

void MainWindow::add_taskbar_tab() {
  if (parts_ != nullptr) add_tab_once(*parts_, handle_);
}

std::expected<MainWindow, WindowError> create_main_window(EventLoop& loop, WindowSettings settings) {
  register_window_class();
  WindowFlags flags{settings.attributes, false};
  const auto outer = outer_size(physical_size(settings.inner_size, primary_scale_factor()), flags);
  if (!outer) return std::unexpected(outer.error());
  auto parts = std::make_unique<MainWindow::Parts>();
  const auto created = create_hidden_window(settings.title, flags, *outer);
  if (!created) return std::unexpected(created.error());
  parts->window.reset(*created);
  const HWND window = *created;
  fit_to_work_area(window, *outer);

  allow_dark_mode_for_window(window);
  if (auto touch = register_touch(window); !touch) return std::unexpected(touch.error());
  const double scale_factor = scale_factor_for_dpi(window_dpi(window));
  const WindowTheme theme = apply_window_theme(window, std::nullopt, loop.preferred_theme());
  const bool drops_at_once = settings.accepts_drops_at_once;
  const bool tab_at_once = settings.adds_taskbar_tab_at_once;
  fill_state(parts->state, loop, scale_factor, theme, std::move(settings));
  apply_hidden_flags(window, parts->state, flags);
  set_icons(window, parts->state);
  if (flags.attributes.visible) {
    flags.shown = true;
    apply_shown_flags(window, parts->state, flags);
  }
  if (drops_at_once) attach_drop_target(*parts, window);
  attach_procedure(*parts, window);
  // Its button is there already (WS_EX_APPWINDOW): the tab need not hold up the window.
  if (tab_at_once) add_tab_once(*parts, window);
  return MainWindow(std::move(parts));
}

}  // namespace korvex
