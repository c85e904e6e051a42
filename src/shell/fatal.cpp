/*
 * Ends the process with a report that names the thread, the caller's place and the message. A
 * backtrace is added when the environment asks for one, otherwise a hint on the first report only.
 * The report goes through the console code to log and standard error, then the exit code is logged
 * and the process exits.
 */
#include "shell/fatal.h"

#include <windows.h>

#include <atomic>
#include <string>

#include "shell/console.h"
#include "shell/fatal_report.h"
#include "shell/log_file.h"
#include "shell/main_thread.h"
#include "shell/text.h"
#include "shell/wide.h"

namespace korvex {
namespace {

// Atomic because threads can fail at the same time: one of them gets the hint.
std::atomic<bool> reported_before{false};

bool backtrace_requested() {
  wchar_t value[16];
  SetLastError(ERROR_SUCCESS);
  const DWORD n = GetEnvironmentVariableW(L"KORVEX_BACKTRACE", value, static_cast<DWORD>(std::size(value)));
  if (n == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return false;
  // At most 15 units fit beside the NUL; a longer value leaves nothing usable in the buffer and
  // counts as "1".
  const std::string narrow = n < std::size(value) ? to_utf8_lossy({value, n}) : std::string("1");
  return wants_backtrace(narrow.c_str());
}

// Frames as module and offset: the shipped program carries no symbols, and
// `addr2line -e korvexapp.exe OFFSET+image base` on the unstripped build names them.
std::string backtrace() {
  void* frames[62];
  const USHORT count = CaptureStackBackTrace(2, static_cast<DWORD>(std::size(frames)), frames, nullptr);
  std::string text = "stack backtrace:\n";
  for (USHORT i = 0; i < count; ++i) {
    HMODULE module = nullptr;
    wchar_t name[MAX_PATH] = L"?";
    if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           static_cast<LPCWSTR>(frames[i]), &module)) {
      wchar_t path[MAX_PATH];
      const DWORD n = GetModuleFileNameW(module, path, MAX_PATH);
      const std::wstring_view full(path, n);
      const std::size_t slash = full.find_last_of(L"\\/");
      const std::wstring_view base = slash == std::wstring_view::npos ? full : full.substr(slash + 1);
      base.copy(name, MAX_PATH - 1);
      // wstring_view::copy writes no NUL, so it is added here, after at most MAX_PATH - 1 units.
      name[std::min<std::size_t>(base.size(), MAX_PATH - 1)] = L'\0';
    }
    // Without a module the base is null, and the line shows "?" with the whole address.
    const auto offset =
        reinterpret_cast<std::uintptr_t>(frames[i]) - reinterpret_cast<std::uintptr_t>(module);
    const std::string index = std::to_string(i);
    // Right-aligns the index to four columns: 7 gets three spaces, 12 gets two.
    text.append(index.size() < 4 ? 4 - index.size() : 0, ' ') += index + ": ";
    text += to_utf8_lossy(name) + "+0x" + hex_digits(offset) + "\n";
  }
  return text;
}

}  // namespace

void fatal(std::string_view message, std::source_location where) {
  const FatalPlace place{on_main_thread() ? "main" : "<unnamed>", where.file_name(), where.line(),
                         where.column()};
  std::string report = fatal_report(place, message);
  const bool first = !reported_before.exchange(true);
  if (backtrace_requested()) {
    report += backtrace();
  } else if (first) {
    report += backtrace_hint();
  }
  report.pop_back();  // err_line adds the final line feed
  // err_line would call fatal again if standard error could not be written.
  err_line_ignoring_failure(report);
  log_exit_code(fatal_exit_code);
  ExitProcess(fatal_exit_code);
}

}  // namespace korvex
