// Test support: the browser profile folder in the user's local application
// data folder. Every run of the program under one Wine prefix shares it, so
// a test that needs it absent, or something else in its place, puts the
// folder aside for the test and brings it back afterwards. The test programs
// that run the profile step take one CTest resource lock, so none of them
// runs while another has it aside.
#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <knownfolders.h>
#include <shlobj.h>

#include <string>
#include <utility>

#include "support/files.h"

namespace korvex::test {

inline std::wstring local_profile_path() {
  wchar_t* local = nullptr;
  std::wstring path;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &local))) {
    path = std::wstring(local) + L"\\korvexapp_webview2_data";
  }
  CoTaskMemFree(local);
  return path;
}

// A folder put aside for a test and brought back afterwards; the test starts
// with none there, and what it left there goes.
class FolderAside {
 public:
  explicit FolderAside(std::wstring path)
      : path_(std::move(path)), aside_(path_ + L".aside-" + std::to_wstring(GetCurrentProcessId())) {
    if (GetFileAttributesW(path_.c_str()) != INVALID_FILE_ATTRIBUTES) {
      moved_ = MoveFileExW(path_.c_str(), aside_.c_str(), 0) != FALSE;
    }
  }
  FolderAside(const FolderAside&) = delete;
  FolderAside& operator=(const FolderAside&) = delete;
  ~FolderAside() {
    // What the test left there: a folder, or a file in the way.
    if (!DeleteFileW(path_.c_str())) remove_tree(path_);
    if (moved_) MoveFileExW(aside_.c_str(), path_.c_str(), 0);
  }

  [[nodiscard]] const std::wstring& path() const { return path_; }

 private:
  std::wstring path_;
  std::wstring aside_;
  bool moved_ = false;
};

// The profile the program uses by default, put aside.
class LocalProfileAside : public FolderAside {
 public:
  LocalProfileAside() : FolderAside(local_profile_path()) {}
};

}  // namespace korvex::test
