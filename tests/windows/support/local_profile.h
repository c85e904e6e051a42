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

// Removes a file, or a folder and everything in it.
inline void remove_tree(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    DeleteFileW(path.c_str());
    return;
  }
  WIN32_FIND_DATAW found{};
  const HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = found.cFileName;
      if (name != L"." && name != L"..") remove_tree(path + L"\\" + name);
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  RemoveDirectoryW(path.c_str());
}

class LocalProfileAside {
 public:
  LocalProfileAside()
      : path_(local_profile_path()), aside_(path_ + L".aside-" + std::to_wstring(GetCurrentProcessId())) {
    if (GetFileAttributesW(path_.c_str()) != INVALID_FILE_ATTRIBUTES) {
      moved_ = MoveFileExW(path_.c_str(), aside_.c_str(), 0) != FALSE;
    }
  }
  LocalProfileAside(const LocalProfileAside&) = delete;
  LocalProfileAside& operator=(const LocalProfileAside&) = delete;
  ~LocalProfileAside() {
    remove_tree(path_);
    if (moved_) MoveFileExW(aside_.c_str(), path_.c_str(), 0);
  }

  [[nodiscard]] const std::wstring& path() const { return path_; }

 private:
  std::wstring path_;
  std::wstring aside_;
  bool moved_ = false;
};

}  // namespace korvex::test
