// Both preparation steps as the program runs them: korvexapp.exe started with
// TMP and the library variables in its environment. Only the lines of these
// steps are checked; the window, if one opens, is closed.
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <optional>
#include <string>

#include "runtime_prep/scratch_temp.h"
#include "shell/fatal.h"
#include "shell/system_error.h"
#include "shell/wide.h"
#include "support/child_process.h"
#include "support/local_profile.h"
#include "support/wait.h"

namespace korvex::test {
namespace {

// The preparation lines are written before any window exists. A window that
// opens is closed; a program that neither opens one nor ends is stopped.
void close_when_ready(const PROCESS_INFORMATION& process) {
  HWND window = nullptr;
  const bool ready = wait_until([&] {
    return WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0 ||
           (window = find_main_window(process.dwProcessId)) != nullptr;
  });
  if (window) {
    PostMessageW(window, WM_CLOSE, 0, 0);
  } else if (!ready) {
    TerminateProcess(process.hProcess, 0xDEAD);
  }
}

class Program : public ScratchTemp {
 protected:
  void SetUp() override {
    ScratchTemp::SetUp();
    source_ = make_loader_source();
  }

  ChildResult run(std::vector<std::pair<std::wstring, std::optional<std::wstring>>> changes = {},
                  std::function<void(const PROCESS_INFORMATION&)> while_running = close_when_ready) {
    ChildOptions options;
    options.program = KORVEX_TEST_APP_EXE;
    options.working_directory = KORVEX_TEST_SOURCE_DIR;
    options.environment = {
        {L"TMP", temp_},
        {L"WEBVIEW2_DLL_PATH", source_},
        {L"WEBVIEW2_DLL_ARCH", L"x64"},
        {L"WEBVIEW2_USER_DATA_FOLDER", std::nullopt},
        {L"KORVEX_BACKTRACE", std::nullopt},
    };
    options.environment.insert(options.environment.end(), changes.begin(), changes.end());
    options.while_running = std::move(while_running);
    return run_child(options);
  }

  std::string staging() const { return to_utf8_lossy(temp_ + L"korvexapp_webview2"); }
  std::string profile() const { return to_utf8_lossy(local_profile_path()); }

