// Test support: starts a program as a child process with its standard output
// and error captured in files (or with no standard handles at all), a chosen
// working directory and environment changes, and waits for it.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/files.h"
#include "support/wait.h"

namespace korvex::test {

struct ChildOptions {
  std::wstring program;
  std::wstring arguments;          // after the program name
  std::wstring working_directory;  // empty: the test's own
  // Variables to set (a value) or remove (nothing) in the child's environment.
  std::vector<std::pair<std::wstring, std::optional<std::wstring>>> environment;
  // Separate: output and error each to a file. Shared: both to one file, in
  // the order written (read back as `out`). None: null standard handles.
  // ReadOnlyOut: standard output is a handle that refuses writes. PipeOut:
  // standard output is a pipe whose reading end `out_pipe` gets, for the test
  // to read and close while the child runs (closed at the end if it is not).
  enum class Handles { Separate, Shared, None, ReadOnlyOut, PipeOut };
  Handles handles = Handles::Separate;
  std::shared_ptr<HANDLE> out_pipe = std::make_shared<HANDLE>(nullptr);
  DWORD timeout_ms = 2 * wait_limit_ms;
  // Runs while the child is alive, e.g. to find and close its window.
  std::function<void(const PROCESS_INFORMATION&)> while_running;
};

struct ChildResult {
  DWORD exit_code = 0;
  bool timed_out = false;
  std::string out;  // bytes written to standard output
  std::string err;  // bytes written to standard error
};

namespace detail {

inline std::wstring temp_file_path(const wchar_t* prefix) {
  wchar_t dir[MAX_PATH];
  wchar_t path[MAX_PATH];
  GetTempPathW(MAX_PATH, dir);
  GetTempFileNameW(dir, prefix, 0, path);
  return path;
}

// Children started side by side inherit each other's capture handles, so a
// capture must stay deletable while another child still holds it.
constexpr DWORD capture_sharing = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

inline HANDLE open_capture(const std::wstring& path) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return CreateFileW(path.c_str(), GENERIC_WRITE, capture_sharing, &inherit, CREATE_ALWAYS,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

inline std::string read_and_delete(const std::wstring& path) {
  std::string bytes = read_file(path).value_or("");
  DeleteFileW(path.c_str());
  return bytes;
}

inline bool same_name(std::wstring_view a, std::wstring_view b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()),
                              TRUE) == CSTR_EQUAL;
}

// The parent's environment with the changes applied, as a CreateProcessW block.
inline std::wstring environment_block(
    const std::vector<std::pair<std::wstring, std::optional<std::wstring>>>& changes) {
  std::vector<std::wstring> entries;
  if (wchar_t* block = GetEnvironmentStringsW()) {
    for (const wchar_t* p = block; *p != L'\0'; p += wcslen(p) + 1) entries.emplace_back(p);
    FreeEnvironmentStringsW(block);
  }
  for (const auto& [name, value] : changes) {
    std::erase_if(entries, [&](const std::wstring& entry) {
      const std::size_t eq = entry.find(L'=', 1);  // "=C:" style entries start with '='
      return eq != std::wstring::npos && same_name(std::wstring_view(entry).substr(0, eq), name);
    });
    if (value) entries.push_back(name + L"=" + *value);
  }
  std::wstring result;
  for (const auto& entry : entries) result += entry + L'\0';
  result += L'\0';
  return result;
}

}  // namespace detail

inline ChildResult run_child(const ChildOptions& options) {
  ChildResult result;
  const std::wstring out_path = detail::temp_file_path(L"kvo");
  const std::wstring err_path = detail::temp_file_path(L"kve");
  HANDLE out = nullptr;
  HANDLE err = nullptr;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  using Handles = ChildOptions::Handles;
  if (options.handles != Handles::None) {
    out = detail::open_capture(out_path);
    err = options.handles == Handles::Shared ? nullptr : detail::open_capture(err_path);
    startup.hStdOutput = out;
    startup.hStdError = err ? err : out;
  }
  if (options.handles == Handles::ReadOnlyOut) {
    CloseHandle(out);
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    out = CreateFileW(out_path.c_str(), GENERIC_READ, detail::capture_sharing, &inherit, OPEN_EXISTING,
                      FILE_ATTRIBUTE_NORMAL, nullptr);
    startup.hStdOutput = out;
  }
  if (options.handles == Handles::PipeOut) {
    CloseHandle(out);
    // Only the writing end is inherited: a reader in another child would keep the pipe open.
    HANDLE reader = nullptr;
    out = nullptr;
    CreatePipe(&reader, &out, nullptr, 0);
    SetHandleInformation(out, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    *options.out_pipe = reader;
    startup.hStdOutput = out;
  }
  std::wstring command = L"\"" + options.program + L"\" " + options.arguments;
  std::wstring environment = detail::environment_block(options.environment);
  PROCESS_INFORMATION process{};
  const BOOL started = CreateProcessW(
      options.program.c_str(), command.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
      environment.data(), options.working_directory.empty() ? nullptr : options.working_directory.c_str(),
      &startup, &process);
  if (out) CloseHandle(out);
  if (err) CloseHandle(err);
  if (!started) {
    if (*options.out_pipe != nullptr) CloseHandle(std::exchange(*options.out_pipe, nullptr));
    result.exit_code = 0xFFFFFFFF;
    result.err = "CreateProcessW failed: " + std::to_string(GetLastError());
    detail::read_and_delete(out_path);
    detail::read_and_delete(err_path);
    return result;
  }
  if (options.while_running) options.while_running(process);
  if (WaitForSingleObject(process.hProcess, options.timeout_ms) != WAIT_OBJECT_0) {
    result.timed_out = true;
    TerminateProcess(process.hProcess, 0xDEAD);
    WaitForSingleObject(process.hProcess, 5000);
  }
  GetExitCodeProcess(process.hProcess, &result.exit_code);
  if (*options.out_pipe != nullptr) CloseHandle(std::exchange(*options.out_pipe, nullptr));
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  result.out = detail::read_and_delete(out_path);
  result.err = detail::read_and_delete(err_path);
  return result;
}

// Runs the programs, at most two at a time (more Wine processes at once than
// a 2-core machine has cores only slow each one down), each waited for on a
// thread of its own; the results in the order of `runs`.
inline std::vector<ChildResult> run_children(const std::vector<ChildOptions>& runs) {
  std::vector<ChildResult> results(runs.size());
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t i = next++; i < runs.size(); i = next++) results[i] = run_child(runs[i]);
  };
  std::thread first(work);
  std::thread second(work);
  first.join();
  second.join();
  return results;
}

