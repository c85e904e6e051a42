/*
 * Turns a WebViewError into text for two kinds of reader: a debug form that names kind and code,
 * and a notice that tells a user what happened, what to do and the details. failure_notice sorts
 * the error into a cause, picks the texts by cause, stage and browser folder, and appends the
 * readable details. Those pass a system message through message_without_inserts, because its
 * placeholders were never filled in. The functions keep no state between calls.
 */
#include "browser/control/web_view_error.h"

#include <utility>

#include "browser/control/process_failed_kind.h"
#include "shell/text.h"

namespace korvex {

std::string WebViewError::debug() const {
  if (kind_ == Kind::WaitCancelled) return "WebView2Error(TaskCanceled)";
  if (kind_ == Kind::BrowserProcessFailed) {
    return "WebView2Error(BrowserProcessFailed(" + process_failed_kind_name(code_) + "))";
  }
  // Here the kind can only be SystemFailure. The unsigned cast gives a negative HRESULT its usual
  // eight digits: -2147024894 is written as 80070002.
  return "WebView2Error(WindowsError(Error { code: HRESULT(0x" +
         hex_digits(static_cast<std::uint32_t>(code_), 8, true) + "), message: " + debug_form(message_) +
         " }))";
}

namespace {

// Words that only link a message to an insert left out: "Bad EXE format for %1."
constexpr std::string_view linking_words[] = {"for", "of", "to", "in", "from", "with", "by", "at", "on"};

bool ends_with_linking_word(const std::string& text) {
  for (const std::string_view word : linking_words) {
    // With the space in front only a whole word matches: "Bad EXE format for" does, "therefor"
    // does not. It also means that a match has a space for drop_linking_word to cut at.
    const std::string tail = " " + std::string(word);
    if (text.ends_with(tail)) return true;
  }
  return false;
}

// After an insert is left out: no linking word before it, no space before what follows it.
void drop_linking_word(std::string& text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  if (ends_with_linking_word(text)) text.erase(text.find_last_of(' '));
}

// Counts the characters after '%' that belong to an insert; 0 means that it is another escape. For
// "2!d!" the digit gives 1, the closing '!' is at index 3, and the result is 4.
std::size_t insert_length(std::string_view rest) {
  // rest starts after '%': digits, then an optional printf format between '!'.
  std::size_t length = 0;
  while (length < rest.size() && length < 2 && rest[length] >= '0' && rest[length] <= '9') ++length;
  if (length > 0 && length < rest.size() && rest[length] == '!') {
    const std::size_t close = rest.find('!', length + 1);
    // Without a closing '!' only the digits count, and the first '!' stays in the message as text.
    if (close != std::string_view::npos) length = close + 1;
  }
  return length;
}

std::string tidied(std::string text) {
  std::string out;
  for (const char c : text) {
    if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
    // One pop is enough, since the line above never lets two spaces in a row into `out`.
    if ((c == '.' || c == ',' || c == ':' || c == ';') && !out.empty() && out.back() == ' ') out.pop_back();
    out += c;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::string_view process_failure_in_words(std::int32_t kind) {
  switch (static_cast<ProcessFailedKind>(kind)) {
    case ProcessFailedKind::BrowserProcessExited: return "the browser's main process ended unexpectedly";
    case ProcessFailedKind::RenderProcessExited: return "the process showing the page ended unexpectedly";
    case ProcessFailedKind::RenderProcessUnresponsive: return "the page stopped responding";
    // Takes the kinds without words of their own, and numbers that the enum does not know.
    default: return "one of the browser's processes ended unexpectedly";
  }
}

constexpr char repair_advice[] =
    "Start Korvex again. If this keeps happening, repair the Microsoft Edge WebView2 Runtime: in Settings, "
    "open Apps, choose Microsoft Edge WebView2 Runtime, then Modify and Repair.";

enum class Cause { RuntimeMissing, LoaderMissing, Other };

Cause cause_of(const WebViewError& error) {
  // The kind has to be tested first: for BrowserProcessFailed the code is a process-failure kind,
  // not an HRESULT, and must not be compared with the values below.
  if (error.kind() != WebViewError::Kind::SystemFailure) return Cause::Other;
  switch (static_cast<std::uint32_t>(error.code())) {
    case 0x80070002:
      return Cause::RuntimeMissing;  // the loader found no runtime that accepts the target version
    case 0x8007007E:                 // WebView2Loader.dll is not beside the program
    case 0x8007007F:                 // ... or lacks its entry point
    case 0x800700C1:                 // ... or is no loadable library
      return Cause::LoaderMissing;
    default: return Cause::Other;
  }
}

// What happened, in the user's words, and what to do about it.
std::pair<std::string, std::string> explanation(Cause cause, FailureStage stage,
                                                const std::optional<std::string>& browser_folder) {
  switch (cause) {
    case Cause::RuntimeMissing:
      if (browser_folder) {
        return {
            "Korvex could not find the Microsoft Edge WebView2 Runtime in the folder that the "
            "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER environment variable names: " +
                *browser_folder + ". Korvex will close.",
            "Put the runtime in that folder, or remove the variable so that Korvex uses the installed "
            "runtime, then start Korvex again."};
      }
      return {"Korvex needs the Microsoft Edge WebView2 Runtime, which is not installed. Korvex will close.",
              "Install the runtime from Microsoft, then start Korvex again. Open the download page in your "
              "browser now?"};
    case Cause::LoaderMissing:
      return {"A file that Korvex needs, WebView2Loader.dll, is missing or damaged. Korvex will close.",
              "Reinstall Korvex, then start it again."};
    case Cause::Other: break;
  }
  // The stage matters for Cause::Other alone; a missing runtime or loader reads the same at
  // start-up and later.
  if (stage == FailureStage::Running) {
    return {"The browser inside Korvex stopped and could not be started again. Korvex will close.",
            repair_advice};
  }
  return {"Korvex could not start its browser. Korvex will close.", repair_advice};
}

}  // namespace

// Copies the message and resolves each '%' escape on the way. In "Bad EXE format for %1." the
// insert has length 1, drop_linking_word shortens the text to "Bad EXE format", and the full stop
// then follows directly.
std::string message_without_inserts(std::string_view message) {
  std::string text;
  for (std::size_t i = 0; i < message.size(); ++i) {
    // A '%' at the very end is kept as it is; the test also keeps the read of message[i + 1] in
    // range.
    if (message[i] != '%' || i + 1 == message.size()) {
      text += message[i];
      continue;
    }
    const char next = message[i + 1];
    // Must come before insert_length, which would take the 0 for the number of an insert.
    if (next == '0') break;  // the message ends here
    if (next == 'n' || next == 'r' || next == 't') {
      text += ' ';
    } else if (const std::size_t length = insert_length(message.substr(i + 1)); length > 0) {
      drop_linking_word(text);
      // Leaves `i` on the insert's last character, and the loop's own ++i steps past it.
      i += length;
      continue;
    } else {
      text += next;  // "%%", "%.", "%!" and the like stand for the character
    }
    ++i;
  }
  return tidied(std::move(text));
}

std::string readable_details(const WebViewError& error) {
  switch (error.kind()) {
    case WebViewError::Kind::WaitCancelled: return "The wait for the browser was cancelled.";
    case WebViewError::Kind::BrowserProcessFailed:
      return "The browser failed too often: at last, " + std::string(process_failure_in_words(error.code())) +
             " (" + process_failed_kind_name(error.code()) + ").";
    case WebViewError::Kind::SystemFailure: break;
  }
  std::string line = "Error 0x" + hex_digits(static_cast<std::uint32_t>(error.code()), 8, true);
  const std::string message = message_without_inserts(error.message());
  // A code without a system text gives the number alone, with no colon after it.
  return message.empty() ? line : line + ": " + message;
}

FailureNotice failure_notice(const WebViewError& error, FailureStage stage,
                             const std::optional<std::string>& browser_folder) {
  const Cause cause = cause_of(error);
  const auto [what, advice] = explanation(cause, stage, browser_folder);
  // The same condition selects the text in explanation that asks about the download page, so
  // change both together: the question needs the Yes and No buttons that this flag brings.
  return {what + "\n\n" + advice + "\n\nDetails: " + readable_details(error),
          cause == Cause::RuntimeMissing && !browser_folder};
}

}  // namespace korvex
