/*
 * Turns the fault list in an environment variable into an immutable set of faults that callers
 * query at named points. parse cuts the list at commas and hands each entry to add, which strips a
 * scope prefix, checks the names against fixed tables and stores the result; rejected entries go
 * to record. The query methods only look up what was stored, except that navigation_failure also
 * advances an atomic counter. The process-wide exit flag is read when the list is parsed, so a
 * later exit changes only the sets parsed after it.
 */
#include "faults.h"

#include <algorithm>
#include <array>
#include <atomic>

#include "record.h"

namespace korvex::webview2_standin {
namespace {

// Navigate and reload are missing from the waits below, so "reload-completed" is not accepted as a
// point.
constexpr std::array<std::wstring_view, 5> call_points = {L"environment", L"controller", L"script",
                                                          L"navigate", L"reload"};
constexpr std::array<std::wstring_view, 3> waits = {L"environment", L"controller", L"script"};
constexpr std::array<std::wstring_view, 5> optional_interfaces = {L"environment10", L"settings5",
                                                                  L"settings6", L"settings9", L"webview4"};
constexpr std::wstring_view recreated_prefix = L"recreated:";
constexpr std::wstring_view first_prefix = L"first:";

// Set by page action 5 with kind 0; the environments made after it are recreations.
std::atomic<bool> browser_process_exited{false};

// Exact, case-sensitive match; the size is a template parameter because the tables differ in
// length.
template <std::size_t N>
bool one_of(const std::array<std::wstring_view, N>& names, std::wstring_view name) {
  for (const std::wstring_view candidate : names) {
    if (candidate == name) return true;
  }
  return false;
}

// By value, as the SDK numbers them.
constexpr std::array<std::wstring_view, 19> web_error_statuses = {
    L"UNKNOWN",
    L"CERTIFICATE_COMMON_NAME_IS_INCORRECT",
    L"CERTIFICATE_EXPIRED",
    L"CLIENT_CERTIFICATE_CONTAINS_ERRORS",
    L"CERTIFICATE_REVOKED",
    L"CERTIFICATE_IS_INVALID",
    L"SERVER_UNREACHABLE",
    L"TIMEOUT",
    L"ERROR_HTTP_INVALID_SERVER_RESPONSE",
    L"CONNECTION_ABORTED",
    L"CONNECTION_RESET",
    L"DISCONNECTED",
    L"CANNOT_CONNECT",
    L"HOST_NAME_NOT_RESOLVED",
    L"OPERATION_CANCELED",
    L"REDIRECT_FAILED",
    L"UNEXPECTED_ERROR",
    L"VALID_AUTHENTICATION_CREDENTIALS_REQUIRED",
    L"VALID_PROXY_AUTHENTICATION_REQUIRED",
};
// The index in the table is the enumerator's value, so the last of the 19 names must be 18. This
// checks only the end: two names swapped in the middle would still compile.
static_assert(COREWEBVIEW2_WEB_ERROR_STATUS_VALID_PROXY_AUTHENTICATION_REQUIRED == 18);

// A count in decimal, at least 1.
std::optional<unsigned> parse_count(std::wstring_view text) {
  // Six digits at most keep the value at 999999 or less, so the multiplication below cannot
  // overflow.
  if (text.empty() || text.size() > 6) return std::nullopt;
  unsigned value = 0;
  for (const wchar_t c : text) {
    if (c < L'0' || c > L'9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - L'0');
  }
  // Zero is refused because a step's count of 0 already means "without end".
  return value > 0 ? std::optional(value) : std::nullopt;
}

// STATUS[:COUNT]
std::optional<NavigationFault::Step> parse_navigation_step(std::wstring_view value) {
  NavigationFault::Step step;
  // Without a colon the count keeps its default of 0. "TIMEOUT:2" gives count 2 and, from the
  // table, status 7.
  if (const std::size_t colon = value.find(L':'); colon != std::wstring_view::npos) {
    const auto count = parse_count(value.substr(colon + 1));
    if (!count) return std::nullopt;
    step.count = *count;
    value = value.substr(0, colon);
  }
  const auto status = web_error_status(value);
  if (!status) return std::nullopt;
  step.status = *status;
  return step;
}

// STEP[/STEP...][@HOST]; a step without a count ends the sequence.
std::optional<NavigationFault> parse_navigation_fault(std::wstring_view value) {
  NavigationFault fault;
  // The host comes off first, so a port in it, as in "TIMEOUT:1@localhost:8080", is not taken for
  // a step's count.
  if (const std::size_t at = value.find(L'@'); at != std::wstring_view::npos) {
    fault.host = value.substr(at + 1);
    if (fault.host.empty()) return std::nullopt;
    value = value.substr(0, at);
  }
  for (;;) {
    const std::size_t slash = value.find(L'/');
    const auto step = parse_navigation_step(value.substr(0, slash));
    // A step after one without a count could never be reached, so the whole fault is refused. An
    // empty step, as after a trailing "/", fails too, because no status has an empty name.
    if (!step || (!fault.steps.empty() && fault.steps.back().count == 0)) return std::nullopt;
    fault.steps.push_back(*step);
    if (slash == std::wstring_view::npos) return fault;
    value.remove_prefix(slash + 1);
  }
}

// Folds ASCII letters only, whatever the locale.
wchar_t lower(wchar_t c) {
  return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

bool on_host(std::wstring_view uri, std::wstring_view host) {
  const std::size_t start = uri.find(L"://");
  if (start == std::wstring_view::npos) return false;
  std::wstring_view authority = uri.substr(start + 3);
  authority = authority.substr(0, authority.find_first_of(L"/?#"));
  return std::equal(authority.begin(), authority.end(), host.begin(), host.end(),
                    [](wchar_t a, wchar_t b) { return lower(a) == lower(b); });
}

// "0x" and one to eight hexadecimal digits.
std::optional<HRESULT> parse_code(std::wstring_view text) {
  // The upper limit of ten characters leaves eight digits, exactly the 32 bits that the shifts
  // below can fill.
  if (text.size() < 3 || text.size() > 10 || text[0] != L'0' || (text[1] != L'x' && text[1] != L'X')) {
    return std::nullopt;
  }
  std::uint32_t value = 0;
  for (const wchar_t c : text.substr(2)) {
    std::uint32_t digit = 0;
    if (c >= L'0' && c <= L'9')
      digit = static_cast<std::uint32_t>(c - L'0');
    else if (c >= L'a' && c <= L'f')
      digit = static_cast<std::uint32_t>(c - L'a' + 10);
    else if (c >= L'A' && c <= L'F')
      digit = static_cast<std::uint32_t>(c - L'A' + 10);
    else
      return std::nullopt;
    value = value << 4 | digit;
  }
  // Codes from 0x80000000 up become negative, which is what FAILED tests for.
  return static_cast<HRESULT>(value);
}

// Gives the wait inside a completion's name, "script" for "script-completed", or an empty view for
// any other name. The result points into the argument's text.
std::wstring_view completed_point(std::wstring_view point) {
  constexpr std::wstring_view suffix = L"-completed";
  if (!point.ends_with(suffix)) return {};
  point.remove_suffix(suffix.size());
  return one_of(waits, point) ? point : std::wstring_view();
}

}  // namespace

std::optional<COREWEBVIEW2_WEB_ERROR_STATUS> web_error_status(std::wstring_view name) {
  for (std::size_t i = 0; i < web_error_statuses.size(); ++i) {
    if (web_error_statuses[i] == name) return static_cast<COREWEBVIEW2_WEB_ERROR_STATUS>(i);
  }
  return std::nullopt;
}

std::wstring web_error_status_name(COREWEBVIEW2_WEB_ERROR_STATUS status) {
  // A negative status wraps to a huge index, so it also takes the numeric branch instead of
  // reading outside the table.
  const auto index = static_cast<std::size_t>(status);
  return index < web_error_statuses.size() ? std::wstring(web_error_statuses[index]) : std::to_wstring(index);
}

void note_browser_process_exit() {
  browser_process_exited = true;
}

bool browser_process_exited_before() {
  return browser_process_exited;
}

// The returned entry is a view into the argument, so the list's text must outlive it. With
// recreated false, "first:reload=0x80004005" counts and "recreated:reload=0x80004005" does not; an
// entry without a prefix counts both times.
ScopedEntry scoped_entry(std::wstring_view entry, bool recreated) {
  if (entry.starts_with(recreated_prefix)) return {entry.substr(recreated_prefix.size()), recreated};
  if (entry.starts_with(first_prefix)) return {entry.substr(first_prefix.size()), !recreated};
  return {entry, true};
}

std::shared_ptr<const Faults> Faults::from_environment() {
  wchar_t list[1024];
  const DWORD length = GetEnvironmentVariableW(L"KORVEX_WEBVIEW2_STANDIN_FAIL", list, std::size(list));
  // On success the length excludes the terminator; for a buffer that is too small it is the size
  // needed, and for an unset variable 0. A list of 1024 characters or more is therefore treated as
  // empty, not cut short.
  return parse(length < std::size(list) ? std::wstring_view(list, length) : std::wstring_view(),
               browser_process_exited);
}

std::shared_ptr<const Faults> Faults::parse(std::wstring_view list, bool recreated) {
  auto faults = std::make_shared<Faults>();
  while (!list.empty()) {
    const std::size_t comma = list.find(L',');
    const std::wstring_view entry = list.substr(0, comma);
    // Empty entries, as from a doubled or trailing comma, are skipped without a record.
    if (!entry.empty() && !faults->add(entry, recreated)) {
      record(L"KORVEX_WEBVIEW2_STANDIN_FAIL: ignored \"" + std::wstring(entry) + L"\"");
    }
    list = comma == std::wstring_view::npos ? std::wstring_view() : list.substr(comma + 1);
  }
  return faults;
}

bool Faults::add(std::wstring_view entry, bool recreated) {
  // Stripping a prefix shortens the entry, so a difference means there was one. Before any exit,
  // "recreated:reload=0x80004005" is tried on a temporary object, stores nothing here and still
  // returns true.
  if (const ScopedEntry scoped = scoped_entry(entry, recreated); scoped.entry != entry) {
    // Checked either way, so that a misspelt entry is recorded at the first creation.
    const bool valid = Faults().add(scoped.entry, false);
    return valid && scoped.counts ? add(scoped.entry, false) : valid;
  }
  const std::size_t equals = entry.find(L'=');
  if (equals == std::wstring_view::npos) return false;
  const std::wstring_view name = entry.substr(0, equals);
  const std::wstring_view value = entry.substr(equals + 1);
  if (name == L"quit-during") {
    if (!one_of(waits, value)) return false;
    quit_during_ = value;
    return true;
  }
  if (name == L"exit-during") {
    if (value != L"script") return false;
    exit_during_ = value;
    return true;
  }
  if (name == L"navigation") {
    navigation_ = parse_navigation_fault(value);
    return navigation_.has_value();
  }
  if (name == L"missing") {
    if (!one_of(optional_interfaces, value)) return false;
    missing_.emplace(value);
    return true;
  }
  const bool completion = !completed_point(name).empty();
  if (!completion && !one_of(call_points, name)) return false;
  if (value == L"null") {
    if (!completion) return false;  // only a completion delivers an object
    // Assignment lets a later entry for the same point replace an earlier one. The empty optional
    // marks "null", as distinct from a point that is absent from the map.
    points_[std::wstring(name)] = std::nullopt;
    return true;
  }
  const std::optional<HRESULT> code = parse_code(value);
  if (!code) return false;
  points_[std::wstring(name)] = code;
  return true;
}

std::optional<COREWEBVIEW2_WEB_ERROR_STATUS> Faults::navigation_failure(std::wstring_view uri) const {
  // Navigations to other hosts return before the counter, so they use up no step.
  if (!navigation_ || (!navigation_->host.empty() && !on_host(uri, navigation_->host))) return std::nullopt;
  // One atomic step hands each matching navigation its own number, even when objects sharing these
  // faults call at the same time.
  unsigned seen = navigations_seen_.fetch_add(1);
  for (const NavigationFault::Step& step : navigation_->steps) {
    // With DISCONNECTED:2/UNKNOWN:1 the third navigation has seen 2: the first step reduces it to
    // 0, which is below 1, so it gets UNKNOWN. The fourth has 3, passes both steps and succeeds.
    if (step.count == 0 || seen < step.count) return step.status;
    seen -= step.count;
  }
  return std::nullopt;
}

std::optional<HRESULT> Faults::call(std::wstring_view point) const {
  const auto found = points_.find(point);
  if (found == points_.end() || !found->second) return std::nullopt;
  return found->second;
}

std::optional<CompletionFault> Faults::completion(std::wstring_view point) const {
  const auto found = points_.find(std::wstring(point) + L"-completed");
  if (found == points_.end()) return std::nullopt;
  // A stored "null" becomes S_OK here, while a point without a fault has already returned nothing,
  // so the caller can tell the two apart.
  return CompletionFault{found->second.value_or(S_OK)};
}

}  // namespace korvex::webview2_standin
