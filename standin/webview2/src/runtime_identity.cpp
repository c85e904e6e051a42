#include "runtime_identity.h"

#include <cstring>
#include <vector>

#include "com_object.h"

namespace korvex::webview2_standin {
namespace {

constexpr DWORD fixed_signature = 0xFEEF04BD;

// The fixed part of this module's version block, read from the resource
// itself: the stand-in needs no version library for its own.
std::wstring read_own_version() {
  const HINSTANCE module = module_instance();
  const HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(16));  // RT_VERSION
  const HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
  const auto* bytes = static_cast<const unsigned char*>(loaded ? LockResource(loaded) : nullptr);
  const DWORD size = found ? SizeofResource(module, found) : 0;
  for (DWORD at = 0; bytes != nullptr && at + 52 <= size; at += 4) {
    DWORD signature = 0;
    std::memcpy(&signature, bytes + at, sizeof signature);
    if (signature != fixed_signature) continue;
    DWORD high = 0, low = 0;
    std::memcpy(&high, bytes + at + 8, sizeof high);
    std::memcpy(&low, bytes + at + 12, sizeof low);
    return std::to_wstring(high >> 16) + L"." + std::to_wstring(high & 0xFFFF) + L"." +
           std::to_wstring(low >> 16) + L"." + std::to_wstring(low & 0xFFFF);
  }
  return L"0.0.0.0";
}

std::wstring lock_file(const std::wstring& folder) {
  return folder + L"\\EBWebView\\lockfile";
}

std::optional<std::wstring> read_identity(HANDLE file) {
  char buffer[1024];
  DWORD read = 0;
  SetFilePointer(file, 0, nullptr, FILE_BEGIN);
  if (!ReadFile(file, buffer, sizeof buffer, &read, nullptr)) return std::nullopt;
  std::wstring identity;
  for (DWORD i = 0; i + 1 < read; i += 2) {
    identity.push_back(static_cast<wchar_t>(static_cast<unsigned char>(buffer[i]) |
                                            static_cast<unsigned char>(buffer[i + 1]) << 8));
  }
  return identity;
}

// Whether a browser still holds the file: nobody else could then open it for writing.
bool held_by_a_live_browser(const std::wstring& path) {
  const HANDLE probe =
      CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (probe != INVALID_HANDLE_VALUE) {
    CloseHandle(probe);
    return false;
  }
  return GetLastError() == ERROR_SHARING_VIOLATION;
}

}  // namespace

const std::wstring& own_version() {
  static const std::wstring version = read_own_version();
  return version;
}

std::optional<std::array<unsigned, 4>> version_numbers(std::wstring_view text) {
  std::array<unsigned, 4> numbers{};
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    const std::size_t dot = text.find(L'.');
    const std::wstring_view part = text.substr(0, dot);
    if (part.empty() || part.size() > 5 || (dot == std::wstring_view::npos) != (i == 3)) return std::nullopt;
    for (const wchar_t c : part) {
      if (c < L'0' || c > L'9') return std::nullopt;
      numbers[i] = numbers[i] * 10 + static_cast<unsigned>(c - L'0');
    }
    text = dot == std::wstring_view::npos ? std::wstring_view() : text.substr(dot + 1);
  }
  return numbers;
}

bool target_newer_than_runtime(std::wstring_view target) {
  const auto wanted = version_numbers(target);
  const auto own = version_numbers(own_version());
  return wanted && own && *wanted > *own;
}

std::optional<std::wstring> profile_holder(const std::wstring& folder) {
  const std::wstring path = lock_file(folder);
  if (!held_by_a_live_browser(path)) return std::nullopt;
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::wstring();  // held, by whom cannot be told
  std::optional<std::wstring> identity = read_identity(file);
  CloseHandle(file);
  return identity.value_or(std::wstring());
}

// Every browser on the folder holds the file the same way, for reading and
// sharing only reading: while one lives, nobody can write or delete it. The
// identity is written by the first, with the file to itself.
HRESULT ProfileHold::take(const std::wstring& folder, const std::wstring& identity) {
  release();
  CreateDirectoryW((folder + L"\\EBWebView").c_str(), nullptr);
  const std::wstring path = lock_file(folder);
  const HANDLE first = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
  if (first != INVALID_HANDLE_VALUE) {
    DWORD written = 0;
    const auto bytes = static_cast<DWORD>(identity.size() * sizeof(wchar_t));
    const bool wrote = WriteFile(first, identity.data(), bytes, &written, nullptr) && SetEndOfFile(first);
    const DWORD error = GetLastError();
    CloseHandle(first);
    if (!wrote) return HRESULT_FROM_WIN32(error);
  } else if (GetLastError() != ERROR_SHARING_VIOLATION) {
    return HRESULT_FROM_WIN32(GetLastError());
  }
  // Held by others, or just written: a browser that writes it has it alone for a moment.
  for (int attempt = 0; attempt < 100 && file_ == INVALID_HANDLE_VALUE; ++attempt) {
    file_ = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file_ == INVALID_HANDLE_VALUE && GetLastError() != ERROR_SHARING_VIOLATION) {
      return HRESULT_FROM_WIN32(GetLastError());
    }
    if (file_ == INVALID_HANDLE_VALUE) Sleep(10);
  }
  if (file_ == INVALID_HANDLE_VALUE) return profile_in_use;
  // Whoever wrote last, this browser or one that took the folder in between, is the one it joins.
  if (read_identity(file_) != identity) {
    release();
    return profile_in_use;
  }
  return S_OK;
}

void ProfileHold::release() {
  if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
  file_ = INVALID_HANDLE_VALUE;
}

}  // namespace korvex::webview2_standin
