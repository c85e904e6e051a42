// System DLLs come from the system folder only; lookups say when a function is missing.
#include "shell/system_library.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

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

  // Every uxtheme since Windows 10 1809 (and Wine's) has the colour-policy refresh, 104.
  const SystemLibrary uxtheme = SystemLibrary::load(L"uxtheme.dll");
  ASSERT_TRUE(uxtheme.loaded());
  using NoArguments = void(WINAPI*)();
  EXPECT_FALSE(uxtheme.function<NoArguments>(WORD{104}).missing());
  EXPECT_TRUE(uxtheme.function<NoArguments>(WORD{65000}).missing());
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
