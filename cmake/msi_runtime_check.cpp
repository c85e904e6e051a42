// The MSI's check for the browser runtime, a custom action run by Windows
// Installer (cmake/korvexapp.wxs). Windows Installer compares property values
// as text or as whole numbers, never as versions ("137.0.3296.100" is older
// than "137.0.3296.44" as text), so this small DLL reads the `pv` values that
// Microsoft's installers read, per machine and per user, and compares them
// part by part with KORVEX_RUNTIME_MINIMUM. It only reports: the install goes
// on either way, since the runtime may well be deployed after Korvex.
//   sets KORVEX_RUNTIME_VERSION (the newest registered, "" for none) and
//   KORVEX_RUNTIME_FOUND ("1" when it is at least the minimum), and writes
//   one line into the install's log.
#include <windows.h>
// Windows Installer's headers need windows.h first.
#include <msi.h>
#include <msiquery.h>

#include <array>
#include <cstdint>
#include <optional>

namespace {

// Where Microsoft's installers find the Evergreen runtime's version.
#define KORVEX_RUNTIME_CLIENT L"Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"

using Version = std::array<std::uint32_t, 4>;
// The texts here are short: a version, a property. No std::wstring keeps the
// DLL, which the MSI carries uncompressed, small.
using Text = std::array<wchar_t, 64>;

// "a.b.c.d" with at most four parts of digits; nothing else is a version.
std::optional<Version> parse_version(const Text& text) {
  Version version{};
  std::size_t part = 0;
  bool digits = false;
  for (const wchar_t* c = text.data(); *c != L'\0'; ++c) {
    if (*c == L'.') {
      if (!digits || ++part == version.size()) {
        return std::nullopt;
      }
      digits = false;
    } else if (*c >= L'0' && *c <= L'9' && version[part] < 100000000) {
      version[part] = version[part] * 10 + static_cast<std::uint32_t>(*c - L'0');
      digits = true;
    } else {
      return std::nullopt;
    }
  }
  if (!digits) {
    return std::nullopt;
  }
  return version;
}

Text registered_version(HKEY root, const wchar_t* key) {
  Text value{};
  DWORD size = sizeof(value) - sizeof(wchar_t);
  // The 64-bit view: the WOW6432Node key is named in full.
  if (RegGetValueW(root, key, L"pv", RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY, nullptr, value.data(), &size) !=
      ERROR_SUCCESS) {
    return {};
  }
  return value;
}

Text property(MSIHANDLE install, const wchar_t* name) {
  Text value{};
  DWORD size = value.size();
  if (MsiGetPropertyW(install, name, value.data(), &size) != ERROR_SUCCESS) {
    return {};
  }
  return value;
}

// A line in the log (/l*v, or the Logging policy's log), as Windows Installer
// writes its own: the template's [1] and [2] are the two texts.
void log_line(MSIHANDLE install, const wchar_t* format, const wchar_t* first, const wchar_t* second = L"") {
  MSIHANDLE record = MsiCreateRecord(2);
  if (record == 0) {
    return;
  }
  MsiRecordSetStringW(record, 0, format);
  MsiRecordSetStringW(record, 1, first);
  MsiRecordSetStringW(record, 2, second);
  MsiProcessMessage(install, INSTALLMESSAGE_INFO, record);
  MsiCloseHandle(record);
}

}  // namespace

extern "C" __declspec(dllexport) UINT __stdcall KorvexCheckRuntime(MSIHANDLE install) {
  const Text minimum_text = property(install, L"KORVEX_RUNTIME_MINIMUM");
  const std::optional<Version> minimum = parse_version(minimum_text);
  Text newest{};
  std::optional<Version> newest_version;
  for (const auto& [root, key] :
       {std::pair{HKEY_LOCAL_MACHINE, L"SOFTWARE\\WOW6432Node\\" KORVEX_RUNTIME_CLIENT},
        std::pair{HKEY_CURRENT_USER, L"Software\\" KORVEX_RUNTIME_CLIENT}}) {
    const Text text = registered_version(root, key);
    const std::optional<Version> version = parse_version(text);
    // "0.0.0.0" is what an uninstalled runtime leaves behind.
    if (version && *version != Version{} && (!newest_version || *version > *newest_version)) {
      newest = text;
      newest_version = version;
    }
  }
  const bool found = minimum && newest_version && *newest_version >= *minimum;
  MsiSetPropertyW(install, L"KORVEX_RUNTIME_VERSION", newest.data());
  MsiSetPropertyW(install, L"KORVEX_RUNTIME_FOUND", found ? L"1" : L"");
  if (found) {
    log_line(install, L"Korvex: the Microsoft Edge WebView2 Runtime [1] is installed.", newest.data());
  } else if (!newest_version) {
    log_line(install,
             L"Korvex: Korvex needs the Microsoft Edge WebView2 Runtime [1] or newer, and none is installed. "
             L"Korvex is installed, but it cannot start until the runtime is deployed.",
             minimum_text.data());
  } else {
    log_line(
        install,
        L"Korvex: Korvex needs the Microsoft Edge WebView2 Runtime [1] or newer, and this computer has [2]. "
        L"Korvex is installed, but it cannot start until the runtime is deployed.",
        minimum_text.data(), newest.data());
  }
  return ERROR_SUCCESS;
}
