/*
 * Turns a process failure number into its name by searching a small table. The search compares
 * values and not positions, so the order of the table does not matter, but a new enum value needs
 * a row of its own here.
 */
#include "browser/control/process_failed_kind.h"

#include <string_view>

namespace korvex {
namespace {

struct KindName {
  ProcessFailedKind kind;
  std::string_view name;
};

using enum ProcessFailedKind;

constexpr KindName names[] = {
    {BrowserProcessExited, "BrowserProcessExited"},
    {RenderProcessExited, "RenderProcessExited"},
    {RenderProcessUnresponsive, "RenderProcessUnresponsive"},
    {FrameRenderProcessExited, "FrameRenderProcessExited"},
    {UtilityProcessExited, "UtilityProcessExited"},
    {SandboxHelperProcessExited, "SandboxHelperProcessExited"},
    {GpuProcessExited, "GpuProcessExited"},
    {PpapiPluginProcessExited, "PpapiPluginProcessExited"},
    {PpapiBrokerProcessExited, "PpapiBrokerProcessExited"},
    {UnknownProcessExited, "UnknownProcessExited"},
};

}  // namespace

std::string process_failed_kind_name(std::int32_t kind) {
  for (const KindName& entry : names) {
    if (static_cast<std::int32_t>(entry.kind) == kind) return std::string(entry.name);
  }
  // A value with no row, such as 10, gives "10".
  return std::to_string(kind);
}

}  // namespace korvex
