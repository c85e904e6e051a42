#include "shell/log_file.h"

#include <windows.h>
// After windows.h, which they need.
#include <knownfolders.h>
#include <shlobj.h>

#include <atomic>
#include <string>
#include <vector>

#include "korvex_version.h"
#include "shell/co_task_text.h"
#include "shell/console.h"
#include "shell/log_text.h"
#include "shell/system_error.h"
#include "shell/system_library.h"
#include "shell/wide.h"

namespace korvex {
namespace {

// Lines kept before the log opens: a program that never opens it (a test
// program) keeps no more than these.
constexpr std::size_t pending_limit = 1000;

enum class State { Waiting, Open, Unavailable };

struct Log {
  SRWLOCK lock = SRWLOCK_INIT;
  State state = State::Waiting;
  HANDLE file = INVALID_HANDLE_VALUE;  // never closed while open: the process ends with it
  HANDLE guard = nullptr;              // the lock every instance writes under
  std::vector<std::string> pending;    // prefixed, without their line feed
  std::wstring folder;
  std::wstring path;
  std::string start_address;
};

Log& the_log() {
  static Log log;
  return log;
}

std::atomic<long long> spent_ticks{0};

long long ticks_now() {
  LARGE_INTEGER counter;
  QueryPerformanceCounter(&counter);
  return counter.QuadPart;
}

// Counts the time of the log's own work, for the benchmark's figure.
class Spent {
 public:
  Spent() : start_(ticks_now()) {}
  Spent(const Spent&) = delete;
  Spent& operator=(const Spent&) = delete;
  ~Spent() { spent_ticks += ticks_now() - start_; }

 private:
  long long start_;
};

class Locked {
 public:
  explicit Locked(Log& log) : log_(log) { AcquireSRWLockExclusive(&log_.lock); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;
  ~Locked() { ReleaseSRWLockExclusive(&log_.lock); }

 private:
  Log& log_;
};

std::string prefix_now() {
  SYSTEMTIME t;
  GetSystemTime(&t);
  return log_prefix({t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds},
                    GetCurrentProcessId());
}

// Waited for at most this long: an instance that hangs holding it must not stop another.
constexpr DWORD guard_wait_ms = 200;

// Held while `guard` is, if it could be had in time.
class Guarded {
 public:
  Guarded(HANDLE guard, DWORD wait_ms) : guard_(guard) {
    const DWORD waited = guard_ != nullptr ? WaitForSingleObject(guard_, wait_ms) : WAIT_FAILED;
    held_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
  }
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;
  ~Guarded() {
    if (held_) ReleaseMutex(guard_);
  }
  [[nodiscard]] bool held() const { return held_; }

