// The log's header lines about the browser runtime: Microsoft's loader (its
// file version, and the runtime it finds), the profile folder the runtime is
// given, and the version the environment reports once it exists.
#pragma once

#include "browser/control/webview2.h"

namespace korvex {

// Loads the loader if it is not loaded yet, as creating the web view does.
void log_runtime_as_the_loader_finds_it();
void log_environment_version(ICoreWebView2Environment* environment);

}  // namespace korvex
