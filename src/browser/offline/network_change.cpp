#include "browser/offline/network_change.h"

#include "shell/system_library.h"

namespace korvex {
namespace {

using NotifyAddrChangeFunction = DWORD(WINAPI*)(PHANDLE, LPOVERLAPPED);
using CancelIPChangeNotifyFunction = BOOL(WINAPI*)(LPOVERLAPPED);

class SystemAddressChanges final : public AddressChanges {
 public:
  SystemAddressChanges()
      : iphlpapi_(SystemLibrary::load(L"iphlpapi.dll")),
        notify_(iphlpapi_.function<NotifyAddrChangeFunction>("NotifyAddrChange")),
        cancel_(iphlpapi_.function<CancelIPChangeNotifyFunction>("CancelIPChangeNotify")) {}

  [[nodiscard]] bool usable() const { return !notify_.missing(); }

  bool ask(OVERLAPPED& overlapped) override {
    HANDLE unused = nullptr;
    const DWORD asked = notify_(&unused, &overlapped);
    return asked == ERROR_IO_PENDING || asked == NO_ERROR;
  }

  bool cancel(OVERLAPPED& overlapped) override { return cancel_ && cancel_(&overlapped) != FALSE; }

 private:
  SystemLibrary iphlpapi_;
  SystemFunction<NotifyAddrChangeFunction> notify_;
  SystemFunction<CancelIPChangeNotifyFunction> cancel_;
};

BOOL CALLBACK post_network_changed(HWND window, LPARAM) {
  PostMessageW(window, network_changed_message(), 0, 0);
  return TRUE;
}

}  // namespace

UINT network_changed_message() {
  static const UINT message = RegisterWindowMessageW(network_changed_message_name);
  return message;
}

std::unique_ptr<AddressChanges> system_address_changes() {
  auto changes = std::make_unique<SystemAddressChanges>();
  if (!changes->usable()) return nullptr;
  return changes;
}

NetworkWatch::NetworkWatch(Token, std::unique_ptr<AddressChanges> changes)
    : changes_(std::move(changes)),
      thread_(GetCurrentThreadId()),
      overlapped_(std::make_unique<OVERLAPPED>()) {}

std::unique_ptr<NetworkWatch> NetworkWatch::start(std::unique_ptr<AddressChanges> changes) {
  if (changes == nullptr) return nullptr;
  auto watch = std::make_unique<NetworkWatch>(Token{}, std::move(changes));
  watch->overlapped_->hEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (watch->overlapped_->hEvent == nullptr || !watch->changes_->ask(*watch->overlapped_)) return nullptr;
  // The pool's persistent thread never ends, so the request it makes again lasts.
  if (!RegisterWaitForSingleObject(&watch->wait_, watch->overlapped_->hEvent, on_changed, watch.get(),
                                   INFINITE, WT_EXECUTEINPERSISTENTTHREAD)) {
    watch->wait_ = nullptr;
    return nullptr;
  }
  return watch;
}

NetworkWatch::~NetworkWatch() {
  // Waits for a callback under way: none runs once this returns.
  if (wait_ != nullptr) UnregisterWaitEx(wait_, INVALID_HANDLE_VALUE);
  if (overlapped_->hEvent == nullptr) return;
  // A request still pending writes to its OVERLAPPED when the network
  // changes: that one is left to the process rather than freed under it.
  if (!HasOverlappedIoCompleted(overlapped_.get()) && !changes_->cancel(*overlapped_)) {
    (void)overlapped_.release();
    return;
  }
  CloseHandle(overlapped_->hEvent);
}

// Tells the windows, and asks again: Windows says it once per request.
void CALLBACK NetworkWatch::on_changed(PVOID context, BOOLEAN) {
  auto& watch = *static_cast<NetworkWatch*>(context);
  EnumThreadWindows(watch.thread_, post_network_changed, 0);
  (void)watch.changes_->ask(*watch.overlapped_);
}

}  // namespace korvex
