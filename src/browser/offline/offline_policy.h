// When the application's server cannot be reached: which failed navigations
// show the program's own page, what it says, and when the address is tried
// again. Portable: the statuses carry the SDK's values, and every decision
// takes the time it is made at.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvex {

// COREWEBVIEW2_WEB_ERROR_STATUS, with the SDK's values. The runtime may
// report values this list does not have yet.
enum class WebErrorStatus : std::int32_t {
  Unknown = 0,
  CertificateCommonNameIsIncorrect = 1,
  CertificateExpired = 2,
  ClientCertificateContainsErrors = 3,
  CertificateRevoked = 4,
  CertificateIsInvalid = 5,
  ServerUnreachable = 6,
  Timeout = 7,
  ErrorHttpInvalidServerResponse = 8,
  ConnectionAborted = 9,
  ConnectionReset = 10,
  Disconnected = 11,
  CannotConnect = 12,
  HostNameNotResolved = 13,
  OperationCanceled = 14,
  RedirectFailed = 15,
  UnexpectedError = 16,
  ValidAuthenticationCredentialsRequired = 17,
  ValidProxyAuthenticationRequired = 18,
};

// Why the server cannot be reached, as the page says it.
enum class Unreachable {
  NoConnection,  // the machine is off the network
  NameNotFound,  // the host name could not be resolved
  NoAnswer,      // the server did not answer, or broke the connection off
  NotSecure,     // its certificate is not one to trust
};

// The reason a failed navigation of the application's server shows the
// page for; none for a status the page is not for (an error page the server
// sent, a navigation cancelled, a status of a newer runtime).
[[nodiscard]] std::optional<Unreachable> unreachable_for(std::int32_t status);

// The status as the console line shows it: its name without the SDK's
// prefix, in capitalised words ("HostNameNotResolved"), or the number in
// decimal for a value this program does not know.
[[nodiscard]] std::string web_error_status_name(std::int32_t status);

// A connection that is not secure is tried again only when the user asks:
// waiting cannot make a certificate good.
[[nodiscard]] constexpr bool retried_by_itself(Unreachable reason) {
  return reason != Unreachable::NotSecure;
}

// When the address that could not be reached is tried again: after a wait
// that grows with each failure in a row, at once when Windows says the
// network changed or the user comes back to the window, and never by itself
// after a failure that waiting cannot mend.
class RetrySchedule {
 public:
  using Clock = std::chrono::steady_clock;
  // The waits before the first retries after one failure after another; every later one waits the last.
  static constexpr std::array<std::chrono::seconds, 5> waits = {
      std::chrono::seconds(2), std::chrono::seconds(4), std::chrono::seconds(8), std::chrono::seconds(15),
      std::chrono::seconds(30)};

  enum class Trigger {
    Timer,           // the wait is over
    NetworkChanged,  // Windows says the network changed
    Activated,       // the window was activated
  };

  // The page is shown at `now` for a failure; `by_itself` says whether the
  // failure is retried without the user. Gives the wait before that retry,
  // or none.
  std::optional<Clock::duration> failed(bool by_itself, Clock::time_point now);
  // Whether `trigger` at `now` retries. One that does ends the wait; nothing
  // more is due until the retry's navigation fails again.
  [[nodiscard]] bool retry(Trigger trigger, Clock::time_point now);
  // A navigation to the server has started without a trigger (the page's
  // own link): as a retry, it ends the wait.
  void navigating();
  // The server answered: the next failure waits the first wait again.
  void reached();
  // How long until the wait is over; none when nothing waits.
  [[nodiscard]] std::optional<Clock::duration> remaining(Clock::time_point now) const;

 private:
  enum class State {
    Idle,     // the application's page, or a retry on its way
    Waiting,  // the page is shown and a retry is due at `due_`
    Held,     // the page is shown and only the user retries
  };
  State state_ = State::Idle;
  std::size_t failures_ = 0;  // in a row, since the server last answered
  Clock::time_point due_{};
};

}  // namespace korvex
