// The portable half of the preparation steps: path text and the folder-tree
// walk, the latter against a simulated file system.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "browser/runtime_prep/folder_path.h"
#include "browser/runtime_prep/folder_tree.h"
#include "browser/runtime_prep/profile_cache.h"

namespace korvex {
namespace {

// Checks path strings and folder creation without touching a real disk. The path tests compare
// literal inputs and results. The folder-tree tests put the real tree walk on top of a simulated
// disk: the walk calls back through the function table that the disk hands out, and the disk
// records each creation asked for and decides its outcome from sets the test has filled. The disk
// uses the real parent lookup itself, so a mistake there also shows in the tree tests. The last
// test checks which folders of a browser profile count as caches, first by example and then by the
// list itself.
TEST(FolderPath, JoinInsertsOneBackslashUnlessThereIsOne) {
  EXPECT_EQ(join_path(u"C:\\Temp\\", u"korvexapp_webview2"), u"C:\\Temp\\korvexapp_webview2");
  EXPECT_EQ(join_path(u"C:\\Temp", u"korvexapp_webview2"), u"C:\\Temp\\korvexapp_webview2");
  // Only a backslash counts as already there.
  EXPECT_EQ(join_path(u"C:/Temp/", u"x"), u"C:/Temp/\\x");
  EXPECT_EQ(join_path(u"", u"x"), u"\\x");
}

TEST(FolderPath, ParentOfEachKindOfPath) {
  struct Case {
    std::u16string path;
    std::optional<std::u16string> parent;
  };
  // No parent and an empty parent are different answers: a root such as "C:\" has none, while the
  // bare name "a" has the empty path. A trailing or doubled separator adds no component, so
  // "C:\Temp\" and "C:\Temp" both give "C:\". Share and verbatim prefixes belong to the root,
  // which is why the walk up from "\\server\share\a" stops at "\\server\share\".
  const Case cases[] = {
      {u"C:\\Temp\\korvexapp_webview2", u"C:\\Temp"},
      {u"C:\\Temp\\", u"C:\\"},
      {u"C:\\Temp", u"C:\\"},
      {u"C:\\a\\\\b", u"C:\\a"},
      {u"C:/a/b", u"C:/a"},
      {u"C:\\", std::nullopt},
      {u"C:", std::nullopt},
      {u"C:a", u"C:"},
      {u"\\a", u"\\"},
      {u"\\", std::nullopt},
      {u"a\\b", u"a"},
      {u"a", u""},
      {u"", std::nullopt},
      {u"\\\\server\\share\\a\\b", u"\\\\server\\share\\a"},
      {u"\\\\server\\share\\a", u"\\\\server\\share\\"},
      {u"\\\\server\\share", std::nullopt},
      {u"\\\\server", std::nullopt},
      {u"\\\\?\\C:\\a", u"\\\\?\\C:\\"},
      {u"\\\\?\\C:\\", std::nullopt},
      {u"\\\\?\\UNC\\server\\share\\a", u"\\\\?\\UNC\\server\\share\\"},
      {u"\\\\?\\UNC\\server\\share", std::nullopt},
      {u"\\\\?\\C:\\a/b", u"\\\\?\\C:\\"},  // a verbatim path keeps its slashes
      {u"\\\\.\\pipe\\x", u"\\\\.\\pipe\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path.begin(), c.path.end()));
    const auto parent = parent_folder(c.path);
    // This has to be an ASSERT: it leaves the test on a mismatch, so the expected value below is
    // dereferenced only when it is there.
    ASSERT_EQ(parent.has_value(), c.parent.has_value());
    if (parent) {
      EXPECT_EQ(*parent, *c.parent);
    }
  }
}

TEST(FolderPath, SearchPathAlwaysGetsTheFolderAndTheSeparatorInFront) {
  EXPECT_EQ(prepend_search_path(u"C:\\T\\k", u"C:\\bin;D:\\x"), u"C:\\T\\k;C:\\bin;D:\\x");
  // An empty search path still gets the separator, and the next case shows that a folder already
  // listed is added again, not moved.
  EXPECT_EQ(prepend_search_path(u"C:\\T\\k", u""), u"C:\\T\\k;");
  EXPECT_EQ(prepend_search_path(u"C:\\T\\k", u"C:\\T\\k;C:\\bin"), u"C:\\T\\k;C:\\T\\k;C:\\bin");
}

// A file system of folders and files; creating fails as the real one does,
// and a test may make some creations fail or have someone else win a race.
struct SimulatedDisk {
  std::set<std::u16string> folders;
  std::set<std::u16string> files;
  std::set<std::u16string> roots;                    // can be "created" (they exist)
  std::map<std::u16string, std::uint32_t> refusals;  // path → error code
  std::set<std::u16string> raced;                    // someone else makes it when we try
  std::vector<std::u16string> attempts;

  // The callbacks hold a pointer to this disk, so the disk must outlive the returned table and
  // must not be moved while the table is in use.
  FolderSystem system() {
    return {
        .create_folder = [this](std::u16string_view p) -> std::expected<void, SystemError> {
          const std::u16string path(p);
          attempts.push_back(path);
          // A lost race leaves the folder in place but still reports 183, so the code under test
          // has to ask whether a folder is there now. It is checked before the parent, which is
          // therefore not needed here.
          if (raced.contains(path)) {
            folders.insert(path);
            return std::unexpected(SystemError{183, "exists"});
          }
          // Refusals come before the check for existing entries, so a test can have a folder that
          // exists and still answers with another code, such as 5.
          if (auto refused = refusals.find(path); refused != refusals.end()) {
            return std::unexpected(SystemError{refused->second, "refused"});
          }
          // Files and folders give the same 183; only is_folder, which ignores the files set,
          // tells them apart.
          if (folders.contains(path) || files.contains(path) || roots.contains(path)) {
            return std::unexpected(SystemError{183, "exists"});
          }
          const auto parent = parent_folder(path);
          // A path without a parent that is not listed as a root fails with 3 as well, which is
          // how a missing drive looks. A file in the parent's place is not in folders and also
          // gives 3.
          if (!parent ||
              !(folders.contains(std::u16string(*parent)) || roots.contains(std::u16string(*parent)))) {
            return std::unexpected(SystemError{3, "path not found"});
          }
          folders.insert(path);
          return {};
        },
        .is_folder =
            [this](std::u16string_view p) {
              return folders.contains(std::u16string(p)) || roots.contains(std::u16string(p));
            },
    };
  }
};

TEST(FolderTree, CreatesMissingParentsFromTheTopDown) {
  SimulatedDisk disk;
  disk.roots = {u"C:\\"};
  disk.folders = {u"C:\\Temp"};
  ASSERT_TRUE(create_folder_tree(u"C:\\Temp\\a\\b", disk.system()).has_value());
  // Creating b fails with 3 because a is missing, then a is created below the existing C:\Temp,
  // and then b is tried again. The deepest path comes first, so a tree whose parent exists costs
  // one call.
  EXPECT_EQ(disk.attempts,
            (std::vector<std::u16string>{u"C:\\Temp\\a\\b", u"C:\\Temp\\a", u"C:\\Temp\\a\\b"}));
  EXPECT_TRUE(disk.folders.contains(u"C:\\Temp\\a\\b"));
}

TEST(FolderTree, Outcomes) {
  struct Case {
    const char* name;
    std::function<void(SimulatedDisk&)> arrange;
    std::optional<std::string> error;  // display text; nothing for success
  };
  const Case cases[] = {
      {"folder exists", [](SimulatedDisk& d) { d.folders.insert(u"C:\\T\\k"); }, std::nullopt},
      {"file in the way", [](SimulatedDisk& d) { d.files.insert(u"C:\\T\\k"); }, "exists (os error 183)"},
      {"file in the way of a parent",
       [](SimulatedDisk& d) {
         d.folders.erase(u"C:\\T");
         // With T a file, creating k gives 3 and the walk goes up to T, which answers 183. T is no
         // folder, so that error is the result.
         d.files.insert(u"C:\\T");
       },
       "exists (os error 183)"},
      {"someone else made it first", [](SimulatedDisk& d) { d.raced.insert(u"C:\\T\\k"); }, std::nullopt},
      {"parent made by someone else, then refused",
       [](SimulatedDisk& d) {
         d.folders.erase(u"C:\\T");
         // The refusal of k is permanent: 3 sends the walk to T, T turns out to be made by someone
         // else, and the second try at k gives 3 again. That error is returned instead of another
         // walk upwards.
         d.refusals[u"C:\\T\\k"] = 3;
         d.raced.insert(u"C:\\T");
       },
       "refused (os error 3)"},
      {"refused for another reason", [](SimulatedDisk& d) { d.refusals[u"C:\\T\\k"] = 5; },
       "refused (os error 5)"},
      {"refused but a folder is there",
       [](SimulatedDisk& d) {
         d.folders.insert(u"C:\\T\\k");
         d.refusals[u"C:\\T\\k"] = 5;
       },
       std::nullopt},
      {"no drive",
       [](SimulatedDisk& d) {
         d.roots.clear();
         d.folders.clear();
       },
       "failed to create whole tree"},
      {"root refused otherwise",
       [](SimulatedDisk& d) {
         d.roots.clear();
         d.folders.clear();
         d.refusals[u"C:\\"] = 5;
       },
       "refused (os error 5)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimulatedDisk disk;
    disk.roots = {u"C:\\"};
    disk.folders = {u"C:\\T"};
    c.arrange(disk);
    const auto made = create_folder_tree(u"C:\\T\\k", disk.system());
    if (c.error) {
      ASSERT_FALSE(made.has_value());
      EXPECT_EQ(made.error().display(), *c.error);
    } else {
      EXPECT_TRUE(made.has_value()) << made.error().display();
    }
  }
}

TEST(FolderTree, ARelativeNameNeedsNoParent) {
  SimulatedDisk disk;
  disk.refusals[u"k"] = 3;  // as if the working directory were gone
  const auto made = create_folder_tree(u"k", disk.system());
  ASSERT_FALSE(made.has_value());
  EXPECT_EQ(made.error().display(), "refused (os error 3)");
  // The parent of "k" is the empty path, which is never passed to create_folder; the name itself
  // is simply tried a second time.
  EXPECT_EQ(disk.attempts, (std::vector<std::u16string>{u"k", u"k"}));
}

// The browser's caches are left out of a profile's copy; the user's data is not.
TEST(ProfileCache, OnlyTheCachesTheBrowserRebuildsAreLeftOut) {
  // A path must match a cache's whole path, component by component. The profile level must be
  // there and not be empty, so "EBWebView\Cache" and "EBWebView\\Cache" are both kept.
  const std::pair<std::u16string_view, bool> cases[] = {
      {u"EBWebView\\Default\\Cache", true},
      {u"EBWebView\\Default\\Code Cache", true},
      {u"EBWebView\\Work\\GPUCache", true},  // any browser profile's
      {u"ebwebview\\default\\cache", true},  // Windows' names have no case
      {u"EBWebView\\ShaderCache", true},
      {u"EBWebView\\GrShaderCache", true},
      {u"EBWebView\\Default\\Cache\\Cache_Data", false},             // what is inside goes with its folder
      {u"EBWebView\\Default\\Service Worker\\CacheStorage", false},  // the site's own storage
      {u"EBWebView\\Default\\Cookies", false},
      {u"EBWebView\\Default\\IndexedDB", false},
      {u"EBWebView\\Cache", false},
      {u"Default\\Cache", false},
      {u"EBWebView\\Default\\Cachex", false},
      {u"EBWebView\\\\Cache", false},
      {u"", false},
  };
  for (const auto& [path, left_out] : cases) {
    EXPECT_EQ(is_rebuilt_cache(path), left_out) << std::string(path.begin(), path.end());
  }
  for (const std::u16string_view cache : rebuilt_caches()) {
    std::u16string concrete(cache);
    // The star stands for the profile's folder name, so it needs a concrete name before the entry
    // can be tested as a path; entries without a star are used as they are.
    if (const auto star = concrete.find(u'*'); star != std::u16string::npos)
      concrete.replace(star, 1, u"Default");
    EXPECT_TRUE(is_rebuilt_cache(concrete));
  }
}

}  // namespace
}  // namespace korvex
