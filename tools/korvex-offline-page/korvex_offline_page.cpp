// korvex-offline-page STATUS [ADDRESS]
//
// Writes, as UTF-8 on standard output, the page korvexapp shows when ADDRESS
// (by default https://korvex.example/app#modeling) could not be reached with
// the runtime's STATUS, named as the console line names it
// ("HostNameNotResolved"): the exact document the program hands its browser,
// for rendering it outside the program.
// Exit codes: 0 written, 1 a status the page is not shown for, 2 usage.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "browser/offline/offline_page_html.h"
#include "browser/offline/offline_policy.h"
#include "shell/text.h"

namespace korvex {
namespace {

constexpr int exit_written = 0, exit_no_page = 1, exit_usage = 2;
// Beyond every status the runtime has now; the names stop well before.
constexpr std::int32_t statuses_known = 64;

std::optional<std::int32_t> status_named(std::string_view name) {
  for (std::int32_t status = 0; status < statuses_known; ++status) {
    if (web_error_status_name(status) == name) return status;
  }
  return std::nullopt;
}

int run(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fputs("usage: korvex-offline-page STATUS [ADDRESS]\n", stderr);
    return exit_usage;
  }
  const std::optional<std::int32_t> status = status_named(argv[1]);
  const std::optional<Unreachable> reason = status ? unreachable_for(*status) : std::nullopt;
  if (!reason) {
    std::fprintf(stderr, "korvex-offline-page: the page is not shown for %s\n", argv[1]);
    return exit_no_page;
  }
  const std::string address = argc == 3 ? argv[2] : "https://korvex.example/app#modeling";
  const std::string page = utf16_to_utf8_lossy(offline_page_html(utf8_to_utf16(address), *reason, *status));
  std::fwrite(page.data(), 1, page.size(), stdout);
  return std::fflush(stdout) == 0 ? exit_written : exit_no_page;
}

}  // namespace
}  // namespace korvex

int main(int argc, char** argv) {
  return korvex::run(argc, argv);
}
