/*
 * Composes the texts of a system error. system_message_from_lookup() runs first, when
 * system_error() fills in the message; display() and debug() later wrap that stored message
 * together with the code.
 */
#include "shell/system_error.h"

#include "shell/text.h"

namespace korvex {

std::string SystemError::display() const {
  // A fallback message names the code already, so it then appears twice: "OS Error 5
  // (FormatMessageW() returned error 122) (os error 5)".
  return message + " (os error " + std::to_string(code) + ")";
}

std::string SystemError::debug() const {
  return "Os { code: " + std::to_string(code) + ", kind: " + std::string(system_error_kind(code)) +
         ", message: " + debug_form(message) + " }";
}

std::string_view system_error_kind(std::uint32_t code) {
  switch (code) {
    case 2: case 3: case 15: case 53: case 67: return "NotFound";        // file, path, drive, net path, share
    case 5: case 32: case 33: case 1314: return "PermissionDenied";     // access, sharing, lock, privilege
    case 80: case 183: return "AlreadyExists";
    case 8: case 14: return "OutOfMemory";
    case 39: case 112: return "StorageFull";
    case 87: return "InvalidInput";
    case 123: case 161: return "InvalidFilename";                       // bad name, bad path name
    case 109: case 232: return "BrokenPipe";
    case 145: return "DirectoryNotEmpty";
    case 267: return "NotADirectory";
    case 1460: case 258: return "TimedOut";
    case 50: case 120: return "Unsupported";
    // Also taken by 0 and by every code not listed above.
    default: return "Uncategorized";
  }
}

std::string system_message_from_lookup(std::uint32_t code, std::u16string_view text,
                                       std::uint32_t lookup_error) {
  // Empty means the lookup itself failed, so its own error is given; in the next fallback the
  // lookup worked and `lookup_error` says nothing.
  if (text.empty()) {
    return "OS Error " + std::to_string(code) + " (FormatMessageW() returned error " +
           std::to_string(lookup_error) + ")";
  }
  auto utf8 = utf16_to_utf8(trim_trailing_whitespace(text));
  if (!utf8) return "OS Error " + std::to_string(code) + " (FormatMessageW() returned invalid UTF-16)";
  return *utf8;
}

}  // namespace korvex
