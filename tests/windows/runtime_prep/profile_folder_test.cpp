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
#include "shell/text.h"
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

// Another instance of the program moves the old profile first, right before
// this one's move: this one loses the race, deterministically.
std::expected<void, SystemError> moved_by_the_other_instance_first(const std::wstring& from,
                                                                   const std::wstring& to) {
  (void)move_folder(from, to);
  return move_folder(from, to);
}

std::string moved_by_another_instance(const std::wstring& folder) {
  return "The WebView2 user data folder was moved to " + to_utf8_lossy(folder) +
         " by another instance; using it\n";
}

TEST_F(ProfileFolder, TheInstanceThatLosesTheMoveUsesTheFolderTheOtherOneMoved) {
  make_old_profile();
  const auto [result, out] =
      capture_stdout([] { return prepare_profile_folder(moved_by_the_other_instance_first); });
  ASSERT_TRUE(result.has_value()) << result.error().display();
  EXPECT_EQ(out, moved_by_another_instance(folder()) + set_to(folder()));
  EXPECT_EQ(read_environment(L"WEBVIEW2_USER_DATA_FOLDER"), folder());
  EXPECT_EQ(read_file(folder() + L"\\Default\\Cookies"), "signed in");
  EXPECT_FALSE(is_folder_at(old_folder()));
}

// The temporary directory on drive M:, which the tests' set-up links to a
// folder on another file system than drive C:, where the local application data is.
class ProfileFolderOnAnotherVolume : public ProfileFolder {
 protected:
  void SetUp() override {
    ProfileFolder::SetUp();
    other_ = L"M:\\korvex-test-profile-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
             std::to_wstring(GetTickCount64());
    ASSERT_TRUE(CreateDirectoryW(other_.c_str(), nullptr))
        << "drive M: is missing: the tests' set-up links it to another file system (error " << GetLastError()
        << ")";
    // What the case needs: a folder there cannot be renamed to drive C:.
    const std::wstring probe = root_ + L"probe";
    ASSERT_TRUE(CreateDirectoryW((other_ + L"\\probe").c_str(), nullptr));
    ASSERT_FALSE(MoveFileExW((other_ + L"\\probe").c_str(), probe.c_str(), 0));
    ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SAME_DEVICE));
    use_temp(other_ + L"\\");
  }
  void TearDown() override {
    remove_tree(other_);
    ProfileFolder::TearDown();
  }
  // Where this process copies the profile before renaming it into place.
  std::wstring copy_folder() const {
    return folder() + L".copy-" + to_wide(hex_digits(GetCurrentProcessId()));
  }
  std::string copied() const {
    return "Copied the WebView2 user data folder to " + to_utf8_lossy(folder()) + " from another volume; " +
           to_utf8_lossy(old_folder()) + " is left as it was\n";
  }
  // The old profile with a larger file and an empty folder as well.
  void make_larger_old_profile() {
    make_old_profile();
    write_file(old_folder() + L"\\Default\\History", library_bytes());
    ASSERT_TRUE(CreateDirectoryW((old_folder() + L"\\Default\\Cache").c_str(), nullptr));
  }
  void expect_old_profile_untouched() {
    EXPECT_EQ(read_file(old_folder() + L"\\Default\\Cookies"), "signed in");
    EXPECT_EQ(read_file(old_folder() + L"\\Default\\History"), library_bytes());
    EXPECT_TRUE(is_folder_at(old_folder() + L"\\Default\\Cache"));
  }

  std::wstring other_;
};

TEST_F(ProfileFolderOnAnotherVolume, TheOldProfileIsCopiedWithItsFilesAndUsedFromThenOnAndTheOldOneStays) {
  make_larger_old_profile();
  const auto [first, first_out] = prepare();
  ASSERT_TRUE(first.has_value()) << first.error().display();
  EXPECT_EQ(first_out, copied() + set_to(folder()));
  EXPECT_EQ(read_environment(L"WEBVIEW2_USER_DATA_FOLDER"), folder());
  EXPECT_EQ(read_file(folder() + L"\\Default\\Cookies"), "signed in");
  EXPECT_EQ(read_file(folder() + L"\\Default\\History"), library_bytes());
  EXPECT_TRUE(is_folder_at(folder() + L"\\Default\\Cache"));
  EXPECT_FALSE(is_folder_at(copy_folder()));
  expect_old_profile_untouched();

  // The next run uses the copy and copies nothing again.
  write_file(folder() + L"\\Default\\Cookies", "signed in again");
  const auto [next, next_out] = prepare();
  ASSERT_TRUE(next.has_value());
  EXPECT_EQ(next_out, set_to(folder()));
  EXPECT_EQ(read_file(folder() + L"\\Default\\Cookies"), "signed in again");
  expect_old_profile_untouched();
}

TEST_F(ProfileFolderOnAnotherVolume, ACopyThatCannotBeMadeGoesAgainAndTheOldProfileIsUsedWhereItIs) {
  make_larger_old_profile();
  // The old profile's browser still has a file open that nobody may read.
  const HANDLE held = CreateFileW((old_folder() + L"\\Default\\History").c_str(), GENERIC_READ, 0, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const auto [result, out] = prepare();
  CloseHandle(held);
  ASSERT_TRUE(result.has_value()) << result.error().display();
  EXPECT_EQ(out, "Could not move the WebView2 user data folder to " + to_utf8_lossy(folder()) + ": " +
                     system_error(ERROR_SHARING_VIOLATION).display() + "; using " +
                     to_utf8_lossy(old_folder()) + " for this run\n" + set_to(old_folder()));
  EXPECT_EQ(read_environment(L"WEBVIEW2_USER_DATA_FOLDER"), old_folder());
  EXPECT_FALSE(is_folder_at(folder()));
  EXPECT_FALSE(is_folder_at(copy_folder()));
  expect_old_profile_untouched();
}

TEST_F(ProfileFolderOnAnotherVolume, WhenAnotherInstancesCopyIsInPlaceFirstThatOneIsUsed) {
  make_larger_old_profile();
  const std::wstring theirs = folder();
  // Right before this copy is renamed into place, the other instance's is.
  const MoveFolder move = [&](const std::wstring& from, const std::wstring& to) {
    if (from.ends_with(L".copy-" + to_wide(hex_digits(GetCurrentProcessId())))) {
      CreateDirectoryW(theirs.c_str(), nullptr);
      write_file(theirs + L"\\Cookies", "the other instance's copy");
    }
    return move_folder(from, to);
  };
  const auto [result, out] = capture_stdout([&] { return prepare_profile_folder(move); });
  ASSERT_TRUE(result.has_value()) << result.error().display();
  EXPECT_EQ(out, moved_by_another_instance(folder()) + set_to(folder()));
  EXPECT_EQ(read_environment(L"WEBVIEW2_USER_DATA_FOLDER"), folder());
  EXPECT_EQ(read_file(folder() + L"\\Cookies"), "the other instance's copy");
  EXPECT_FALSE(is_folder_at(copy_folder()));
  expect_old_profile_untouched();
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
