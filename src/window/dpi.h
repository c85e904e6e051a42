// DPI awareness of the process and the DPI of monitors and windows. The newer
// functions are looked up at run time so the program also starts without them.
#pragma once

#include <windows.h>

#include <cstdint>

namespace korvex {

// The first of the chain that exists: per-monitor v2 (else v1), shcore's
// per-monitor awareness, system awareness. Once per process; later calls do nothing.
void make_process_dpi_aware();

// The effective DPI of the primary monitor, 96 when it cannot be asked.
[[nodiscard]] std::uint32_t primary_monitor_dpi();

// The window's own DPI. Fatal when the window's device context cannot be had.
[[nodiscard]] std::uint32_t window_dpi(HWND window);

}  // namespace korvex
