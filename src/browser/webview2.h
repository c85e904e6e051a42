// The WebView2 SDK's interfaces: the real SDK's header when we build against
// it, our stand-in's declarations (same names and signatures) otherwise.
#pragma once

#include <windows.h>

#ifdef KORVEX_REAL_WEBVIEW2
#include <WebView2.h>
#else
#include <webview2_standin.h>
#endif
