// The browser profile folder in process: in the user's local application data
// folder (put aside for each test), with the temporary directory a scratch
// one, where an earlier version kept it.
#include "browser/runtime_prep/profile_folder.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>

#include "runtime_prep/scratch_temp.h"
#include "shell/system_error.h"
#include "shell/wide.h"
#include "support/local_profile.h"

namespace korvex::test {
namespace {

constexpr wchar_t inherited[] = L"C:\\inherited\\profile";

class ProfileFolder : public ScratchTemp {
 protected:
  void SetUp() override {
    ScratchTemp::SetUp();
    set_variable(L"WEBVIEW2_USER_DATA_FOLDER", std::wstring(inherited));
    aside_.emplace();
  }
  void TearDown() override {
    aside_.reset();
    ScratchTemp::TearDown();
  }
  std::wstring folder() const { return aside_->path(); }
  std::wstring old_folder() const { return temp_ + L"korvexapp_webview2_data"; }
  auto prepare() {
    return capture_stdout([] { return prepare_profile_folder(); });
  }
  static std::string set_to(const std::wstring& folder) {
    return "WebView2 user data folder set to: " + to_utf8_lossy(folder) + "\n";
  }
  // An earlier version's profile under the temporary directory, with a sign-in in it.
  void make_old_profile() {
    ASSERT_TRUE(CreateDirectoryW(old_folder().c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW((old_folder() + L"\\Default").c_str(), nullptr));
    write_file(old_folder() + L"\\Default\\Cookies", "signed in");
  }

  std::optional<LocalProfileAside> aside_;
};

TEST_F(ProfileFolder, LivesInLocalAppDataReplacesTheInheritedFolderAndKeepsTheProfileBetweenRuns) {
  ASSERT_FALSE(folder().empty());
  ASSERT_FALSE(is_folder_at(folder()));
  const auto [first, first_out] = prepare();
  ASSERT_TRUE(first.has_value()) << first.error().display();
  EXPECT_EQ(first_out, set_to(folder()));
  EXPECT_TRUE(is_folder_at(folder()));
  EXPECT_EQ(read_environment(L"WEBVIEW2_USER_DATA_FOLDER"), folder());
  EXPECT_FALSE(is_folder_at(old_folder()));  // nothing under the temporary directory any more

  // What the browser stored survives the next start.
  write_file(folder() + L"\\Local State", "{}");
  const auto [second, second_out] = prepare();
  ASSERT_TRUE(second.has_value()) << second.error().display();
  EXPECT_EQ(second_out, set_to(folder()));
  EXPECT_EQ(read_file(folder() + L"\\Local State"), "{}");
  EXPECT_EQ(read_environment(L"WEBVIEW2_USER_DATA_FOLDER"), folder());
}

TEST_F(ProfileFolder, AnOldProfileUnderTheTemporaryDirectoryMovesOverOnce) {
  make_old_profile();
  const auto [result, out] = prepare();
  ASSERT_TRUE(result.has_value()) << result.error().display();
  EXPECT_EQ(out, set_to(folder()));
  EXPECT_EQ(read_file(folder() + L"\\Default\\Cookies"), "signed in");
  EXPECT_FALSE(is_folder_at(old_folder()));
  EXPECT_EQ(read_environment(L"WEBVIEW2_USER_DATA_FOLDER"), folder());

  // Once there, a later folder under the temporary directory is left alone: nothing is merged or deleted.
  make_old_profile();
  write_file(old_folder() + L"\\Default\\Cookies", "another sign-in");
  const auto [again, again_out] = prepare();
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again_out, set_to(folder()));
  EXPECT_EQ(read_file(folder() + L"\\Default\\Cookies"), "signed in");
  EXPECT_EQ(read_file(old_folder() + L"\\Default\\Cookies"), "another sign-in");
}

TEST_F(ProfileFolder, AnOldProfileThatCannotMoveIsUsedWhereItIsAndMovesNextTime) {
  make_old_profile();
  // Another instance's browser holds the folder open. (Wine, unlike Windows,
  // lets a folder move while a file in it is open, so the folder itself is held.)
  HANDLE held = CreateFileW(old_folder().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const auto [held_result, held_out] = prepare();
  const DWORD code = ERROR_SHARING_VIOLATION;
  CloseHandle(held);
  ASSERT_TRUE(held_result.has_value()) << held_result.error().display();
  EXPECT_EQ(held_out, "Could not move the WebView2 user data folder to " + to_utf8_lossy(folder()) + ": " +
                          system_error(code).display() + "; using " + to_utf8_lossy(old_folder()) +
                          " for this run\n" + set_to(old_folder()));
  EXPECT_EQ(read_environment(L"WEBVIEW2_USER_DATA_FOLDER"), old_folder());
  EXPECT_EQ(read_file(old_folder() + L"\\Default\\Cookies"), "signed in");
  EXPECT_FALSE(is_folder_at(folder()));

  const auto [later, later_out] = prepare();
  ASSERT_TRUE(later.has_value());
  EXPECT_EQ(later_out, set_to(folder()));
  EXPECT_EQ(read_file(folder() + L"\\Default\\Cookies"), "signed in");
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

}  // namespace
}  // namespace korvex::test
