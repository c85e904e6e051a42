// The browser profile folder in process, under a scratch temporary directory.
#include "browser/runtime_prep/profile_folder.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "runtime_prep/scratch_temp.h"
#include "shell/system_error.h"
#include "shell/wide.h"

namespace korvex::test {
namespace {

constexpr wchar_t inherited[] = L"C:\\inherited\\profile";

class ProfileFolder : public ScratchTemp {
 protected:
  void SetUp() override {
    ScratchTemp::SetUp();
    set_variable(L"WEBVIEW2_USER_DATA_FOLDER", std::wstring(inherited));
  }
  std::wstring folder() const { return temp_ + L"korvexapp_webview2_data"; }
  auto prepare() {
    return capture_stdout([] { return prepare_profile_folder(); });
  }
};

TEST_F(ProfileFolder, ReplacesTheInheritedFolderAndKeepsTheProfileBetweenRuns) {
  const std::string line = "WebView2 user data folder set to: " + to_utf8_lossy(folder()) + "\n";
  const auto [first, first_out] = prepare();
  ASSERT_TRUE(first.has_value()) << first.error().display();
  EXPECT_EQ(first_out, line);
  EXPECT_TRUE(is_folder_at(folder()));
  EXPECT_EQ(read_environment(L"WEBVIEW2_USER_DATA_FOLDER"), folder());

  // What the browser stored survives the next start.
  write_file(folder() + L"\\Local State", "{}");
  const auto [second, second_out] = prepare();
  ASSERT_TRUE(second.has_value()) << second.error().display();
  EXPECT_EQ(second_out, line);
  EXPECT_EQ(read_file(folder() + L"\\Local State"), "{}");
  EXPECT_EQ(read_environment(L"WEBVIEW2_USER_DATA_FOLDER"), folder());
}

TEST_F(ProfileFolder, AFileInTheWayIsTheSystemErrorAndStaysAsItWas) {
  write_file(folder(), "not a folder");
  const auto [result, out] = prepare();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().display(), system_error(ERROR_ALREADY_EXISTS).display());
  EXPECT_EQ(out, "");
  EXPECT_EQ(read_file(folder()), "not a folder");
  EXPECT_EQ(read_environment(L"WEBVIEW2_USER_DATA_FOLDER"), std::wstring(inherited));
}

TEST_F(ProfileFolder, APathThatIsNotUnicodeIsRefusedAfterTheFolderIsMade) {
  const std::wstring odd = root_ + L"odd" + wchar_t(0xD800);
  // NTFS takes such a name; Wine's file system cannot store it, so there is nothing to run there.
  if (!CreateDirectoryW(odd.c_str(), nullptr)) {
    GTEST_SKIP() << "this file system refuses names that are not valid Unicode";
  }
  use_temp(odd + L"\\");
  const auto [result, out] = prepare();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().display(), "Invalid temp directory path");
  EXPECT_EQ(out, "");
  EXPECT_TRUE(is_folder_at(folder()));
  EXPECT_EQ(read_environment(L"WEBVIEW2_USER_DATA_FOLDER"), std::wstring(inherited));
}

}  // namespace
}  // namespace korvex::test
