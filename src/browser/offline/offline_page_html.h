// The program's own page for a server it cannot reach, as the control shows
// it. Portable: the page's HTML is built into the program from
// offline_page.html.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "browser/offline/offline_policy.h"

namespace korvex {

// The page for `address`, which could not be reached for `reason` (the
// runtime's `status`): the product's mark and name, a heading with the host,
// what happened and what to try in plain words, whether the program tries
// again by itself, a link that tries the address again now, and the status's
// name in small print for whoever helps the user.
[[nodiscard]] std::u16string offline_page_html(std::u16string_view address, Unreachable reason,
                                               std::int32_t status);

// Text as HTML shows it, in an element or an attribute's quoted value.
[[nodiscard]] std::u16string html_escaped(std::u16string_view text);

}  // namespace korvex
