// The few parts of the C++ runtime that korvexapp.exe brings itself. Nothing in
// the program throws or catches: its failures are values, and what the
// standard library would throw for (a length beyond max_size, an empty
// std::function, a failing mutex) is a bug or an exhausted machine. These
// definitions take the place of the library's, so such a failure is the fatal
// report, and the library's exception classes, their copy-on-write strings and
// its demangler (for the default terminate handler's message) stay out of the
// executable. The guards of function-local statics, the clocks and
// make_shared's type check are here too, made of Windows' own primitives, so that winpthread stays out.
// The names are libstdc++'s: should the library reach for one
// that is missing here, its own object comes along and the link fails with
// duplicate definitions instead of growing quietly. Linked into the program
// and the test program that checks it; the other tests keep the library's.
#include <cxxabi.h>
#include <windows.h>

#include <chrono>
#include <cstdarg>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <typeinfo>

#include "shell/fatal.h"

namespace {

[[noreturn]] void library_failure(const char* exception, const char* what) {
  std::string message = exception;
  if (what != nullptr) message.append(": ").append(what);
  korvex::fatal(message);
}

}  // namespace

namespace std {

void __throw_bad_exception() {
  library_failure("std::bad_exception", nullptr);
}
void __throw_bad_alloc() {
  library_failure("std::bad_alloc", nullptr);
}
void __throw_bad_array_new_length() {
  library_failure("std::bad_array_new_length", nullptr);
}
void __throw_bad_cast() {
  library_failure("std::bad_cast", nullptr);
}
void __throw_bad_typeid() {
  library_failure("std::bad_typeid", nullptr);
}
void __throw_logic_error(const char* what) {
  library_failure("std::logic_error", what);
}
void __throw_domain_error(const char* what) {
  library_failure("std::domain_error", what);
}
void __throw_invalid_argument(const char* what) {
  library_failure("std::invalid_argument", what);
}
void __throw_length_error(const char* what) {
  library_failure("std::length_error", what);
}
void __throw_out_of_range(const char* what) {
  library_failure("std::out_of_range", what);
}
// The library's formats hold only %s and %zu.
void __throw_out_of_range_fmt(const char* format, ...) {
  std::string what;
  std::va_list values;
  va_start(values, format);
  for (const char* p = format; *p != '\0'; ++p) {
    if (p[0] == '%' && p[1] == 's') {
      what += va_arg(values, const char*);
      p += 1;
    } else if (p[0] == '%' && p[1] == 'z' && p[2] == 'u') {
      what += std::to_string(va_arg(values, std::size_t));
      p += 2;
    } else {
      what += *p;
    }
  }
  va_end(values);
  library_failure("std::out_of_range", what.c_str());
}
void __throw_runtime_error(const char* what) {
  library_failure("std::runtime_error", what);
}
void __throw_range_error(const char* what) {
  library_failure("std::range_error", what);
}
void __throw_overflow_error(const char* what) {
  library_failure("std::overflow_error", what);
}
void __throw_underflow_error(const char* what) {
  library_failure("std::underflow_error", what);
}
void __throw_ios_failure(const char* what) {
  library_failure("std::ios_base::failure", what);
}
void __throw_ios_failure(const char* what, int) {
  library_failure("std::ios_base::failure", what);
}
void __throw_system_error(int code) {
  library_failure("std::system_error", ("error " + std::to_string(code)).c_str());
}
void __throw_future_error(int) {
  library_failure("std::future_error", nullptr);
}
void __throw_bad_function_call() {
  library_failure("std::bad_function_call", nullptr);
}

}  // namespace std

// Where the library itself throws (its personality routine when an exception
// leaves a function that promised none, a failing lock in a static's guard). Nothing
// catches here, so the throw is the fatal report; and the library's own throw
// and rethrow, with the unwinding they start, stay out. The type's name is the
// mangled one: the demangler stays out too.
extern "C" [[noreturn]] void __cxa_throw(void*, std::type_info* type, void (*)(void*)) {
  library_failure("exception thrown", type != nullptr ? type->name() : nullptr);
}
extern "C" [[noreturn]] void __cxa_rethrow() {
  library_failure("exception rethrown", nullptr);
}

// What std::terminate calls unless another handler is set. The library's own
// prints the demangled type of the exception in flight, which needs the
// demangler; here nothing is ever in flight.
namespace __gnu_cxx {
void __verbose_terminate_handler() {
  korvex::fatal("terminate called");
}
}  // namespace __gnu_cxx

