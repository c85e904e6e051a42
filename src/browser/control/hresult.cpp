/*
 * Trims the UTF-16 text first, then converts what is left.
 */
#include "browser/control/hresult.h"

#include "shell/text.h"

namespace korvex {

std::string error_message_text(std::u16string_view text) {
  return utf16_to_utf8_lossy(trim_trailing_whitespace(text));
}

}  // namespace korvex
