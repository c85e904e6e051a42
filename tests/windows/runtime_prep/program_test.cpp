// Both preparation steps as the program runs them: korvexapp.exe started with
// TMP and the library variables in its environment. Only the lines of these
// steps are checked; the window, if one opens, is closed.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "runtime_prep/scratch_temp.h"
#include "shell/fatal.h"
#include "shell/system_error.h"
#include "shell/wide.h"
#include "support/child_process.h"

namespace korvex::test {
namespace {

// The preparation lines are written before any window exists. A window that
// opens is closed; a program that neither opens one nor ends is stopped.
void close_when_ready(const PROCESS_INFORMATION& process) {
  const ULONGLONG give_up = GetTickCount64() + 30000;
  while (WaitForSingleObject(process.hProcess, 50) == WAIT_TIMEOUT) {
    if (const HWND window = wait_for_main_window(process.dwProcessId, 0)) {
      PostMessageW(window, WM_CLOSE, 0, 0);
      return;
    }
    if (GetTickCount64() > give_up) {
      TerminateProcess(process.hProcess, 0xDEAD);
      return;
    }
  }
}

class Program : public ScratchTemp {
 protected:
  void SetUp() override {
    ScratchTemp::SetUp();
    source_ = make_loader_source();
  }

  ChildResult run(std::vector<std::pair<std::wstring, std::optional<std::wstring>>> changes = {}) {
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
    options.while_running = close_when_ready;
    return run_child(options);
  }

  std::string staging() const { return to_utf8_lossy(temp_ + L"korvexapp_webview2"); }
  std::string profile() const { return to_utf8_lossy(temp_ + L"korvexapp_webview2_data"); }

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
  write_file(temp_ + L"korvexapp_webview2_data", "in the way");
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
  EXPECT_EQ(read_file(temp_ + L"korvexapp_webview2_data"), "in the way");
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

}  // namespace
}  // namespace korvex::test