 private:
  HANDLE guard_;
  bool held_ = false;
};

// One WriteFile per line on a handle that only appends. NTFS puts each such
// write at the end whole, but not every file system does (Wine's does not:
// two instances can write at one end), so instances also take turns.
DWORD append(HANDLE file, HANDLE guard, std::string_view line) {
  const Guarded turn(guard, guard_wait_ms);
  DWORD written = 0;
  if (!WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr))
    return GetLastError();
  return written == line.size() ? ERROR_SUCCESS : ERROR_WRITE_FAULT;
}

DWORD write_open(Log& log, std::string_view line) {
  std::string text = hide_private_address_parts(line, log.start_address);
  text += '\n';
  return append(log.file, log.guard, text);
}

// The log stops for good; its last words go to standard error.
void give_up(Log& log) {
  if (log.file != INVALID_HANDLE_VALUE) CloseHandle(log.file);
  log.file = INVALID_HANDLE_VALUE;
  log.state = State::Unavailable;
  log.pending.clear();
  log.pending.shrink_to_fit();
}

void report_unavailable(DWORD code) {
  // Outside the lock: the console hands the line to the log, which now drops it.
  err_line_ignoring_failure("Log file unavailable: " + system_error(code).display());
}

// Under the lock: the error code of a failed write, which ends the log.
DWORD write_locked(Log& log, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    if (log.state == State::Unavailable) return ERROR_SUCCESS;
    if (log.state == State::Waiting) {
      if (log.pending.size() < pending_limit) log.pending.push_back(line);
      continue;
    }
    if (const DWORD error = write_open(log, line); error != ERROR_SUCCESS) {
      give_up(log);
      return error;
    }
  }
  return ERROR_SUCCESS;
}

void write_lines(const std::vector<std::string>& lines) {
  Log& log = the_log();
  DWORD error = ERROR_SUCCESS;
  {
    const Spent spent;
    const Locked locked(log);
    error = write_locked(log, lines);
  }
  if (error != ERROR_SUCCESS) report_unavailable(error);
}

// A folder that is there, or made; the system error otherwise.
DWORD make_folder(const std::wstring& folder) {
  if (CreateDirectoryW(folder.c_str(), nullptr)) return ERROR_SUCCESS;
  const DWORD error = GetLastError();
  const DWORD attributes = GetFileAttributesW(folder.c_str());
  if (error == ERROR_ALREADY_EXISTS && attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return ERROR_SUCCESS;
  }
  return error;
}

struct Opened {
  HANDLE file = INVALID_HANDLE_VALUE;
  DWORD error = ERROR_SUCCESS;           // of the opening
  DWORD rotation_error = ERROR_SUCCESS;  // of putting a full log aside
};

std::uint64_t file_size(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return 0;
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return 0;
  return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// Shared for deleting too, so that a later instance can put the file aside
// while this one still appends to it (its lines then follow the file to its
// new name).
void open_appending(const std::wstring& path, Opened& opened) {
  // Windows refuses to open a read-only file for appending; Wine run by the
  // superuser lets it be, so the attribute is honoured here as well.
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    opened.error = ERROR_ACCESS_DENIED;
    return;
  }
  opened.file =
      CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (opened.file == INVALID_HANDLE_VALUE) opened.error = GetLastError();
}

// Instances that start together decide about the rotation one after the
// other, under the log's lock, so that the log is put aside once: the next
// one finds it short.
Opened open_rotating(const std::wstring& path, const std::wstring& older, HANDLE guard) {
  const Guarded turn(guard, 2000);
  Opened opened;
  // Without the lock no rotation: two instances could each put a log aside.
  if (turn.held() && file_size(path) > log_rotation_size &&
      !MoveFileExW(path.c_str(), older.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    opened.rotation_error = GetLastError();
  }
  open_appending(path, opened);
  return opened;
}

std::string program_line() {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  return std::string("Korvex ") + KORVEX_VERSION_TEXT + " " + to_utf8_lossy({path, length});
}

std::string windows_line() {
  using GetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);
  const SystemLibrary ntdll = SystemLibrary::load(L"ntdll.dll");
  const auto get_version = ntdll.function<GetVersion>("RtlGetVersion");
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof info;
  if (get_version.missing() || get_version(&info) != 0) return "Windows version unknown";
  return "Windows " + std::to_string(info.dwMajorVersion) + "." + std::to_string(info.dwMinorVersion) +
         " build " + std::to_string(info.dwBuildNumber);
}

// Opens the file and writes what waited for it; the error that made the log unavailable.
DWORD start_writing(const std::wstring& folder, std::string_view start_address) {
  Log& log = the_log();
  const Locked locked(log);
  if (log.state != State::Waiting) return ERROR_SUCCESS;
  log.start_address = std::string(start_address);
  if (const DWORD made = make_folder(folder); made != ERROR_SUCCESS) {
    give_up(log);
    return made;
  }
  log.folder = folder;
  const std::wstring path = folder + L"\\korvexapp.log";
  // Never closed: the lock goes with the process.
  if (log.guard == nullptr) log.guard = CreateMutexW(nullptr, FALSE, L"Local\\KorvexLog");
  const Opened opened = open_rotating(path, folder + L"\\korvexapp.1.log", log.guard);
  if (opened.file == INVALID_HANDLE_VALUE) {
    give_up(log);
    return opened.error;
  }
  log.file = opened.file;
  log.path = path;
  log.state = State::Open;
  std::vector<std::string> pending;
  pending.swap(log.pending);
  if (opened.rotation_error != ERROR_SUCCESS) {
    pending.push_back(prefix_now() + "Log not rotated: " + system_error(opened.rotation_error).display());
  }
  return write_locked(log, pending);
}

}  // namespace

