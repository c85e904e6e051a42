// Test support for the preparation steps: a scratch temporary directory per
// test (TMP points at it inside this process), the variables the steps read or
// set put back afterwards, and standard output captured around a call.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/environment.h"
#include "shell/wide.h"
#include "support/child_process.h"
#include "support/files.h"

namespace korvex::test {

inline void set_variable(const wchar_t* name, const std::optional<std::wstring>& value) {
  ASSERT_TRUE(SetEnvironmentVariableW(name, value ? value->c_str() : nullptr) || !value);
}

inline bool is_folder_at(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Bytes no text file would hold, so a copy that changes anything shows.
inline std::string library_bytes() {
  std::string bytes = "MZ";
  for (int i = 0; i < 5000; ++i) bytes += static_cast<char>((i * 7 + i / 256) & 0xFF);
  return bytes;
}

class ScratchTemp : public testing::Test {
 protected:
  void SetUp() override {
    for (const wchar_t* name :
         {L"TMP", L"PATH", L"WEBVIEW2_USER_DATA_FOLDER", L"WEBVIEW2_DLL_PATH", L"WEBVIEW2_DLL_ARCH"}) {
      saved_.emplace_back(name, read_environment(name));
    }
    std::wstring name = to_wide(testing::UnitTest::GetInstance()->current_test_info()->name());
    std::replace(name.begin(), name.end(), L'/', L'-');
    root_ = make_scratch_directory(name.c_str()) + L"\\";
    use_temp(root_);
  }

  void TearDown() override {
    for (const auto& [name, value] : saved_) set_variable(name, value);
    remove_tree(root_.substr(0, root_.size() - 1));  // without its trailing backslash
  }

  // Points TMP at `dir` (ending with a backslash, as the system reports it).
  void use_temp(const std::wstring& dir) {
    temp_ = dir;
    set_variable(L"TMP", dir);
  }

  // A loader library to stage, in a folder of its own under the scratch directory.
  std::wstring make_loader_source() {
    CreateDirectoryW((root_ + L"sdk").c_str(), nullptr);
    std::wstring source = root_ + L"sdk\\WebView2Loader.dll";
    write_file(source, library_bytes());
    return source;
  }

  // Runs `step` with standard output going to a file; gives back its result
  // and every byte it wrote there.
  template <typename Step>
  auto capture_stdout(Step step) {
    const std::wstring path = root_ + L"captured-" + std::to_wstring(++captures_) + L".txt";
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(file, INVALID_HANDLE_VALUE);
    const HANDLE previous = GetStdHandle(STD_OUTPUT_HANDLE);
    SetStdHandle(STD_OUTPUT_HANDLE, file);
    auto result = step();
    SetStdHandle(STD_OUTPUT_HANDLE, previous);
    CloseHandle(file);
    return std::pair(std::move(result), read_file(path).value_or("<unreadable>"));
  }

  std::wstring root_;  // removed after the test
  std::wstring temp_;  // what TMP names now

 private:
  std::vector<std::pair<const wchar_t*, std::optional<std::wstring>>> saved_;
  int captures_ = 0;
};

}  // namespace korvex::test
