// The profile's copy across volumes, timed: the whole folder as the copy was
// made before, and the copy as it is made now (the browser's caches left out,
// checked before and after). It runs before the window opens, so its time is
// time the user waits for the window.
//   korvex-profile-copy-bench OLD_PROFILE TARGET_FOLDER
#include <windows.h>

#include <cstdio>
#include <string>

#include "browser/runtime_prep/folder_copy.h"
#include "browser/runtime_prep/profile_copy.h"
#include "browser/runtime_prep/profile_folder.h"

namespace {

double now_ms() {
  LARGE_INTEGER count{}, frequency{};
  QueryPerformanceCounter(&count);
  QueryPerformanceFrequency(&frequency);
  return 1000.0 * static_cast<double>(count.QuadPart) / static_cast<double>(frequency.QuadPart);
}

double mib_of(const std::wstring& folder) {
  std::uint64_t bytes = 0;
  for (const korvex::FolderEntry& entry :
       korvex::list_folder_tree(folder).value_or(std::vector<korvex::FolderEntry>{}))
    bytes += entry.size;
  return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: korvex-profile-copy-bench OLD_PROFILE TARGET_FOLDER\n");
    return 2;
  }
  const std::wstring old = argv[1];
  const std::wstring whole = std::wstring(argv[2]) + L"\\whole";
  const std::wstring placed = std::wstring(argv[2]) + L"\\placed";
  std::printf("old profile: %.1f MiB\n", mib_of(old));

  double started = now_ms();
  const auto copied = korvex::copy_folder_tree(old, whole);
  const double whole_ms = now_ms() - started;
  if (!copied) {
    std::fprintf(stderr, "the whole copy failed: %s\n", copied.error().display().c_str());
    return 1;
  }
  std::printf("everything copied (as before): %.0f ms, %.1f MiB\n", whole_ms, mib_of(whole));
  korvex::remove_folder_tree(whole);

  started = now_ms();
  const auto made = korvex::copy_profile_into_place(old, placed, korvex::move_folder);
  const double placed_ms = now_ms() - started;
  if (!made) {
    std::fprintf(stderr, "the profile's copy failed: %s\n", made.error().display().c_str());
    return 1;
  }
  std::printf("the profile's copy, caches left out, checked and placed: %.0f ms, %.1f MiB\n", placed_ms,
              mib_of(placed));
  korvex::remove_folder_tree(placed);
  return 0;
}
