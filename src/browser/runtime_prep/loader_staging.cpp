#include "browser/runtime_prep/loader_staging.h"

#include <windows.h>

#include <string>

#include "browser/runtime_prep/file_entry.h"
#include "browser/runtime_prep/folder_path.h"
#include "browser/runtime_prep/folder_tree.h"
#include "browser/runtime_prep/partial_copy.h"
#include "browser/runtime_prep/temp_directory.h"
#include "shell/console.h"
#include "shell/environment.h"
#include "shell/text.h"
#include "shell/wide.h"

namespace korvex {
namespace {

constexpr wchar_t staging_folder_name[] = L"korvexapp_webview2";
constexpr wchar_t library_file_name[] = L"WebView2Loader.dll";

// Whatever PATH held stays behind the staging folder, even text that is not
// valid Unicode: dropping it would leave this process and its children
// without their search path.
void put_on_search_path(const std::wstring& folder) {
  const std::wstring previous = read_environment(L"PATH").value_or(std::wstring());
  set_environment_variable(L"PATH",
                           std::wstring(as_wide(prepend_search_path(as_u16(folder), as_u16(previous)))));
}

// An earlier run's copy is kept as it is, whatever the source holds now.
void use_staged_copy(const std::wstring& folder, const std::wstring& target) {
  out_line("WebView2 DLL already exists at: " + to_utf8_lossy(target));
  put_on_search_path(folder);
  out_line("WebView2 DLL path set successfully");
}

std::expected<void, StepError> copy_library(const std::wstring& source, const std::wstring& target,
                                            const BeforePlacing& before_placing) {
  if (!entry_exists(source))
    return std::unexpected(StepError::message("Source DLL not found: " + to_utf8_lossy(source)));
  if (auto copied = copy_file_into_place(source, target, before_placing); !copied) {
    return std::unexpected(StepError::system(std::move(copied.error())));
  }
  out_line("WebView2 DLL copied to: " + to_utf8_lossy(target));
  return {};
}

}  // namespace

std::expected<void, StepError> stage_loader_library(const BeforePlacing& before_placing) {
  // Both variables are checked before the first line, so a bad setup prints nothing.
  auto source = read_environment_text(L"WEBVIEW2_DLL_PATH");
  if (!source) return std::unexpected(std::move(source.error()));
  auto architecture = read_environment_text(L"WEBVIEW2_DLL_ARCH");
  if (!architecture) return std::unexpected(std::move(architecture.error()));
  out_line("Extracting WebView2 DLL from: " + to_utf8_lossy(*source));
  out_line("Target architecture: " + to_utf8_lossy(*architecture));

  const std::wstring folder = temp_folder(staging_folder_name);
  if (auto made = create_folder_tree(folder); !made) return made;
  const std::wstring target = std::wstring(as_wide(join_path(as_u16(folder), as_u16(library_file_name))));
  remove_abandoned_copies(target);
  if (entry_exists(target)) {
    // Only a file can be the library: a folder of its name is in the way.
    if (!is_file(target))
      return std::unexpected(StepError::message("Staged DLL is not a file: " + to_utf8_lossy(target)));
    use_staged_copy(folder, target);
    return {};
  }
  if (auto copied = copy_library(*source, target, before_placing); !copied) return copied;
  put_on_search_path(folder);
  out_line("WebView2 DLL loaded successfully");
  return {};
}

}  // namespace korvex
