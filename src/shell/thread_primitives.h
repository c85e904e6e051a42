// A lock and a per-thread value made of Windows' own primitives. With this
// compiler std::mutex, std::call_once and thread_local go through winpthread,
// which brings its whole thread library into the executable for a lock that
// is never contended and two values per thread.
#pragma once

#include <windows.h>

#include "shell/fatal.h"

namespace korvex {

// Usable with std::lock_guard. Not recursive.
class Lock {
 public:
  Lock() = default;
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

  void lock() { AcquireSRWLockExclusive(&lock_); }
  void unlock() { ReleaseSRWLockExclusive(&lock_); }
  bool try_lock() { return TryAcquireSRWLockExclusive(&lock_) != 0; }

 private:
  SRWLOCK lock_ = SRWLOCK_INIT;
};

// One T per thread, made on the thread's first get() and destroyed when the
// thread ends. Meant for objects of static storage duration; the slot is never
// given back, as the process ends with it.
template <class T>
class ThreadLocal {
 public:
  ThreadLocal() : slot_(FlsAlloc(destroy)) {
    if (slot_ == FLS_OUT_OF_INDEXES) fatal("no fiber-local storage slot is left (FlsAlloc)");
  }
  ThreadLocal(const ThreadLocal&) = delete;
  ThreadLocal& operator=(const ThreadLocal&) = delete;

  T& get() {
    if (auto* value = static_cast<T*>(FlsGetValue(slot_))) return *value;
    auto* value = new T();
    if (!FlsSetValue(slot_, value)) fatal("a fiber-local value could not be stored (FlsSetValue)");
    return *value;
  }

 private:
  static void WINAPI destroy(void* value) { delete static_cast<T*>(value); }

  DWORD slot_;
};

}  // namespace korvex
