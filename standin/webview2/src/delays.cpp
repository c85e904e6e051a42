/*
 * Turns the delay list from the environment variable into the two waits that environment.cpp
 * passes to post_task. The list is split at commas, each entry is stripped of its scope, and the
 * rest is parsed as a creation's name and a number. Entries are independent, so a bad one leaves
 * the others in force.
 */
#include "delays.h"

#include <windows.h>

#include <string>

#include "faults.h"
#include "record.h"

namespace korvex::webview2_standin {
namespace {

// One to six decimal digits: up to 999999 ms.
bool parse_ms(std::wstring_view text, unsigned& ms) {
  if (text.empty() || text.size() > 6) return false;
  unsigned value = 0;
  for (const wchar_t c : text) {
    if (c < L'0' || c > L'9') return false;
    value = value * 10 + static_cast<unsigned>(c - L'0');
  }
  ms = value;
  return true;
}

// The slot is written only when the whole number parses: "controller:1500" sets 1500, while
// "controller: 5" fails on the space and changes nothing.
bool add(Delays& delays, std::wstring_view entry) {
  const std::size_t colon = entry.find(L':');
  if (colon == std::wstring_view::npos) return false;
  const std::wstring_view point = entry.substr(0, colon);
  unsigned* slot = point == L"environment"  ? &delays.environment_ms
                   : point == L"controller" ? &delays.controller_ms
                                            : nullptr;
  return slot != nullptr && parse_ms(entry.substr(colon + 1), *slot);
}

}  // namespace

Delays Delays::from_environment() {
  wchar_t list[256];
  const DWORD length = GetEnvironmentVariableW(L"KORVEX_WEBVIEW2_STANDIN_DELAY", list, std::size(list));
  // When the buffer is too small the call returns the size it needs, so a list of 256 characters
  // or more counts as empty.
  return parse(length < std::size(list) ? std::wstring_view(list, length) : std::wstring_view(),
               browser_process_exited_before());
}

Delays Delays::parse(std::wstring_view list, bool recreated) {
  Delays delays;
  while (!list.empty()) {
    const std::size_t comma = list.find(L',');
    const std::wstring_view entry = list.substr(0, comma);
    const ScopedEntry scoped = scoped_entry(entry, recreated);
    // Checked either way, so that a misspelt entry is recorded at the first creation.
    Delays checked;
    if (!entry.empty() && !add(checked, scoped.entry)) {
      record(L"KORVEX_WEBVIEW2_STANDIN_DELAY: ignored \"" + std::wstring(entry) + L"\"");
    } else if (!entry.empty() && scoped.counts) {
      // A later entry for the same creation replaces an earlier one.
      add(delays, scoped.entry);
    }
    list = comma == std::wstring_view::npos ? std::wstring_view() : list.substr(comma + 1);
  }
  return delays;
}

}  // namespace korvex::webview2_standin