void log_console_text(std::string_view text) {
  write_lines(prefixed_lines(text, prefix_now()));
}

void log_line(std::string_view line) {
  write_lines({prefix_now() + std::string(line)});
}

void open_log(std::string_view start_address) {
  wchar_t* found = nullptr;
  HRESULT result = S_OK;
  DWORD made = ERROR_SUCCESS;
  std::wstring korvex;
  {
    const Spent spent;
    result = SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &found);
    const CoTaskText local(found);
    if (SUCCEEDED(result)) {
      korvex = std::wstring(local.get()) + L"\\Korvex";
      made = make_folder(korvex);
    }
  }
  const DWORD error = FAILED(result) ? static_cast<DWORD>(result) : made;
  if (error != ERROR_SUCCESS) {
    {
      const Locked locked(the_log());
      give_up(the_log());
    }
    report_unavailable(error);
    return;
  }
  open_log_in(korvex + L"\\Logs", start_address);
}

void open_log_in(const std::wstring& folder, std::string_view start_address) {
  DWORD error = ERROR_SUCCESS;
  {
    const Spent spent;
    error = start_writing(folder, start_address);
  }
  if (error != ERROR_SUCCESS) {
    report_unavailable(error);
    return;
  }
  log_line(program_line());
  log_line(windows_line());
}

std::optional<std::wstring> log_file_path() {
  Log& log = the_log();
  const Locked locked(log);
  if (log.state != State::Open) return std::nullopt;
  return log.path;
}

std::optional<std::wstring> log_folder() {
  Log& log = the_log();
  const Locked locked(log);
  if (log.folder.empty()) return std::nullopt;
  return log.folder;
}

// A run that ends before the log was opened still leaves its lines; without
// the start address every address in them keeps only its path.
void open_log_if_waiting() {
  bool waiting = false;
  {
    const Locked locked(the_log());
    waiting = the_log().state == State::Waiting;
  }
  if (waiting) open_log({});
}

void log_exit_code(std::uint32_t code) {
  open_log_if_waiting();
  log_line("Exit code " + std::to_string(code));
}

double log_time_ms() {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return 1000.0 * static_cast<double>(spent_ticks.load()) / static_cast<double>(frequency.QuadPart);
}

std::optional<std::wstring> log_folder_from_crash() {
  Log& log = the_log();
  if (TryAcquireSRWLockExclusive(&log.lock) == 0) {
    // Held by a thread that will never let go: the folder, set once before
    // the log opened, is read all the same.
    return log.state == State::Open ? std::optional(log.folder) : std::nullopt;
  }
  const bool waiting = log.state == State::Waiting;
  ReleaseSRWLockExclusive(&log.lock);
  if (waiting) open_log({});
  return log_folder();
}

void log_line_from_crash(std::string_view line) {
  Log& log = the_log();
  const bool locked = TryAcquireSRWLockExclusive(&log.lock) != 0;
  // Held by a thread that will never let go (perhaps the one that crashed):
  // the handle is written all the same, one whole line at a time.
  if (log.state == State::Open) (void)write_open(log, prefix_now() + std::string(line));
  if (locked) ReleaseSRWLockExclusive(&log.lock);
}

}  // namespace korvex
