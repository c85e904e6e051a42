// The WebView2 loader library, loaded when the web view is created: the one
// beside the executable, never one found on the search path. Loading it late
// keeps it out of the import table, so a missing loader is a web-view failure
// like any other, not a process that cannot start.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "browser/control/web_view_error.h"
#include "browser/control/webview2.h"
#include "shell/system_library.h"

namespace korvex {

using CreateEnvironmentWithOptions = decltype(&CreateCoreWebView2EnvironmentWithOptions);

// Loaded once and pinned: it stays loaded until the process is gone.
[[nodiscard]] const SystemLibrary& webview2_loader_library();
[[nodiscard]] std::expected<CreateEnvironmentWithOptions, WebViewError> webview2_loader();

// The version of the runtime the loader finds now (where it would look for
// a new environment: the folder WEBVIEW2_BROWSER_EXECUTABLE_FOLDER names, or
// the installed runtime), in UTF-8; nothing when it finds none or cannot say.
[[nodiscard]] std::optional<std::string> available_runtime_version();
// Whether the loader puts `version` below the version the program asks for.
[[nodiscard]] bool older_than_target(const std::string& version);

}  // namespace korvex
