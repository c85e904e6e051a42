#include "shell/system_library.h"

#include <string>

#include "shell/fatal.h"
#include "shell/system_error.h"

namespace korvex {
namespace {

// The executable's folder with a trailing backslash, or empty (the last error says why).
std::wstring program_folder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);  // truncated: a long path
  }
  path.resize(path.find_last_of(L'\\') + 1);
  return path;
}

}  // namespace

void restrict_dll_search() {
  if (!SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS)) {
    fatal(std::string(unexpected_error) + last_system_error().debug());
  }
}

SystemLibrary SystemLibrary::load(const wchar_t* name) {
  SystemLibrary library;
  library.module_ = LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (library.module_ == nullptr) library.load_error_ = GetLastError();
  return library;
}

SystemLibrary SystemLibrary::load_beside_program(const wchar_t* name) {
  SystemLibrary library;
  const std::wstring folder = program_folder();
  if (folder.empty()) {
    library.load_error_ = GetLastError();
    return library;
  }
  library.module_ = LoadLibraryExW((folder + name).c_str(), nullptr,
                                   LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (library.module_ == nullptr) library.load_error_ = GetLastError();
  return library;
}

SystemLibrary& SystemLibrary::operator=(SystemLibrary&& other) noexcept {
  if (this != &other) {
    if (module_ != nullptr) FreeLibrary(module_);
    module_ = std::exchange(other.module_, nullptr);
    load_error_ = other.load_error_;
  }
  return *this;
}

SystemLibrary::~SystemLibrary() {
  if (module_ != nullptr) FreeLibrary(module_);
}

FARPROC SystemLibrary::lookup(const char* name_or_ordinal) const {
  return module_ == nullptr ? nullptr : GetProcAddress(module_, name_or_ordinal);
}

}  // namespace korvex
