// What the program needs to know of an address the control navigates to.
// Portable.
#pragma once

#include <string_view>

namespace korvex {

// Whether `address` has the scheme, host and port of `start_address`: the
// application's own server. Compared without regard to case, as the parts are.
[[nodiscard]] bool on_start_host(std::u16string_view address, std::u16string_view start_address);

// The host (with its port, if any) of an address; empty when it has none.
[[nodiscard]] std::u16string_view host_of(std::u16string_view address);

// A file of the user's machine: what a dropped file's navigation goes to.
[[nodiscard]] bool is_file_address(std::u16string_view address);

}  // namespace korvex
