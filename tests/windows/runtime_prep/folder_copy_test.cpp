// Copying a folder tree and the check that a copy holds the same files with
// the same sizes, on scratch folders.
#include "browser/runtime_prep/folder_copy.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "runtime_prep/scratch_temp.h"
#include "shell/system_error.h"
#include "shell/wide.h"

namespace korvex::test {
namespace {

// Each test builds a small tree under root_, copies, changes or removes it, and judges the result
// mainly through list_folder_tree. Its entries hold a relative path, a folder flag, a size and a
// written time, so comparing two listings is the whole check that a copy matches. File contents
// are not part of a listing and are read separately where they matter.
class FolderCopy : public ScratchTemp {
 protected:
  // A small profile: nested folders, an empty one, a binary file and an empty file.
  std::wstring make_tree() {
    const std::wstring tree = root_ + L"tree";
    // Parents come before children because CreateDirectoryW makes one level at a time; the empty
    // name creates the tree folder itself.
    for (const wchar_t* folder : {L"", L"\\Default", L"\\Default\\Cache", L"\\Default\\Network"}) {
      EXPECT_TRUE(CreateDirectoryW((tree + folder).c_str(), nullptr));
    }
    write_file(tree + L"\\Local State", "{}");
    write_file(tree + L"\\Default\\History", library_bytes());
    write_file(tree + L"\\Default\\Network\\Cookies", "");
    return tree;
  }
};

TEST_F(FolderCopy, ACopyHoldsEveryFolderAndFileWithItsBytes) {
  const std::wstring tree = make_tree();
  const std::wstring copy = root_ + L"copy";
  const auto copied = copy_folder_tree(tree, copy);
  ASSERT_TRUE(copied.has_value()) << copied.error().display();
  const auto listing = list_folder_tree(tree);
  ASSERT_TRUE(listing.has_value());
  // Each file with its time, which the copy keeps; folders without one.
  std::vector<FolderEntry> untimed = *listing;
  for (FolderEntry& entry : untimed) {
    // Written times differ from run to run, so they are only tested for being there, then zeroed
    // to let the listing be compared with fixed values.
    EXPECT_EQ(entry.written != 0, !entry.folder) << to_utf8_lossy(entry.path);
    entry.written = 0;
  }
  // The order counts as well: a folder stands before its contents, and the size of Local State is
  // the 2 bytes of "{}".
  EXPECT_EQ(untimed, (std::vector<FolderEntry>{
                         {L"Default", true, 0},
                         {L"Default\\Cache", true, 0},
                         {L"Default\\History", false, library_bytes().size()},
                         {L"Default\\Network", true, 0},
                         {L"Default\\Network\\Cookies", false, 0},
                         {L"Local State", false, 2},
                     }));
  // Compared with the listing that still has its times, so a copy with new file times would fail
  // here.
  EXPECT_EQ(list_folder_tree(copy), listing);
  EXPECT_EQ(read_file(copy + L"\\Default\\History"), library_bytes());
  EXPECT_EQ(read_file(copy + L"\\Local State"), "{}");
}

TEST_F(FolderCopy, TheCheckSeesAFileOfAnotherSizeAMissingFileAndAnExtraFolder) {
  const std::wstring tree = make_tree();
  const auto original = list_folder_tree(tree);
  ASSERT_TRUE(original.has_value());
  const struct {
    const char* name;
    // Plain function pointers suffice, since the lambdas capture nothing and are given the copy's
    // path.
    void (*change)(const std::wstring& copy);
  } changes[] = {
      {"a file of another size",
       [](const std::wstring& copy) { write_file(copy + L"\\Local State", "{ }"); }},
      {"a missing file",
       [](const std::wstring& copy) { DeleteFileW((copy + L"\\Default\\History").c_str()); }},
      {"an extra folder",
       [](const std::wstring& copy) { CreateDirectoryW((copy + L"\\Default\\Extra").c_str(), nullptr); }},
      {"a folder where a file was",
       [](const std::wstring& copy) {
         // The file was empty, so a folder of that name has the same path and size 0; only the
         // folder flag and the time tell them apart.
         DeleteFileW((copy + L"\\Default\\Network\\Cookies").c_str());
         CreateDirectoryW((copy + L"\\Default\\Network\\Cookies").c_str(), nullptr);
       }},
  };
  int made = 0;
  for (const auto& c : changes) {
    SCOPED_TRACE(c.name);
    // A new name on each pass, copy1 to copy4, because copying onto an existing folder fails and
    // earlier changes must not carry over.
    const std::wstring copy = root_ + L"copy" + std::to_wstring(++made);
    ASSERT_TRUE(copy_folder_tree(tree, copy).has_value());
    c.change(copy);
    EXPECT_NE(list_folder_tree(copy), original);
  }
}

TEST_F(FolderCopy, ACopyOntoAnExistingFolderOrFromAMissingOneFailsAndRemovalTakesItAll) {
  const std::wstring tree = make_tree();
  // The tree is its own target here, the simplest folder that surely exists already.
  const auto onto = copy_folder_tree(tree, tree);
  ASSERT_FALSE(onto.has_value());
  EXPECT_EQ(onto.error().display(), system_error(ERROR_ALREADY_EXISTS).display());
  EXPECT_FALSE(copy_folder_tree(root_ + L"missing", root_ + L"copy").has_value());
  EXPECT_FALSE(list_folder_tree(root_ + L"missing").has_value());

  // DeleteFileW refuses a read-only file, so the removal has to cope with the attribute to get the
  // folder away.
  SetFileAttributesW((tree + L"\\Local State").c_str(), FILE_ATTRIBUTE_READONLY);
  remove_folder_tree(tree);
  // This value means the attributes could not be read, as for a path that no longer exists.
  EXPECT_EQ(GetFileAttributesW(tree.c_str()), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
}  // namespace korvex::test
