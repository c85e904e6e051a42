// Windows' word that the network changed: a network joined or left, a VPN
// connected, an address renewed. While a watch lives, each change posts the
// registered message network_changed_message() to the top-level windows of
// the thread that started it.
#pragma once

#include <windows.h>

#include <memory>

namespace korvex {

inline constexpr wchar_t network_changed_message_name[] = L"KorvexNetworkChanged";
[[nodiscard]] UINT network_changed_message();

// Where the watch asks to be told of the next change; tests give their own.
class AddressChanges {
 public:
  virtual ~AddressChanges() = default;
  // Asks for one signal of `overlapped.hEvent` at the next change; false when it cannot.
  [[nodiscard]] virtual bool ask(OVERLAPPED& overlapped) = 0;
  // Withdraws the request asked for last; false when it may still be pending.
  [[nodiscard]] virtual bool cancel(OVERLAPPED& overlapped) = 0;
};

// Windows' own (NotifyAddrChange, looked up in the system folder); null without it.
[[nodiscard]] std::unique_ptr<AddressChanges> system_address_changes();

class NetworkWatch {
  struct Token {};

 public:
  // For the calling thread's windows; null when nothing can be watched.
  [[nodiscard]] static std::unique_ptr<NetworkWatch> start(std::unique_ptr<AddressChanges> changes);
  NetworkWatch(Token, std::unique_ptr<AddressChanges> changes);
  NetworkWatch(const NetworkWatch&) = delete;
  NetworkWatch& operator=(const NetworkWatch&) = delete;
  // Stops: no change is posted once it returns.
  ~NetworkWatch();

 private:
  static void CALLBACK on_changed(PVOID context, BOOLEAN timed_out);

  std::unique_ptr<AddressChanges> changes_;
  DWORD thread_;
  // Apart from the watch: a request that cannot be withdrawn keeps writing to it.
  std::unique_ptr<OVERLAPPED> overlapped_;
  HANDLE wait_ = nullptr;
};

}  // namespace korvex
