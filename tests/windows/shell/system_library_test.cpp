// System DLLs come from the system folder only, no load by name looks in the
// working folder or on PATH, and lookups say when a function is missing.
#include "shell/system_library.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <utility>

#include "shell/wide.h"
#include "support/child_process.h"

namespace korvex {
namespace {

std::wstring own_folder() {
  wchar_t path[MAX_PATH];
  const std::wstring full(path, GetModuleFileNameW(nullptr, path, MAX_PATH));
  return full.substr(0, full.find_last_of(L"\\/") + 1);
}

TEST(SystemLibrary, FindsFunctionsByNameAndByOrdinal) {
  const SystemLibrary user32 = SystemLibrary::load(L"user32.dll");
  ASSERT_TRUE(user32.loaded()) << user32.load_error();
  using GetDesktopWindowFunction = HWND(WINAPI*)();
  const auto get_desktop = user32.function<GetDesktopWindowFunction>("GetDesktopWindow");
  ASSERT_TRUE(get_desktop);
  EXPECT_EQ(get_desktop(), GetDesktopWindow());
  EXPECT_TRUE(user32.function<GetDesktopWindowFunction>("NoSuchFunctionAnywhere").missing());

  const SystemLibrary uxtheme = SystemLibrary::load(L"uxtheme.dll");
  ASSERT_TRUE(uxtheme.loaded());
  using NoArguments = void(WINAPI*)();
  EXPECT_FALSE(uxtheme.function<NoArguments>(WORD{104}).missing());
  EXPECT_TRUE(uxtheme.function<NoArguments>(WORD{65000}).missing());
}

// A number that is also a name's is not the undocumented export looked for by
// it. comctl32 numbers its subclass functions (410 to 413) and names them too;
// its string-pointer helpers (233 to 236) have numbers only, as on Windows.
TEST(SystemLibrary, AnUnnamedExportIsOneWithoutAName) {
  const SystemLibrary comctl32 = SystemLibrary::load(L"comctl32.dll");
  ASSERT_TRUE(comctl32.loaded()) << comctl32.load_error();
  using AnyFunction = void(WINAPI*)();
  const struct {
    WORD ordinal;
    bool found;
    bool unnamed;
  } cases[] = {
      {410, true, false}, {411, true, false}, {233, true, true}, {236, true, true}, {65000, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ordinal);
    EXPECT_EQ(!comctl32.function<AnyFunction>(c.ordinal).missing(), c.found);
    EXPECT_EQ(!comctl32.unnamed_function<AnyFunction>(c.ordinal).missing(), c.unnamed);
  }
  const auto set_subclass = comctl32.function<AnyFunction>("SetWindowSubclass");
  EXPECT_EQ(set_subclass.get(), comctl32.function<AnyFunction>(WORD{410}).get());
  // Nothing is looked up in a library that did not load.
  EXPECT_TRUE(SystemLibrary::load(L"no-such-library.dll").unnamed_function<AnyFunction>(233).missing());
}

TEST(SystemLibrary, AFileBesideTheProgramIsNeverLookedAt) {
  // A "DLL" planted in the program's folder. A bare LoadLibraryW finds it there
  // (and refuses it for not being an image); the system folder has no such file.
  constexpr wchar_t name[] = L"korvex-planted-test.dll";
  const std::wstring planted = own_folder() + name;
  const HANDLE file = CreateFileW(planted.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  WriteFile(file, "not an image", 12, &written, nullptr);
  CloseHandle(file);

  ASSERT_EQ(LoadLibraryW(name), nullptr);
  const DWORD search_path_error = GetLastError();
  const SystemLibrary library = SystemLibrary::load(name);
  DeleteFileW(planted.c_str());

  EXPECT_EQ(search_path_error, static_cast<DWORD>(ERROR_BAD_EXE_FORMAT));
  EXPECT_FALSE(library.loaded());
  EXPECT_EQ(library.load_error(), static_cast<std::uint32_t>(ERROR_MOD_NOT_FOUND));
  using AnyFunction = void(WINAPI*)();
  EXPECT_TRUE(library.function<AnyFunction>("main").missing());
  EXPECT_TRUE(library.function<AnyFunction>(WORD{1}).missing());
}

// Puts the working folder and PATH back however the test ends.
class SearchPlaces {
 public:
  SearchPlaces() {
    wchar_t folder[MAX_PATH];
    working_folder_.assign(folder, GetCurrentDirectoryW(MAX_PATH, folder));
    path_.resize(GetEnvironmentVariableW(L"PATH", nullptr, 0));
    path_.resize(GetEnvironmentVariableW(L"PATH", path_.data(), static_cast<DWORD>(path_.size())));
  }
  SearchPlaces(const SearchPlaces&) = delete;
  SearchPlaces& operator=(const SearchPlaces&) = delete;
  ~SearchPlaces() {
    SetCurrentDirectoryW(working_folder_.c_str());
    SetEnvironmentVariableW(L"PATH", path_.c_str());
  }
  [[nodiscard]] const std::wstring& path() const { return path_; }

 private:
  std::wstring working_folder_;
  std::wstring path_;
};

// Start-up's first call, made here as in the program; it holds for the rest of
// this test program, whose other tests then run as the program does.
TEST(SystemLibrary, AfterTheRestrictionNoLoadByNameLooksInTheWorkingFolderOrOnPath) {
  const std::wstring scratch = test::make_scratch_directory(L"dll-search");
  const std::wstring working_folder = scratch + L"\\working", on_path = scratch + L"\\on-path";
  ASSERT_TRUE(CreateDirectoryW(working_folder.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(on_path.c_str(), nullptr));
  const std::wstring probe = own_folder() + L"korvex_search_probe.dll";
  const std::pair<std::wstring, std::wstring> planted[] = {
      {working_folder, L"korvex-probe-in-working-folder.dll"},
      {on_path, L"korvex-probe-on-path.dll"},
  };
  for (const auto& [folder, name] : planted) {
    ASSERT_TRUE(CopyFileW(probe.c_str(), (folder + L"\\" + name).c_str(), TRUE)) << GetLastError();
  }
  {
    const SearchPlaces places;
    ASSERT_TRUE(SetCurrentDirectoryW(working_folder.c_str()));
    ASSERT_TRUE(SetEnvironmentVariableW(L"PATH", (on_path + L";" + places.path()).c_str()));
    // Where they are, the search Windows makes by default finds both.
    for (const auto& [folder, name] : planted) {
      const HMODULE found = LoadLibraryW(name.c_str());
      EXPECT_NE(found, nullptr) << to_utf8_lossy(name);
      if (found != nullptr) FreeLibrary(found);
    }

    restrict_dll_search();
    for (const auto& [folder, name] : planted) {
      EXPECT_EQ(LoadLibraryW(name.c_str()), nullptr) << to_utf8_lossy(name);
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND)) << to_utf8_lossy(name);
    }
    // The program's own loads name the folder, as its loader library's does.
    EXPECT_TRUE(SystemLibrary::load_beside_program(L"korvex_search_probe.dll").loaded());
    EXPECT_TRUE(SystemLibrary::load(L"shcore.dll").loaded());
  }
  // The scratch folder goes when this test program ends (a planted library stays loaded until then).
}

TEST(SystemLibrary, MovesItsModule) {
  SystemLibrary first = SystemLibrary::load(L"shcore.dll");
  ASSERT_TRUE(first.loaded());
  const HMODULE module = first.handle();
  SystemLibrary second = std::move(first);
  EXPECT_FALSE(first.loaded());  // NOLINT(bugprone-use-after-move): moved-from state is defined
  EXPECT_EQ(second.handle(), module);
}

}  // namespace
}  // namespace korvex
