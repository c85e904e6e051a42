// The program's own lock, per-thread values, guards of statics and monotonic
// clock, which stand in for what winpthread would bring (the guards and the
// clock replace the library's only in MinGW builds, which link src/cxx_runtime.cpp).
#include "shell/thread_primitives.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

TEST(ThreadPrimitives, TheLockLetsOneThreadInAtATime) {
  korvex::Lock lock;
  long long total = 0;  // plain: a lost update shows only if two threads are inside together
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 100'000; ++i) {
        const std::lock_guard guard(lock);
        total = total + 1;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(total, 400'000);
  ASSERT_TRUE(lock.try_lock());
  bool taken_elsewhere = true;
  std::thread([&] { taken_elsewhere = lock.try_lock(); }).join();
  EXPECT_FALSE(taken_elsewhere);
  lock.unlock();
}

struct Counted {
  static inline std::atomic<int> alive = 0;
  int value = 0;
  Counted() { ++alive; }
  ~Counted() { --alive; }
  Counted(const Counted&) = delete;
  Counted& operator=(const Counted&) = delete;
};

TEST(ThreadPrimitives, EachThreadHasItsOwnValueDestroyedWhenTheThreadEnds) {
  static korvex::ThreadLocal<Counted> slot;
  slot.get().value = 1;
  const int alive_before = Counted::alive;
  int seen_by_other = -1;
  std::thread([&] {
    seen_by_other = slot.get().value;  // new, not the main thread's
    slot.get().value = 2;
  }).join();
  EXPECT_EQ(seen_by_other, 0);
  EXPECT_EQ(slot.get().value, 1);
  EXPECT_EQ(Counted::alive, alive_before);  // the other thread's went with it
}

#ifdef __MINGW32__
std::atomic<int> made = 0;
HANDLE maker_inside = nullptr;
HANDLE maker_may_finish = nullptr;

int made_once() {
  static const int value = [] {
    ++made;
    SetEvent(maker_inside);
    WaitForSingleObject(maker_may_finish, 10'000);
    return 42;
  }();
  return value;
}

TEST(ThreadPrimitives, AStaticIsMadeOnceWhileOtherThreadsWaitForIt) {
  maker_inside = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  maker_may_finish = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::atomic<int> returned = 0;
  std::vector<std::thread> threads;
  threads.emplace_back([&] { returned += made_once() == 42; });
  ASSERT_EQ(WaitForSingleObject(maker_inside, 10'000), WAIT_OBJECT_0) << "the first thread never began";
  for (int t = 0; t < 3; ++t) threads.emplace_back([&] { returned += made_once() == 42; });
  // None of the latecomers may return before the static is made, however soon
  // they reach it (the pause only gives them the chance to try).
  Sleep(20);
  EXPECT_EQ(returned, 0);
  SetEvent(maker_may_finish);
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(returned, 4);
  EXPECT_EQ(made, 1);
  CloseHandle(maker_inside);
  CloseHandle(maker_may_finish);
}
#endif

TEST(ThreadPrimitives, TheMonotonicClockIsThePerformanceCounter) {
  LARGE_INTEGER frequency{};
  QueryPerformanceFrequency(&frequency);
  const auto counter_ns = [&] {
    LARGE_INTEGER counter{};
    QueryPerformanceCounter(&counter);
    return static_cast<long double>(counter.QuadPart) * 1e9L / static_cast<long double>(frequency.QuadPart);
  };
  for (int i = 0; i < 1000; ++i) {
    const long double before = counter_ns();
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    const long double after = counter_ns();
    // A nanosecond either side for the rounding of the long double.
    ASSERT_GE(static_cast<long double>(now), before - 1) << i;
    ASSERT_LE(static_cast<long double>(now), after + 1) << i;
  }
}

TEST(ThreadPrimitives, TheSystemClockIsTheSystemTime) {
  for (int i = 0; i < 100; ++i) {
    FILETIME before{};
    FILETIME after{};
    GetSystemTimePreciseAsFileTime(&before);
    const auto now = std::chrono::system_clock::now();
    GetSystemTimePreciseAsFileTime(&after);
    const auto unix_time = [](FILETIME time) {
      const auto ticks = (ULONGLONG{time.dwHighDateTime} << 32) | time.dwLowDateTime;
      return std::chrono::nanoseconds((static_cast<long long>(ticks) - 116'444'736'000'000'000LL) * 100);
    };
    ASSERT_GE(now.time_since_epoch(), unix_time(before)) << i;
    ASSERT_LE(now.time_since_epoch(), unix_time(after)) << i;
  }
  // And 1970 is where the library puts it: after 2020, before 2100.
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  EXPECT_GT(seconds, 1'577'836'800);
  EXPECT_LT(seconds, 4'102'444'800);
}

}  // namespace
