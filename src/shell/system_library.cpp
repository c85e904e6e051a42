#include "shell/system_library.h"

namespace korvex {

SystemLibrary SystemLibrary::load(const wchar_t* name) {
  SystemLibrary library;
  library.module_ = LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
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
