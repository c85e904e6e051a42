/*
 * Sets the process's DPI awareness and reads the DPI of monitors and windows. The system's
 * functions are looked up once, on first use, and kept in one static; each query takes the best
 * one present and falls back to older means or to the default DPI.
 */
#include "window/dpi.h"

#include "shell/fatal.h"
#include "shell/system_library.h"
#include "window/window_decisions.h"

namespace korvex {
namespace {

using GetDpiForMonitorFunction = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);

constexpr int process_per_monitor_dpi_aware = 2;  // PROCESS_PER_MONITOR_DPI_AWARE
constexpr int effective_dpi = 0;                  // MDT_EFFECTIVE_DPI

// The libraries come first because the members below are initialised from them, in order of
// declaration.
struct DpiFunctions {
  SystemLibrary user32 = SystemLibrary::load(L"user32.dll");
  SystemLibrary shcore = SystemLibrary::load(L"shcore.dll");
  DpiAwarenessFunctions awareness{
      user32.function<DpiAwarenessFunctions::SetContext>("SetProcessDpiAwarenessContext"),
      shcore.function<DpiAwarenessFunctions::SetAwareness>("SetProcessDpiAwareness"),
      user32.function<DpiAwarenessFunctions::SetAware>("SetProcessDPIAware")};
  SystemFunction<GetDpiForMonitorFunction> dpi_for_monitor =
      shcore.function<GetDpiForMonitorFunction>("GetDpiForMonitor");
  SystemFunction<GetDpiForWindowFunction> dpi_for_window =
      user32.function<GetDpiForWindowFunction>("GetDpiForWindow");
};

const DpiFunctions& dpi_functions() {
  static const DpiFunctions functions;
  return functions;
}

std::uint32_t monitor_dpi(HMONITOR monitor) {
  UINT x = 0;
  UINT y = 0;
  const auto& functions = dpi_functions();
  // Presence is tested before the call, which would otherwise go through a null pointer.
  if (!functions.dpi_for_monitor || FAILED(functions.dpi_for_monitor(monitor, effective_dpi, &x, &y))) {
    return default_dpi;
  }
  // One axis is enough: the effective DPI is the same for both.
  return x;
}

}  // namespace

// Only a missing function leads on to the next; a failing one does not. If `set_awareness` exists
// and returns an error, `set_aware` is not tried.
void request_dpi_awareness(const DpiAwarenessFunctions& functions) {
  if (functions.set_awareness_context) {
    // A system may have this function and still not know the v2 context, hence the second attempt
    // with v1.
    if (!functions.set_awareness_context(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2)) {
      functions.set_awareness_context(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE);
    }
  } else if (functions.set_awareness) {
    functions.set_awareness(process_per_monitor_dpi_aware);
  } else if (functions.set_aware) {
    functions.set_aware();
  }
}

void make_process_dpi_aware() {
  // Once per process: a static's initialisation runs once, whichever thread comes first.
  static const bool requested = (request_dpi_awareness(dpi_functions().awareness), true);
  (void)requested;
}

std::uint32_t primary_monitor_dpi() {
  // The origin belongs to the primary monitor, and the flag names the same monitor as fallback.
  return monitor_dpi(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY));
}

std::uint32_t window_dpi(HWND window) {
  // Fetched before any branch, so a failure is fatal even where the context would go unused.
  const HDC context = GetDC(window);
  if (context == nullptr) fatal("`GetDC` returned nothing: the window's device context could not be had");
  const auto& functions = dpi_functions();
  std::uint32_t dpi = default_dpi;
  if (functions.dpi_for_window) {
    dpi = dpi_or_default(functions.dpi_for_window(window));
  } else if (functions.dpi_for_monitor) {
    // The nearest monitor also serves a window that lies outside all of them.
    dpi = monitor_dpi(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST));
  } else if (IsProcessDPIAware()) {
    dpi = static_cast<std::uint32_t>(GetDeviceCaps(context, LOGPIXELSX));
  }
  // Every branch above must reach this line, or the device context leaks.
  ReleaseDC(window, context);
  return dpi;
}

}  // namespace korvex
