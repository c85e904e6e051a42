// The network watch through a stand-in for Windows' address-change requests:
// each change it is told of reaches the thread's windows, and it asks again
// after each, for as long as it lives.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <memory>

#include "browser/offline/network_change.h"
#include "support/wait.h"

namespace korvex::test {
namespace {

struct Requests {
  std::atomic<int> asked{0};
  std::atomic<HANDLE> event{nullptr};
};

class FakeAddressChanges final : public AddressChanges {
 public:
  explicit FakeAddressChanges(Requests& requests) : requests_(requests) {}
  bool ask(OVERLAPPED& overlapped) override {
    requests_.event = overlapped.hEvent;
    ++requests_.asked;
    return true;
  }
  bool cancel(OVERLAPPED&) override { return true; }

 private:
  Requests& requests_;
};

int told = 0;

LRESULT CALLBACK count_changes(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == network_changed_message()) ++told;
  return DefWindowProcW(window, message, wparam, lparam);
}

// A top-level window of this thread, as the main window is; hidden.
HWND listening_window() {
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = count_changes;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = L"KorvexNetworkWatchTest";
  RegisterClassW(&window_class);
  return CreateWindowExW(0, window_class.lpszClassName, L"", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                         window_class.hInstance, nullptr);
}

bool pumped_until(const std::function<bool()>& condition) {
  return wait_until([&] {
    pump_messages();
    return condition();
  });
}

TEST(NetworkWatch, EveryChangeReachesTheThreadsWindowsAndIsAskedForAgain) {
  const HWND window = listening_window();
  ASSERT_NE(window, nullptr);
  told = 0;
  Requests requests;
  auto watch = NetworkWatch::start(std::make_unique<FakeAddressChanges>(requests));
  ASSERT_NE(watch, nullptr);
  ASSERT_EQ(requests.asked, 1);

  for (int change = 1; change <= 2; ++change) {
    SCOPED_TRACE(change);
    // Windows signals a request once; the next change needs the next request.
    ASSERT_TRUE(wait_until([&] { return requests.asked == change; })) << "asked " << requests.asked;
    SetEvent(requests.event);
    ASSERT_TRUE(pumped_until([&] { return told == change; })) << "told " << told << " times";
  }
  EXPECT_TRUE(wait_until([&] { return requests.asked == 3; })) << "asked " << requests.asked;

  watch.reset();
  pump_messages();
  EXPECT_EQ(told, 2);
  DestroyWindow(window);
}

TEST(NetworkWatch, NothingIsWatchedWhenTheRequestCannotBeMade) {
  EXPECT_EQ(NetworkWatch::start(nullptr), nullptr);
}

}  // namespace
}  // namespace korvex::test
