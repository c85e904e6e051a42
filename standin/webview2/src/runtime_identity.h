// What this runtime is and how it holds a profile, as the runtime does: its
// version comes from its own version block (so a copy given another version
// by tools/standin-runtime install --version is that version in every way),
// and a live browser holds <user data folder>\EBWebView\lockfile open for
// reading, sharing only reading (nobody may write or delete it), for as long
// as it lives. A browser of another version, or with other options, cannot
// use a folder another one holds: its environment fails with
// ERROR_INVALID_STATE, in this process or another. One of the same version
// and options shares the folder, as the runtime's environments then share
// one browser process, and holds it the same way.
#pragma once

#include <windows.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace korvex::webview2_standin {

// "137.0.3296.44": the version block of this library.
[[nodiscard]] const std::wstring& own_version();

// Four numbers; nothing when `text` is not a version.
[[nodiscard]] std::optional<std::array<unsigned, 4>> version_numbers(std::wstring_view text);
// Whether the program's target version is newer than this runtime, which then
// refuses it (an empty or unreadable target asks for nothing).
[[nodiscard]] bool target_newer_than_runtime(std::wstring_view target);

inline constexpr HRESULT profile_in_use = static_cast<HRESULT>(0x8007139F);  // ERROR_INVALID_STATE

// The hold of one browser on its user data folder; released when the browser
// process exits or the last object of its environment goes.
class ProfileHold {
 public:
  ProfileHold() = default;
  ProfileHold(const ProfileHold&) = delete;
  ProfileHold& operator=(const ProfileHold&) = delete;
  ~ProfileHold() { release(); }

  // Takes `folder` (which exists) for a browser known by `identity` (version
  // and options): S_OK, held; profile_in_use when a live browser of another
  // identity holds it; another failure when the lock file cannot be made.
  [[nodiscard]] HRESULT take(const std::wstring& folder, const std::wstring& identity);
  void release();

 private:
  HANDLE file_ = INVALID_HANDLE_VALUE;
};

// The identity of a live browser that holds `folder`, if one does.
[[nodiscard]] std::optional<std::wstring> profile_holder(const std::wstring& folder);

}  // namespace korvex::webview2_standin
