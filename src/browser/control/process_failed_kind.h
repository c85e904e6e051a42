// The kinds of browser process failure the runtime reports. Portable: the
// values are the SDK's.
#pragma once

#include <cstdint>
#include <string>

namespace korvex {

// COREWEBVIEW2_PROCESS_FAILED_KIND, with the SDK's values. The runtime may
// report values this list does not have yet.
enum class ProcessFailedKind : std::int32_t {
  BrowserProcessExited = 0,
  RenderProcessExited = 1,
  RenderProcessUnresponsive = 2,
  FrameRenderProcessExited = 3,
  UtilityProcessExited = 4,
  SandboxHelperProcessExited = 5,
  GpuProcessExited = 6,
  PpapiPluginProcessExited = 7,
  PpapiBrokerProcessExited = 8,
  UnknownProcessExited = 9,
};

// The kind as the error's debug description shows it: its name without the
// SDK's prefix, in capitalised words ("BrowserProcessExited"), or the number
// in decimal for a value this program does not know.
[[nodiscard]] std::string process_failed_kind_name(std::int32_t kind);

}  // namespace korvex
