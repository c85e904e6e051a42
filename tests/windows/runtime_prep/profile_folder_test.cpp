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

std::string could_not_copy(const std::wstring& folder, const std::string& reason, const std::wstring& old) {
  return "Could not move the WebView2 user data folder to " + to_utf8_lossy(folder) + ": " + reason +
         "; using " + to_utf8_lossy(old) + " for this run\n";
}

// A file rewritten with bytes of the same length: only its last-write time tells.
void rewrite_later(const std::wstring& path, const std::string& bytes) {
  write_file(path, bytes);
  const HANDLE file = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  ULARGE_INTEGER later{{now.dwLowDateTime, now.dwHighDateTime}};
  later.QuadPart += 10'000'000;  // a second on: what a file system that keeps coarse times still sees
  const FILETIME written{later.LowPart, later.HighPart};
  EXPECT_TRUE(SetFileTime(file, nullptr, nullptr, &written));
  CloseHandle(file);
}

// The copy is checked against the old profile as it was before the copy and
// as it is after it: a file of the copy that is not what was copied, or a file
// of the old profile rewritten meanwhile, and the copy goes; the old folder is
// used where it is, as it was.
TEST_F(ProfileFolderOnAnotherVolume, ACopyThatDoesNotMatchTheOldProfileBeforeAndAfterIsDiscarded) {
  const struct {
    const char* name;
    bool in_copy;  // the change is made to the copy; else to the old profile, during the copy
    const char* reason;
  } cases[] = {
      {"a file of the copy rewritten with as many bytes", true, "the copy does not hold the same files"},
      {"a file of the old profile rewritten during the copy", false,
       "the profile changed while it was copied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    make_larger_old_profile();
    const BeforeCheck change = [&](const std::wstring& copy) {
      rewrite_later((c.in_copy ? copy : old_folder()) + L"\\Default\\Cookies", "signed on");
    };
    const auto [result, out] = capture_stdout([&] { return prepare_profile_folder(move_folder, change); });
    ASSERT_TRUE(result.has_value()) << result.error().display();
    EXPECT_EQ(out, could_not_copy(folder(), c.reason, old_folder()) + set_to(old_folder()));
    EXPECT_EQ(read_environment(L"WEBVIEW2_USER_DATA_FOLDER"), old_folder());
    EXPECT_FALSE(is_folder_at(folder()));
    EXPECT_FALSE(is_folder_at(copy_folder()));
    EXPECT_EQ(read_file(old_folder() + L"\\Default\\Cookies"), c.in_copy ? "signed in" : "signed on");
    EXPECT_EQ(read_file(old_folder() + L"\\Default\\History"), library_bytes());
    remove_tree(old_folder());
  }
}

// The runtime holds EBWebView\lockfile open, sharing neither writes nor its
// deletion, while its browser runs on the folder: nothing is copied then.
TEST_F(ProfileFolderOnAnotherVolume, AnOldProfileABrowserIsUsingIsNotCopied) {
  make_larger_old_profile();
  ASSERT_TRUE(CreateDirectoryW((old_folder() + L"\\EBWebView").c_str(), nullptr));
  const HANDLE held = CreateFileW(browser_lock_of(old_folder()).c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const auto [result, out] = prepare();
  CloseHandle(held);
  ASSERT_TRUE(result.has_value()) << result.error().display();
  EXPECT_EQ(out, could_not_copy(folder(), system_error(ERROR_SHARING_VIOLATION).display(), old_folder()) +
                     set_to(old_folder()));
  EXPECT_FALSE(is_folder_at(folder()));
  EXPECT_FALSE(is_folder_at(copy_folder()));
  expect_old_profile_untouched();

  // Once the browser has gone, the next start copies it, its lock with it.
  const auto [next, next_out] = prepare();
  ASSERT_TRUE(next.has_value());
  EXPECT_EQ(next_out, copied() + set_to(folder()));
  EXPECT_TRUE(read_file(browser_lock_of(folder())).has_value());
}

// What the browser rebuilds by itself is left out, so that the copy is small;
// the sign-ins and the site data go with it.
TEST_F(ProfileFolderOnAnotherVolume, TheBrowsersCachesAreLeftOutOfTheCopy) {
  make_old_profile();
  const std::wstring browser = old_folder() + L"\\EBWebView";
  for (const wchar_t* made : {L"", L"\\Default", L"\\Default\\Cache", L"\\Default\\Cache\\Cache_Data",
                              L"\\Default\\Code Cache", L"\\GrShaderCache", L"\\Default\\IndexedDB"}) {
    ASSERT_TRUE(CreateDirectoryW((browser + made).c_str(), nullptr));
  }
  write_file(browser + L"\\Default\\Cache\\Cache_Data\\data_1", library_bytes());
  write_file(browser + L"\\Default\\Code Cache\\index", "code");
  write_file(browser + L"\\GrShaderCache\\data_0", "shaders");
  write_file(browser + L"\\Default\\IndexedDB\\korvex.leveldb", "the user's drafts");
  write_file(browser + L"\\Default\\Cookies", "signed in");
  const auto [result, out] = prepare();
  ASSERT_TRUE(result.has_value()) << result.error().display();
  EXPECT_EQ(out, copied() + set_to(folder()));
  const std::wstring copy = folder() + L"\\EBWebView";
  EXPECT_EQ(read_file(copy + L"\\Default\\Cookies"), "signed in");
  EXPECT_EQ(read_file(copy + L"\\Default\\IndexedDB\\korvex.leveldb"), "the user's drafts");
  EXPECT_EQ(read_file(folder() + L"\\Default\\Cookies"), "signed in");
  EXPECT_FALSE(is_folder_at(copy + L"\\Default\\Cache"));
  EXPECT_FALSE(is_folder_at(copy + L"\\Default\\Code Cache"));
  EXPECT_FALSE(is_folder_at(copy + L"\\GrShaderCache"));
  EXPECT_EQ(read_file(browser + L"\\Default\\Cache\\Cache_Data\\data_1"), library_bytes());  // left as it was
}

// A link inside the old profile is not followed, whether it leads out of the
// profile or back up into it: one line names it, and the rest is copied. The
// profile with its links is made by the tests' set-up (profile_links.sh).
TEST_F(ProfileFolderOnAnotherVolume, LinksInsideTheOldProfileAreNamedAndNotFollowed) {
  const std::wstring fixture = L"M:\\korvex-profile-links\\";
  use_temp(fixture);
  const std::wstring out_link = old_folder() + L"\\Default\\Linked";
  const std::wstring up_link = old_folder() + L"\\Up";
  for (const std::wstring& link : {out_link, up_link}) {
    ASSERT_EQ(GetFileAttributesW(link.c_str()),
              static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))
        << to_utf8_lossy(link) << ": the tests' set-up makes it";
  }
  const auto [result, out] = prepare();
  ASSERT_TRUE(result.has_value()) << result.error().display();
  EXPECT_EQ(out, "Left out of the WebView2 user data folder's copy, as links are not followed: " +
                     to_utf8_lossy(out_link) + ", " + to_utf8_lossy(up_link) + "\n" + copied() +
                     set_to(folder()));
  EXPECT_EQ(read_file(folder() + L"\\Default\\Cookies"), "signed in");
  EXPECT_EQ(GetFileAttributesW((folder() + L"\\Default\\Linked").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetFileAttributesW((folder() + L"\\Up").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(read_file(fixture + L"outside\\secret"), "not the profile's");
  EXPECT_EQ(read_file(out_link + L"\\secret"), "not the profile's");  // the old profile as it was
}

// A run killed while it copied leaves its copy; the next start removes it
// (this process's own number included: Wine reuses them), but never a copy
// that another instance is still making, whose lock it holds.
TEST_F(ProfileFolderOnAnotherVolume, CopiesLeftByRunsThatWereKilledGoAtTheNextStartAndLiveOnesStay) {
  make_larger_old_profile();
  const std::wstring abandoned = folder() + L".copy-1f4";
  const std::wstring live = folder() + L".copy-2a8";
  for (const std::wstring& copy : {abandoned, live, copy_folder()}) {
    ASSERT_TRUE(CreateDirectoryW(copy.c_str(), nullptr));
    write_file(copy + L"\\History", "half a copy");
  }
  // As the copying instance holds it.
  const HANDLE lock = CreateFileW((live + L".lock").c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                  CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  ASSERT_NE(lock, INVALID_HANDLE_VALUE);
  const auto [result, out] = prepare();
  ASSERT_TRUE(result.has_value()) << result.error().display();
  EXPECT_EQ(out, copied() + set_to(folder()));
  EXPECT_FALSE(is_folder_at(abandoned));
  EXPECT_FALSE(is_folder_at(copy_folder()));
  EXPECT_EQ(read_file(live + L"\\History"), "half a copy");
  EXPECT_EQ(read_file(folder() + L"\\Default\\History"), library_bytes());
  CloseHandle(lock);
  // Its owner gone, the next start removes it too.
  const auto [next, next_out] = prepare();
  ASSERT_TRUE(next.has_value());
  EXPECT_FALSE(is_folder_at(live));
  EXPECT_EQ(GetFileAttributesW((live + L".lock").c_str()), INVALID_FILE_ATTRIBUTES);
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
