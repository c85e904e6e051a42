// DPI awareness of the process and the DPI of monitors and windows. The newer
// functions are looked up at run time so the program also starts without them.
#pragma once

#include <windows.h>

#include <cstdint>

#include "shell/system_library.h"

namespace korvex {

// The functions that set the process's DPI awareness, each missing where the
// system lacks it.
struct DpiAwarenessFunctions {
  using SetContext = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT);
  using SetAwareness = HRESULT(WINAPI*)(int);  // a PROCESS_DPI_AWARENESS
  using SetAware = BOOL(WINAPI*)();
  SystemFunction<SetContext> set_awareness_context;  // user32's SetProcessDpiAwarenessContext
  SystemFunction<SetAwareness> set_awareness;        // shcore's SetProcessDpiAwareness
  SystemFunction<SetAware> set_aware;                // user32's SetProcessDPIAware
};

// Asks through the first of the chain that exists: per-monitor v2 (else v1),
// shcore's per-monitor awareness, system awareness. What each answers is not
// looked at beyond that.
void request_dpi_awareness(const DpiAwarenessFunctions& functions);

// The same with the system's functions, once per process; later calls do nothing.
void make_process_dpi_aware();

// The effective DPI of the primary monitor, 96 when it cannot be asked.
[[nodiscard]] std::uint32_t primary_monitor_dpi();

// The window's own DPI. Fatal when the window's device context cannot be had.
[[nodiscard]] std::uint32_t window_dpi(HWND window);

}  // namespace korvex