// The guards of function-local statics. The library's own wait on winpthread's
// mutex and condition variable, which bring its whole thread library along;
// these wait on Windows' own. The compiler reads byte 0 of a guard (set: the
// static is made); byte 1 marks one being made and bytes 4 to 7 name the
// thread making it. One lock and one condition serve every guard: a static is
// made once, and almost never while another thread waits for it.
namespace {

SRWLOCK guard_lock = SRWLOCK_INIT;
CONDITION_VARIABLE guard_released = CONDITION_VARIABLE_INIT;

struct GuardBytes {
  unsigned char* bytes;
  [[nodiscard]] bool made() const { return __atomic_load_n(&bytes[0], __ATOMIC_ACQUIRE) != 0; }
  [[nodiscard]] bool pending() const { return bytes[1] != 0; }
  [[nodiscard]] DWORD maker() const {
    DWORD thread = 0;
    std::memcpy(&thread, bytes + 4, sizeof thread);
    return thread;
  }
  void start(DWORD thread) const {
    bytes[1] = 1;
    std::memcpy(bytes + 4, &thread, sizeof thread);
  }
  void finish(bool made) const {
    bytes[1] = 0;
    if (made) __atomic_store_n(&bytes[0], 1, __ATOMIC_RELEASE);
  }
};

void end_making(__cxxabiv1::__guard* guard, bool made) {
  AcquireSRWLockExclusive(&guard_lock);
  GuardBytes{reinterpret_cast<unsigned char*>(guard)}.finish(made);
  ReleaseSRWLockExclusive(&guard_lock);
  WakeAllConditionVariable(&guard_released);
}

}  // namespace

namespace __cxxabiv1 {

// 1: the caller makes the static, then releases (or aborts) the guard.
extern "C" int __cxa_guard_acquire(__guard* guard) {
  const GuardBytes state{reinterpret_cast<unsigned char*>(guard)};
  if (state.made()) return 0;
  const DWORD thread = GetCurrentThreadId();
  AcquireSRWLockExclusive(&guard_lock);
  for (;;) {
    if (state.made()) break;
    if (!state.pending()) {
      state.start(thread);
      ReleaseSRWLockExclusive(&guard_lock);
      return 1;
    }
    if (state.maker() == thread) {
      ReleaseSRWLockExclusive(&guard_lock);
      library_failure("a static's initialisation needs the static itself", nullptr);
    }
    SleepConditionVariableSRW(&guard_released, &guard_lock, INFINITE, 0);
  }
  ReleaseSRWLockExclusive(&guard_lock);
  return 0;
}

extern "C" void __cxa_guard_release(__guard* guard) noexcept {
  end_making(guard, true);
}

// Never called here (nothing throws out of an initialiser), but its object
// would come with the library's other two.
extern "C" void __cxa_guard_abort(__guard* guard) noexcept {
  end_making(guard, false);
}

}  // namespace __cxxabiv1

// The library's clocks ask winpthread's clock_gettime, which asks the
// performance counter and the system time: asked here directly. Both, as the
// library defines both in one object.
std::chrono::system_clock::time_point std::chrono::system_clock::now() noexcept {
  FILETIME now{};
  GetSystemTimePreciseAsFileTime(&now);
  // 100 ns ticks since 1601, the system clock's ticks since 1970.
  constexpr long long ticks_before_1970 = 116'444'736'000'000'000;
  const long long ticks = static_cast<long long>((ULONGLONG{now.dwHighDateTime} << 32) | now.dwLowDateTime);
  return time_point(
      std::chrono::duration_cast<duration>(std::chrono::nanoseconds((ticks - ticks_before_1970) * 100)));
}

std::chrono::steady_clock::time_point std::chrono::steady_clock::now() noexcept {
  static const LONGLONG frequency = [] {
    LARGE_INTEGER value{};
    QueryPerformanceFrequency(&value);  // never fails since Windows XP
    return value.QuadPart;
  }();
  LARGE_INTEGER counter{};
  QueryPerformanceCounter(&counter);
  // In two parts, so that the product does not overflow after a few days' uptime.
  constexpr LONGLONG nano = 1'000'000'000;
  const LONGLONG seconds = counter.QuadPart / frequency;
  const LONGLONG rest = counter.QuadPart % frequency;
  return time_point(duration(seconds * nano + rest * nano / frequency));
}

// Without type information, std::make_shared's control block asks the library
// whether a deleter's type is its own tag by this function, whose object
// brings the library's lock pool for atomic shared pointers, its exceptions
// and the type information classes along. The tag's identity is its address.
bool std::_Sp_make_shared_tag::_S_eq(const std::type_info& type) noexcept {
  return &type == &_S_ti();
}

// The library's operator new throws std::bad_alloc when memory runs out, which
// nothing here could catch.
namespace {

bool reporting_exhaustion = false;

[[noreturn]] void out_of_memory(std::size_t size) {
  // The report itself allocates: if that fails too, end without it.
  if (reporting_exhaustion) std::abort();
  reporting_exhaustion = true;
  korvex::fatal("memory allocation of " + std::to_string(size) + " bytes failed");
}

}  // namespace

// The program installs no new-handler, so there is nothing to retry with.
void* operator new(std::size_t size) {
  void* memory = std::malloc(size == 0 ? 1 : size);
  if (memory == nullptr) out_of_memory(size);
  return memory;
}

void* operator new[](std::size_t size) {
  return ::operator new(size);
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return std::malloc(size == 0 ? 1 : size);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return std::malloc(size == 0 ? 1 : size);
}
