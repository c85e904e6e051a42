/*
 * Writes the browser runtime's details to the log, one line each. The first logging function needs
 * no environment: it asks the loader, and reports a missing loader, a missing function or a failed
 * call as text instead of stopping. The second runs once an environment exists and asks that. Both
 * pass their result and text through the same helper, so failures read alike.
 */
#include "browser/control/runtime_versions.h"

#include <windows.h>

#include <cstring>
#include <string>
#include <string_view>

#include "browser/control/web_view_loader.h"
#include "shell/co_task_text.h"
#include "shell/environment.h"
#include "shell/log_file.h"
#include "shell/system_error.h"
#include "shell/text.h"
#include "shell/wide.h"

namespace korvex {
namespace {

// The file version from the loaded module's version resource: a block named
// VS_VERSION_INFO whose value, on the next 32-bit boundary after the name,
// is the fixed part.
std::string file_version(HMODULE module) {
  constexpr std::wstring_view key = L"VS_VERSION_INFO";
  // Six bytes of header and the name with its NUL (16 * 2 = 32), rounded up to a multiple of 4: 6
  // + 32 = 38 becomes 40.
  constexpr std::size_t value_at = (6 + (key.size() + 1) * sizeof(wchar_t) + 3) / 4 * 4;
  const HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(VS_VERSION_INFO), MAKEINTRESOURCEW(16));
  const HGLOBAL loaded = found != nullptr ? LoadResource(module, found) : nullptr;
  const auto* bytes = static_cast<const unsigned char*>(loaded != nullptr ? LockResource(loaded) : nullptr);
  const DWORD size = found != nullptr ? SizeofResource(module, found) : 0;
  // The size is checked before any byte is read: both copies below stay within value_at plus the
  // fixed part.
  if (bytes == nullptr || size < value_at + sizeof(VS_FIXEDFILEINFO)) return "with no version";
  wchar_t name[key.size() + 1];
  std::memcpy(name, bytes + 6, sizeof name);
  if (std::wstring_view(name, key.size()) != key) return "with no version";
  VS_FIXEDFILEINFO info;
  std::memcpy(&info, bytes + value_at, sizeof info);
  return std::to_string(HIWORD(info.dwFileVersionMS)) + "." + std::to_string(LOWORD(info.dwFileVersionMS)) +
         "." + std::to_string(HIWORD(info.dwFileVersionLS)) + "." +
         std::to_string(LOWORD(info.dwFileVersionLS));
}

std::string module_path(HMODULE module) {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
  // A failed call returns length 0, which gives an empty path.
  return to_utf8_lossy({path, length});
}

using AvailableVersion = HRESULT(STDAPICALLTYPE*)(PCWSTR, LPWSTR*);

// A version text handed out by the runtime or the loader, or why there is none.
std::string version_or_failure(HRESULT result, const CoTaskText& version) {
  if (FAILED(result)) return "none (" + system_error(static_cast<std::uint32_t>(result)).display() + ")";
  // A call can succeed and leave no text; that is "none" too, without a reason.
  return version ? to_utf8_lossy(version.get()) : std::string("none");
}

}  // namespace

void log_runtime_as_the_loader_finds_it() {
  const SystemLibrary& loader = webview2_loader_library();
  if (!loader.loaded()) {
    log_line("WebView2Loader.dll not loaded: " + system_error(loader.load_error()).display());
  } else {
    log_line("WebView2Loader.dll " + file_version(loader.handle()) + " " + module_path(loader.handle()));
    const auto available = loader.function<AvailableVersion>("GetAvailableCoreWebView2BrowserVersionString");
    LPWSTR text = nullptr;
    // The null folder asks for the installed runtime. A loader without this function is reported
    // like a failed call.
    const HRESULT result = available ? available(nullptr, &text) : HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
    const CoTaskText version(text);
    log_line("Runtime version (loader): " + version_or_failure(result, version));
  }
  const auto folder = read_environment(L"WEBVIEW2_USER_DATA_FOLDER");
  log_line("Profile folder: " + (folder ? to_utf8_lossy(*folder) : std::string("none")));
}

void log_environment_version(ICoreWebView2Environment* environment) {
  LPWSTR text = nullptr;
  const HRESULT result = environment->get_BrowserVersionString(&text);
  const CoTaskText version(text);
  log_line("Runtime version (environment): " + version_or_failure(result, version));
}

}  // namespace korvex
