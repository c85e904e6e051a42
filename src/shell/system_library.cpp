/*
 * Loads DLLs from chosen folders and owns them: a SystemLibrary frees its module when it is
 * destroyed or assigned over. A failed load is no fatal error here; it leaves a null module and
 * the system's code in load_error_, and lookups then find nothing. Only restrict_dll_search(),
 * which sets the default search for the whole process, ends in fatal() on failure.
 */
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
    // A truncated path returns the full buffer size, so only a smaller length means the path is
    // whole.
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);  // truncated: a long path
  }
  // Keeps the backslash: "C:\A\b.exe" becomes "C:\A\". With none found, npos + 1 is 0 and the path
  // becomes empty.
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
  // The load-directory flag needs a full path; it lets the DLL's own dependencies be found beside
  // it as well as in System32.
  library.module_ = LoadLibraryExW((folder + name).c_str(), nullptr,
                                   LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (library.module_ == nullptr) library.load_error_ = GetLastError();
  return library;
}

SystemLibrary& SystemLibrary::operator=(SystemLibrary&& other) noexcept {
  if (this != &other) {
    if (module_ != nullptr) FreeLibrary(module_);
    // Emptying `other` keeps its destructor from freeing the module now owned here.
    module_ = std::exchange(other.module_, nullptr);
    load_error_ = other.load_error_;
  }
  return *this;
}

SystemLibrary::~SystemLibrary() {
  if (module_ != nullptr) FreeLibrary(module_);
}

bool SystemLibrary::has_name(WORD ordinal) const {
  if (module_ == nullptr) return false;
  // The module is mapped by the loader, which has checked these headers.
  const auto* base = reinterpret_cast<const BYTE*>(module_);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  if (directory.VirtualAddress == 0 || directory.Size == 0) return false;
  const auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + directory.VirtualAddress);
  if (ordinal < exports->Base) return false;
  // The name table stores indexes without the base: with Base 5, ordinal 7 is index 2. An ordinal
  // past the table matches no entry and gives false.
  const DWORD index = ordinal - exports->Base;
  const auto* name_indexes = reinterpret_cast<const WORD*>(base + exports->AddressOfNameOrdinals);
  for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
    if (name_indexes[i] == index) return true;
  }
  return false;
}

FARPROC SystemLibrary::lookup(const char* name_or_ordinal) const {
  return module_ == nullptr ? nullptr : GetProcAddress(module_, name_or_ordinal);
}

}  // namespace korvex
