// Which DPI awareness the process asks for, and what it falls back to, through
// a table of fake functions: Wine answers the same whichever is asked for, so
// only the requests tell the chain apart.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "window/dpi.h"

namespace korvex::test {
namespace {

std::vector<std::string> requests;
bool context_v2_refused = false;

BOOL WINAPI fake_set_awareness_context(DPI_AWARENESS_CONTEXT context) {
  const auto value = reinterpret_cast<std::intptr_t>(context);
  requests.push_back("SetProcessDpiAwarenessContext(" + std::to_string(value) + ")");
  // The system refuses what it does not know; this one may refuse version 2 too.
  return context == DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE ||
         (context == DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2 && !context_v2_refused);
}
HRESULT WINAPI fake_set_awareness(int awareness) {
  requests.push_back("SetProcessDpiAwareness(" + std::to_string(awareness) + ")");
  return S_OK;
}
BOOL WINAPI fake_set_aware() {
  requests.push_back("SetProcessDPIAware()");
  return TRUE;
}

TEST(DpiAwareness, PerMonitorVersionTwoFirstThenEachFallbackOnlyWhereTheOneBeforeIsMissing) {
  using F = DpiAwarenessFunctions;
  const F all{SystemFunction<F::SetContext>(fake_set_awareness_context),
              SystemFunction<F::SetAwareness>(fake_set_awareness),
              SystemFunction<F::SetAware>(fake_set_aware)};
  const F without_context{{}, all.set_awareness, all.set_aware};
  const F only_system_awareness{{}, {}, all.set_aware};
  const struct {
    const char* system;
    F functions;
    bool refuses_v2;
    std::vector<std::string> requests;
  } cases[] = {
      {"Windows 10 1703 and later", all, false, {"SetProcessDpiAwarenessContext(-4)"}},
      {"refuses version 2",
       all,
       true,
       {"SetProcessDpiAwarenessContext(-4)", "SetProcessDpiAwarenessContext(-3)"}},
      {"Windows 8.1", without_context, false, {"SetProcessDpiAwareness(2)"}},
      {"Windows Vista to 8", only_system_awareness, false, {"SetProcessDPIAware()"}},
      {"none of them", F{}, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.system);
    requests.clear();
    context_v2_refused = c.refuses_v2;
    request_dpi_awareness(c.functions);
    EXPECT_EQ(requests, c.requests);
  }
}

}  // namespace
}  // namespace korvex::test
