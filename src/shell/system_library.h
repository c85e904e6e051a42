// System DLLs and the functions looked up in them at run time.
//
// A DLL named without a path is searched for beside the executable and on PATH
// before the system folder, so a planted copy would be loaded instead; this
// helper loads from the system folder only. Lookups are typed once and say
// "missing" cleanly, so callers never cast GetProcAddress results themselves.
#pragma once

#include <windows.h>

#include <cstdint>
#include <type_traits>
#include <utility>

namespace korvex {

// A function found in a system DLL, or nothing. Valid while its library is loaded.
template <class Pointer>
class SystemFunction {
  static_assert(std::is_pointer_v<Pointer> && std::is_function_v<std::remove_pointer_t<Pointer>>,
                "SystemFunction takes a function pointer type");

 public:
  SystemFunction() = default;
  explicit SystemFunction(Pointer pointer) : pointer_(pointer) {}

  [[nodiscard]] bool missing() const { return pointer_ == nullptr; }
  explicit operator bool() const { return pointer_ != nullptr; }
  [[nodiscard]] Pointer get() const { return pointer_; }

  // Only when present.
  template <class... Args>
  decltype(auto) operator()(Args&&... args) const {
    return pointer_(std::forward<Args>(args)...);
  }

 private:
  Pointer pointer_ = nullptr;
};

// From here on a DLL named without a path, whether the program or a system
// component loads it, is looked for beside the executable and in the system
// folder only: never in the working folder or on PATH, where start-up puts a
// folder anyone can write to. Loads by full path are unchanged. First in main.
void restrict_dll_search();

class SystemLibrary {
 public:
  // `name` is a file name such as L"shcore.dll", looked for in the system folder only.
  // The result may be unloaded: every lookup in it then says missing.
  [[nodiscard]] static SystemLibrary load(const wchar_t* name);
  // `name` is a file name looked for in the executable's own folder only (by
  // that folder's full path); what it needs comes from there or the system folder.
  [[nodiscard]] static SystemLibrary load_beside_program(const wchar_t* name);

  SystemLibrary() = default;
  SystemLibrary(const SystemLibrary&) = delete;
  SystemLibrary& operator=(const SystemLibrary&) = delete;
  SystemLibrary(SystemLibrary&& other) noexcept
      : module_(std::exchange(other.module_, nullptr)), load_error_(other.load_error_) {}
  SystemLibrary& operator=(SystemLibrary&& other) noexcept;
  ~SystemLibrary();

  [[nodiscard]] bool loaded() const { return module_ != nullptr; }
  [[nodiscard]] HMODULE handle() const { return module_; }
  // The system error of a failed load, 0 when loaded.
  [[nodiscard]] std::uint32_t load_error() const { return load_error_; }

  template <class Pointer>
  [[nodiscard]] SystemFunction<Pointer> function(const char* name) const {
    return SystemFunction<Pointer>(cast<Pointer>(lookup(name)));
  }
  // For the exports that have no name, only a number.
  template <class Pointer>
  [[nodiscard]] SystemFunction<Pointer> function(WORD ordinal) const {
    return SystemFunction<Pointer>(cast<Pointer>(lookup(MAKEINTRESOURCEA(ordinal))));
  }
  // An undocumented export that has only its number: missing where that
  // number belongs to a named function instead (Wine's uxtheme numbers its
  // named exports in order, so its 104 is IsThemePartDefined, which must not
  // be called with another function's arguments).
  template <class Pointer>
  [[nodiscard]] SystemFunction<Pointer> unnamed_function(WORD ordinal) const {
    return SystemFunction<Pointer>(
        cast<Pointer>(has_name(ordinal) ? nullptr : lookup(MAKEINTRESOURCEA(ordinal))));
  }

 private:
  [[nodiscard]] FARPROC lookup(const char* name_or_ordinal) const;
  // Whether the export table gives the export with this number a name too.
  [[nodiscard]] bool has_name(WORD ordinal) const;

  template <class Pointer>
  static Pointer cast(FARPROC found) {
    // Through the generic function pointer type, which converts to any other without a warning.
    return reinterpret_cast<Pointer>(reinterpret_cast<void (*)()>(found));
  }

  HMODULE module_ = nullptr;
  std::uint32_t load_error_ = 0;
};

}  // namespace korvex
