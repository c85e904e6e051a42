// Windows' word that the network changed: a network joined or left, a VPN
// connected, an address renewed. Each time, the registered message
// network_changed_message() is posted to the top-level windows of the
// thread that asked.
#pragma once

#include <windows.h>

namespace korvex {

inline constexpr wchar_t network_changed_message_name[] = L"KorvexNetworkChanged";
[[nodiscard]] UINT network_changed_message();

// Asks Windows, once per process, to say whenever the network changes, for
// the calling thread's windows. Without the system's function nothing is said.
void watch_network_changes();

}  // namespace korvex
