// The environment options object: the host's own COM object, which the loader
// reads through the options interfaces 1 to 8.
#pragma once

#include <wrl/client.h>

#include <string>

#include "browser/control/webview2.h"

namespace korvex {

// With the program's fixed values; the Language is empty until it is put.
[[nodiscard]] Microsoft::WRL::ComPtr<ICoreWebView2EnvironmentOptions> make_environment_options();

// The locale name of the user's user-interface language, empty when the
// system cannot name it.
[[nodiscard]] std::wstring user_interface_language();

}  // namespace korvex