  std::wstring source_;
};

TEST_F(Program, FirstRunStagesTheLibrarySecondRunFindsIt) {
  const std::string prelude =
      "Extracting WebView2 DLL from: " + to_utf8_lossy(source_) + "\nTarget architecture: x64\n";
  const std::string profile_line = "WebView2 user data folder set to: " + profile() + "\n";

  const ChildResult first = run();
  ASSERT_FALSE(first.timed_out);
  EXPECT_TRUE(first.out.starts_with(prelude + "WebView2 DLL copied to: " + staging() +
                                    "\\WebView2Loader.dll\nWebView2 DLL loaded successfully\n" +
                                    profile_line))
      << first.out;
  EXPECT_EQ(first.err.find("Failed to"), std::string::npos) << first.err;
  EXPECT_EQ(read_file(temp_ + L"korvexapp_webview2\\WebView2Loader.dll"), library_bytes());

  ASSERT_TRUE(DeleteFileW(source_.c_str()));
  const ChildResult second = run();
  ASSERT_FALSE(second.timed_out);
  EXPECT_TRUE(second.out.starts_with(prelude + "WebView2 DLL already exists at: " + staging() +
                                     "\\WebView2Loader.dll\nWebView2 DLL path set successfully\n" +
                                     profile_line))
      << second.out;
  EXPECT_EQ(second.err.find("Failed to"), std::string::npos) << second.err;
}

TEST_F(Program, BothStepsFailingGiveTwoLinesStagingFirstAndStartUpGoesOn) {
  const LocalProfileAside aside;
  write_file(aside.path(), "in the way");
  const ChildResult result = run({{L"WEBVIEW2_DLL_ARCH", std::nullopt}});
  ASSERT_FALSE(result.timed_out);
  EXPECT_TRUE(
      result.err.starts_with("Failed to load WebView2 DLL: environment variable not found\n"
                             "Failed to setup WebView2 user data folder: " +
                             system_error(ERROR_ALREADY_EXISTS).display() + "\n"))
      << result.err;
  EXPECT_EQ(result.out.find("Extracting"), std::string::npos) << result.out;
  // The window's icon line comes from a later step.
  EXPECT_NE(result.out.find("icon"), std::string::npos) << result.out;
  EXPECT_EQ(read_file(aside.path()), "in the way");
}

TEST_F(Program, ATemporaryDirectoryTheSystemCannotReportIsFatal) {
  // Longer than a temporary directory may be: GetTempPathW gives up with
  // ERROR_FILENAME_EXCED_RANGE (as Wine does; Windows may fall back instead).
  const ChildResult result =
      run({{L"TMP", L"C:\\" + std::wstring(300, L'a') + L"\\"}, {L"TEMP", std::nullopt}});
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, fatal_exit_code);
  // The staging step got as far as its first two lines; nothing ran after it.
  EXPECT_EQ(result.out,
            "Extracting WebView2 DLL from: " + to_utf8_lossy(source_) + "\nTarget architecture: x64\n");
  const std::string message =
      std::string(unexpected_error) + system_error(ERROR_FILENAME_EXCED_RANGE).debug() + "\n";
  EXPECT_TRUE(result.err.starts_with("\nthread 'main' failed at src/browser/runtime_prep/temp_directory.cpp:"))
      << result.err;
  EXPECT_NE(result.err.find(":\n" + message), std::string::npos) << result.err;
}

// Whether the folder holds any entry besides "." and "..".
bool has_entries(const std::wstring& folder) {
  WIN32_FIND_DATAW found{};
  const HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  bool any = false;
  do {
    const std::wstring_view name = found.cFileName;
    any = any || (name != L"." && name != L"..");
  } while (!any && FindNextFileW(search, &found));
  FindClose(search);
  return any;
}

std::optional<ULONGLONG> file_size(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
  return (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

TEST_F(Program, ACopyCutShortByAKillNeverLeavesAFileAtTheLibrarysName) {
  // Large enough that the copy is still going when the program is killed.
  constexpr LONGLONG size = 256LL << 20;
  const HANDLE source = CreateFileW(source_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(source, INVALID_HANDLE_VALUE);
  LARGE_INTEGER end{};
  end.QuadPart = size;
  ASSERT_TRUE(SetFilePointerEx(source, end, nullptr, FILE_BEGIN) && SetEndOfFile(source));
  CloseHandle(source);

  const std::wstring folder = temp_ + L"korvexapp_webview2";
  const std::wstring target = folder + L"\\WebView2Loader.dll";
  bool killed = false;
  const ChildResult cut_short = run({}, [&](const PROCESS_INFORMATION& process) {
    // Killed as soon as the copy has begun: something is in the staging folder.
    wait_until(
        [&] { return has_entries(folder) || WaitForSingleObject(process.hProcess, 0) != WAIT_TIMEOUT; });
    killed = TerminateProcess(process.hProcess, 0xDEAD) != FALSE;
    WaitForSingleObject(process.hProcess, 10000);
  });
  EXPECT_TRUE(killed);
  // Whenever the kill came: nothing at the library's name, or the whole library.
  const std::optional<ULONGLONG> staged = file_size(target);
  if (staged) {
    EXPECT_EQ(*staged, static_cast<ULONGLONG>(size));
  }

  // The next run stages it (or finds it whole).
  const ChildResult next = run();
  ASSERT_FALSE(next.timed_out);
  EXPECT_EQ(file_size(target), std::optional<ULONGLONG>(size));
  EXPECT_NE(next.out.find(staged ? "WebView2 DLL already exists at: " : "WebView2 DLL copied to: "),
            std::string::npos)
      << next.out;
}

}  // namespace
}  // namespace korvex::test
