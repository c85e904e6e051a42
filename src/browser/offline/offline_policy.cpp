/*
 * Classifies web error statuses and keeps the state of the retry backoff. Both status functions
 * read one table, so a status's name and reason stay together. The schedule moves to Waiting or
 * Held on a failure, and a granted retry returns it to Idle, so one failure yields at most one
 * retry. It sets no timer and reads no clock: the caller passes the time in and arms the timer
 * itself.
 */
#include "browser/offline/offline_policy.h"

#include <algorithm>

namespace korvex {
namespace {

struct StatusAnswer {
  WebErrorStatus status;
  std::string_view name;
  std::optional<Unreachable> reason;
};

using enum WebErrorStatus;
using enum Unreachable;

// Found by value, so the order of rows is free. A row without a reason has a name to print but
// never brings up the offline page.
constexpr StatusAnswer answers[] = {
    {Unknown, "Unknown", std::nullopt},
    {CertificateCommonNameIsIncorrect, "CertificateCommonNameIsIncorrect", NotSecure},
    {CertificateExpired, "CertificateExpired", NotSecure},
    {ClientCertificateContainsErrors, "ClientCertificateContainsErrors", NotSecure},
    {CertificateRevoked, "CertificateRevoked", NotSecure},
    {CertificateIsInvalid, "CertificateIsInvalid", NotSecure},
    {ServerUnreachable, "ServerUnreachable", NoAnswer},
    {Timeout, "Timeout", NoAnswer},
    {ErrorHttpInvalidServerResponse, "ErrorHttpInvalidServerResponse", std::nullopt},
    {ConnectionAborted, "ConnectionAborted", NoAnswer},
    {ConnectionReset, "ConnectionReset", NoAnswer},
    {Disconnected, "Disconnected", NoConnection},
    {CannotConnect, "CannotConnect", NoAnswer},
    {HostNameNotResolved, "HostNameNotResolved", NameNotFound},
    {OperationCanceled, "OperationCanceled", std::nullopt},
    {RedirectFailed, "RedirectFailed", std::nullopt},
    {UnexpectedError, "UnexpectedError", std::nullopt},
    {ValidAuthenticationCredentialsRequired, "ValidAuthenticationCredentialsRequired", std::nullopt},
    {ValidProxyAuthenticationRequired, "ValidProxyAuthenticationRequired", std::nullopt},
};

const StatusAnswer* answer_for(std::int32_t status) {
  for (const StatusAnswer& answer : answers) {
    if (static_cast<std::int32_t>(answer.status) == status) return &answer;
  }
  return nullptr;
}

}  // namespace

// An unlisted status and a listed one without a reason give the same empty result.
std::optional<Unreachable> unreachable_for(std::int32_t status) {
  const StatusAnswer* answer = answer_for(status);
  return answer ? answer->reason : std::nullopt;
}

std::string web_error_status_name(std::int32_t status) {
  const StatusAnswer* answer = answer_for(status);
  return answer ? std::string(answer->name) : std::to_string(status);
}

std::optional<RetrySchedule::Clock::duration> RetrySchedule::failed(bool by_itself, Clock::time_point now) {
  ++failures_;
  if (!by_itself) {
    // Held refuses every trigger, not just the timer; a navigation to the start host, a new
    // failure or a success ends it.
    state_ = State::Held;
    return std::nullopt;
  }
  // The count is at least 1 here, so the index cannot go below zero. The first failure takes
  // waits[0], and failures beyond the table's length keep taking its last entry. Held failures
  // count too.
  const Clock::duration wait = waits[std::min(failures_, waits.size()) - 1];
  state_ = State::Waiting;
  due_ = now + wait;
  return wait;
}

bool RetrySchedule::retry(Trigger trigger, Clock::time_point now) {
  if (state_ != State::Waiting) return false;
  // Only the timer has to wait until the retry is due; other triggers cut the wait short.
  if (trigger == Trigger::Timer && now < due_) return false;
  // A second trigger close behind the first, such as an activation just after a network change,
  // now gets false. The failure count stays, so the next wait goes on growing.
  state_ = State::Idle;
  return true;
}

void RetrySchedule::navigating() {
  state_ = State::Idle;
}

void RetrySchedule::reached() {
  state_ = State::Idle;
  failures_ = 0;
}

std::optional<RetrySchedule::Clock::duration> RetrySchedule::remaining(Clock::time_point now) const {
  if (state_ != State::Waiting) return std::nullopt;
  // Due in 10 s and asked after 4 s, this gives 6 s; asked after 12 s, it gives zero, which means
  // try now, while an empty result means no retry is waiting.
  return std::max(due_ - now, Clock::duration::zero());
}

}  // namespace korvex
