// What of a browser profile the browser rebuilds by itself: its caches. A
// copy of the profile leaves them out, so that it stays small and quick.
// Portable.
#pragma once

#include <span>
#include <string_view>

namespace korvex {

// The caches, as paths below the user data folder ("EBWebView\*\Cache" is
// each browser profile's), with backslashes.
[[nodiscard]] std::span<const std::u16string_view> rebuilt_caches();

// Whether `relative`, a path below the user data folder with backslashes, is
// one of those caches (not what is inside one: that goes with it).
[[nodiscard]] bool is_rebuilt_cache(std::u16string_view relative);

}  // namespace korvex
