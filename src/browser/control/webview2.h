// The WebView2 SDK's interfaces, from the SDK's own header. MinGW ignores the
// interface ids in it, so they come again from a list generated from the same
// header at configure time.
#pragma once

#include <windows.h>

#include <WebView2.h>
#include <webview2_uuids.h>
