// Where an accepted download is saved. Portable.
#pragma once

#include <string>
#include <string_view>

namespace korvex {

// The path the browser proposed, written back as it is, except that an
// extended-length drive path ("\\?\C:\...") loses its prefix when the rest
// means the same file without it.
[[nodiscard]] std::u16string download_path_to_write(std::u16string_view proposed);

}  // namespace korvex
