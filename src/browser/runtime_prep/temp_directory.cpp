#include "browser/runtime_prep/temp_directory.h"

#include <windows.h>

#include <string>

#include "browser/runtime_prep/folder_path.h"
#include "shell/fatal.h"
#include "shell/system_error.h"
#include "shell/system_library.h"
#include "shell/wide.h"

namespace korvex {
namespace {

using GetTempPathFunction = DWORD(WINAPI*)(DWORD, LPWSTR);

// GetTempPath2W (newer systems) gives SYSTEM processes a private folder; the
// older call is what every other system has. Looked up once.
DWORD get_temp_path(DWORD capacity, wchar_t* buffer) {
  static const SystemLibrary kernel32 = SystemLibrary::load(L"kernel32.dll");
  static const auto get_temp_path2 = kernel32.function<GetTempPathFunction>("GetTempPath2W");
  return get_temp_path2 ? get_temp_path2(capacity, buffer) : GetTempPathW(capacity, buffer);
}

}  // namespace

std::wstring temp_directory() {
  std::wstring path;
  DWORD capacity = MAX_PATH + 1;
  for (;;) {
    path.resize(capacity);
    const DWORD length = get_temp_path(capacity, path.data());
    if (length == 0) {
      const SystemError error = last_system_error();
      fatal(std::string(unexpected_error) + error.debug());
    }
    if (length < capacity) {
      path.resize(length);
      return path;
    }
    capacity = length;  // too small: the length asked for counts the terminating NUL
  }
}

std::wstring temp_folder(std::wstring_view name) {
  return std::wstring(as_wide(join_path(as_u16(temp_directory()), as_u16(name))));
}

}  // namespace korvex
