// What the program learns of the runtime behind each environment it makes:
// the profile folder the browser really uses, the version it runs, and the
// news that a newer one is installed. Each is one console line at most;
// nothing the user sees changes.
#pragma once

#include <optional>
#include <string>

#include "browser/control/webview2.h"

namespace korvex {

// When the browser does not use the folder the program set (Microsoft's
// loader may have tried again with another, and the user is then in a fresh
// profile), one line naming both. Nothing when the folder is the one meant,
// when none was set, or when the runtime cannot say.
void check_profile_folder(ICoreWebView2Environment* environment);

// The version the environment's browser runs, in UTF-8.
[[nodiscard]] std::optional<std::string> browser_version(ICoreWebView2Environment* environment);

// From now on, a newer runtime installed while this environment lives is one
// line with its version; the running browser keeps its own until the next
// environment. The environment holds the handler.
void watch_for_newer_runtime(ICoreWebView2Environment* environment);

}  // namespace korvex
