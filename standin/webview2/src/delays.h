// Latency injected with KORVEX_WEBVIEW2_STANDIN_DELAY, a comma-separated list
// of POINT:MS: the completion of that creation comes MS milliseconds after
// the call, as it does from a browser that starts cold. POINT: environment,
// controller. As with the faults, an entry after "recreated:" counts only for
// an environment made after a browser process exited, one after "first:"
// only before. Unknown entries are recorded and ignored.
#pragma once

#include <string_view>

namespace korvex::webview2_standin {

struct Delays {
  unsigned environment_ms = 0;
  unsigned controller_ms = 0;

  // Read once per environment, like the faults.
  [[nodiscard]] static Delays from_environment();
  [[nodiscard]] static Delays parse(std::wstring_view list, bool recreated = false);
};

}  // namespace korvex::webview2_standin