// The visible top-level window of a process with the given class and title, if it has one now.
inline HWND find_window(DWORD process_id, const wchar_t* class_name, const wchar_t* title) {
  HWND window = nullptr;
  while ((window = FindWindowExW(nullptr, window, class_name, title)) != nullptr) {
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == process_id && IsWindowVisible(window)) return window;
  }
  return nullptr;
}

// The process's top-level windows as a failure shows them: class, title, whether visible.
inline std::string windows_of(DWORD process_id) {
  std::string shown;
  HWND window = nullptr;
  while ((window = FindWindowExW(nullptr, window, nullptr, nullptr)) != nullptr) {
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != process_id) continue;
    wchar_t class_name[128] = {};
    wchar_t title[256] = {};
    GetClassNameW(window, class_name, static_cast<int>(std::size(class_name)));
    GetWindowTextW(window, title, static_cast<int>(std::size(title)));
    shown += (shown.empty() ? "" : ", ") + to_utf8_lossy(class_name) + " \"" + to_utf8_lossy(title) + "\"" +
             (IsWindowVisible(window) ? "" : " (hidden)");
  }
  return shown.empty() ? "no window of process " + std::to_string(process_id) : shown;
}

// That window, once it is there; null when it does not come within the
// suite's limit, which fails the test with the windows the process had.
inline HWND wait_for_window(DWORD process_id, const wchar_t* class_name, const wchar_t* title) {
  HWND window = nullptr;
  wait_or_fail(
      "a visible " + to_utf8_lossy(class_name) + " window \"" + to_utf8_lossy(title) + "\" of process " +
          std::to_string(process_id),
      [&] { return (window = find_window(process_id, class_name, title)) != nullptr; },
      [&] { return windows_of(process_id); });
  return window;
}

inline HWND find_main_window(DWORD process_id) {
  return find_window(process_id, L"Window Class", L"Korvex");
}

inline HWND wait_for_main_window(DWORD process_id) {
  return wait_for_window(process_id, L"Window Class", L"Korvex");
}

namespace detail {
// The scratch folders of this test program, removed when it ends: each holds
// copies of the program, profiles and logs that would pile up run after run.
struct ScratchFolders {
  std::vector<std::wstring> paths;
  ScratchFolders() = default;
  ScratchFolders(const ScratchFolders&) = delete;
  ScratchFolders& operator=(const ScratchFolders&) = delete;
  ~ScratchFolders() {
    for (const std::wstring& path : paths) remove_tree(path);
  }
};
inline ScratchFolders scratch_folders;
}  // namespace detail

// A folder of its own under the test's temporary directory, for TMP of a
// child; removed when the test program ends. Runs started side by side get
// folders in the same clock tick, so a counter keeps them apart, and a folder
// that is not new fails the test: two runs must never share one.
inline std::wstring make_scratch_directory(const wchar_t* name) {
  static std::atomic<unsigned> made{0};
  static std::mutex registering;
  wchar_t dir[MAX_PATH];
  GetTempPathW(MAX_PATH, dir);
  std::wstring path = std::wstring(dir) + L"korvex-test-" + name + L"-" +
                      std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount64()) +
                      L"-" + std::to_wstring(++made);
  if (!CreateDirectoryW(path.c_str(), nullptr)) {
    ADD_FAILURE() << "scratch folder " << to_utf8_lossy(path) << " could not be made new, error "
                  << GetLastError();
    return path;
  }
  const std::lock_guard lock(registering);
  detail::scratch_folders.paths.push_back(path);
  return path;
}

}  // namespace korvex::test
