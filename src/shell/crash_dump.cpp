/*
 * Turns an unhandled exception into a minidump, log lines and the end of the process. The filter
 * finds the module holding the faulting address, writes a dump if there is a log folder, logs the
 * crash and its outcome, prunes old dumps, then terminates with the exception's code. A dump that
 * cannot be written becomes a system error code in the log and does not stop the later steps.
 */
#include "shell/crash_dump.h"

#include <windows.h>
// After windows.h, which it needs.
#include <dbghelp.h>

#include <atomic>
#include <string>
#include <vector>

#include "shell/log_file.h"
#include "shell/log_text.h"
#include "shell/system_error.h"
#include "shell/system_library.h"
#include "shell/wide.h"

namespace korvex {
namespace {

using WriteDump = BOOL(WINAPI*)(HANDLE, DWORD, HANDLE, MINIDUMP_TYPE, PMINIDUMP_EXCEPTION_INFORMATION,
                                PMINIDUMP_USER_STREAM_INFORMATION, PMINIDUMP_CALLBACK_INFORMATION);

// With no module found, `module` stays "?" and `offset` holds the whole address.
struct Place {
  std::string module = "?";
  std::uint64_t offset = 0;
};

// An address 0x7FF612341234 in a module loaded at 0x7FF612340000 gives offset 0x1234, which is the
// same wherever the module is loaded.
Place place_of(const void* address) {
  Place place;
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          static_cast<LPCWSTR>(address), &module)) {
    place.offset = reinterpret_cast<std::uintptr_t>(address);
    return place;
  }
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
  const std::wstring_view full(path, length);
  const std::size_t slash = full.find_last_of(L"\\/");
  place.module = to_utf8_lossy(slash == std::wstring_view::npos ? full : full.substr(slash + 1));
  place.offset = reinterpret_cast<std::uintptr_t>(address) - reinterpret_cast<std::uintptr_t>(module);
  return place;
}

std::wstring dump_path(const std::wstring& folder) {
  SYSTEMTIME t;
  GetSystemTime(&t);
  const UtcTime time{t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds};
  return folder + L"\\" + to_wide(dump_file_name(time, GetCurrentProcessId()));
}

// The system error of a dump that could not be written, 0 once it is.
DWORD write_dump(const std::wstring& path, EXCEPTION_POINTERS* pointers) {
  const SystemLibrary dbghelp = SystemLibrary::load(L"dbghelp.dll");
  const auto write = dbghelp.function<WriteDump>("MiniDumpWriteDump");
  if (write.missing()) return dbghelp.loaded() ? ERROR_PROC_NOT_FOUND : dbghelp.load_error();
  // CREATE_NEW fails when the name is taken, so an existing dump is not overwritten.
  const HANDLE file =
      CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return GetLastError();
  // The filter runs on the thread that raised the exception, so the current thread id is the right
  // one. FALSE: the pointers belong to this process's own address space.
  MINIDUMP_EXCEPTION_INFORMATION exception{GetCurrentThreadId(), pointers, FALSE};
  const BOOL written =
      write(GetCurrentProcess(), GetCurrentProcessId(), file, MiniDumpNormal, &exception, nullptr, nullptr);
  // Read before CloseHandle and DeleteFileW, which can replace the last error.
  const DWORD error = written ? ERROR_SUCCESS : GetLastError();
  CloseHandle(file);
  if (!written) DeleteFileW(path.c_str());
  // A failed write that left no error code still returns a nonzero one, since the caller takes 0
  // for success.
  return written ? ERROR_SUCCESS : (error != ERROR_SUCCESS ? error : ERROR_WRITE_FAULT);
}

void remove_old_dumps(const std::wstring& folder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW found{};
  const HANDLE search = FindFirstFileW((folder + L"\\korvexapp-*.dmp").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
      names.push_back(to_utf8_lossy(found.cFileName));
  } while (FindNextFileW(search, &found));
  FindClose(search);
  for (const std::string& name : dumps_to_remove(std::move(names), dumps_kept)) {
    DeleteFileW((folder + L"\\" + to_wide(name)).c_str());
  }
}

// The exchange lets just one caller see false, and that one goes on to report.
std::atomic<bool> crashed{false};

LONG WINAPI on_unhandled_exception(EXCEPTION_POINTERS* pointers) {
  const DWORD code = pointers->ExceptionRecord->ExceptionCode;
  // A failure while handling the first: no second dump, no loop.
  if (crashed.exchange(true)) TerminateProcess(GetCurrentProcess(), code);
  const Place place = place_of(pointers->ExceptionRecord->ExceptionAddress);
  const std::optional<std::wstring> folder = log_folder_from_crash();
  std::wstring path;
  // Stands as the reason in the log when there is no folder to write to.
  DWORD error = ERROR_PATH_NOT_FOUND;
  if (folder) {
    path = dump_path(*folder);
    error = write_dump(path, pointers);
  }
  log_line_from_crash(
      crash_line(code, place.module, place.offset, error == ERROR_SUCCESS ? to_utf8_lossy(path) : ""));
  if (error != ERROR_SUCCESS) {
    log_line_from_crash("Crash dump not written: " + system_error(error).display());
  }
  // Comes after the write, so that a new dump is in the listing too.
  if (folder) remove_old_dumps(*folder);
  log_line_from_crash("Exit code " + std::to_string(code));
  // Ends the process without running static destructors or DLL detach code, which could fail again
  // in a damaged process.
  TerminateProcess(GetCurrentProcess(), code);
  return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

void write_dump_on_crash() {
  SetUnhandledExceptionFilter(on_unhandled_exception);
}

}  // namespace korvex
