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
#include <string>

namespace {

constexpr wchar_t runtime_client[] =
    L"Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

using Version = std::array<std::uint32_t, 4>;

// "a.b.c.d" with at most four parts of digits; nothing else is a version.
std::optional<Version> parse_version(const std::wstring& text) {
  Version version{};
  std::size_t part = 0;
  bool digits = false;
  for (wchar_t c : text) {
    if (c == L'.') {
      if (!digits || ++part == version.size()) {
        return std::nullopt;
      }
      digits = false;
    } else if (c >= L'0' && c <= L'9' && version[part] < 100000000) {
      version[part] = version[part] * 10 + static_cast<std::uint32_t>(c - L'0');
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

std::wstring registered_version(HKEY root, const std::wstring& key) {
  std::array<wchar_t, 64> value{};
  DWORD size = sizeof(value) - sizeof(wchar_t);
  // The 64-bit view: the WOW6432Node key is named in full.
  if (RegGetValueW(root, key.c_str(), L"pv", RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY, nullptr, value.data(),
                   &size) != ERROR_SUCCESS) {
    return {};
  }
  return value.data();
}

std::wstring property(MSIHANDLE install, const wchar_t* name) {
  std::array<wchar_t, 256> value{};
  DWORD size = value.size();
  if (MsiGetPropertyW(install, name, value.data(), &size) != ERROR_SUCCESS) {
    return {};
  }
  return value.data();
}

// A line in the log (/l*v, or the Logging policy's log), as Windows Installer writes its own.
void log_line(MSIHANDLE install, const std::wstring& text) {
  MSIHANDLE record = MsiCreateRecord(0);
  if (record == 0) {
    return;
  }
  MsiRecordSetStringW(record, 0, text.c_str());
  MsiProcessMessage(install, INSTALLMESSAGE_INFO, record);
  MsiCloseHandle(record);
}

}  // namespace

extern "C" __declspec(dllexport) UINT __stdcall KorvexCheckRuntime(MSIHANDLE install) {
  const std::wstring minimum_text = property(install, L"KORVEX_RUNTIME_MINIMUM");
  const std::optional<Version> minimum = parse_version(minimum_text);
  std::wstring newest;
  std::optional<Version> newest_version;
  const std::wstring machine = std::wstring(L"SOFTWARE\\WOW6432Node\\") + runtime_client;
  const std::wstring user = std::wstring(L"Software\\") + runtime_client;
  for (const auto& [root, key] :
       {std::pair{HKEY_LOCAL_MACHINE, machine}, std::pair{HKEY_CURRENT_USER, user}}) {
    const std::wstring text = registered_version(root, key);
    const std::optional<Version> version = parse_version(text);
    // "0.0.0.0" is what an uninstalled runtime leaves behind.
    if (version && *version != Version{} && (!newest_version || *version > *newest_version)) {
      newest = text;
      newest_version = version;
    }
  }
  const bool found = minimum && newest_version && *newest_version >= *minimum;
  MsiSetPropertyW(install, L"KORVEX_RUNTIME_VERSION", newest.c_str());
  MsiSetPropertyW(install, L"KORVEX_RUNTIME_FOUND", found ? L"1" : L"");
  if (found) {
    log_line(install, L"Korvex: the Microsoft Edge WebView2 Runtime " + newest + L" is installed.");
  } else {
    const std::wstring what =
        newest.empty() ? std::wstring(L"none is installed") : L"this computer has " + newest;
    log_line(install, L"Korvex: Korvex needs the Microsoft Edge WebView2 Runtime " + minimum_text +
                          L" or newer, and " + what +
                          L". Korvex is installed, but it cannot start until the runtime is deployed.");
  }
  return ERROR_SUCCESS;
}
