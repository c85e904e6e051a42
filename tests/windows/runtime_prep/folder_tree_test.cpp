// Folder trees on the real file system; the walk's decisions are also tested
// on the host with a simulated one.
#include "browser/runtime_prep/folder_tree.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "runtime_prep/scratch_temp.h"

namespace korvex::test {
namespace {

using FolderTree = ScratchTemp;

TEST_F(FolderTree, MakesEveryMissingParentAndAcceptsWhatExists) {
  const std::wstring deep = root_ + L"a\\b\\c";
  ASSERT_TRUE(create_folder_tree(deep).has_value());
  EXPECT_TRUE(is_folder_at(deep));
  write_file(deep + L"\\kept", "x");
  ASSERT_TRUE(create_folder_tree(deep).has_value());
  ASSERT_TRUE(create_folder_tree(root_ + L"a").has_value());
  EXPECT_EQ(read_file(deep + L"\\kept"), "x");
}

TEST_F(FolderTree, AFileInTheWayOfAParentIsTheSystemError) {
  write_file(root_ + L"file", "x");
  const auto made = create_folder_tree(root_ + L"file\\child\\grandchild");
  ASSERT_FALSE(made.has_value());
  EXPECT_EQ(made.error().kind(), StepError::Kind::System);
  EXPECT_EQ(made.error().system_error().code, static_cast<std::uint32_t>(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(read_file(root_ + L"file"), "x");
}

TEST_F(FolderTree, ADriveThatIsNotThereCannotBeMade) {
  // Find a drive letter no one has.
  const DWORD drives = GetLogicalDrives();
  wchar_t letter = L'Z';
  while (letter > L'D' && (drives & (1u << (letter - L'A'))) != 0) --letter;
  ASSERT_GT(letter, L'D');
  const auto made = create_folder_tree(std::wstring(1, letter) + L":\\korvex\\tree");
  ASSERT_FALSE(made.has_value());
  EXPECT_EQ(made.error().display(), "failed to create whole tree");
}

}  // namespace
}  // namespace korvex::test
