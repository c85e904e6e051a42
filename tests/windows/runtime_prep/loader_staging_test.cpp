// Staging the loader library in process: TMP, PATH and the two variables are
// this test's, standard output goes to a file around each call.
#include "browser/runtime_prep/loader_staging.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "browser/runtime_prep/file_entry.h"
#include "browser/runtime_prep/partial_copy.h"
#include "runtime_prep/scratch_temp.h"
#include "shell/system_error.h"
#include "shell/wide.h"

namespace korvex::test {
namespace {

constexpr wchar_t original_path[] = L"C:\\windows\\system32;C:\\tools";

class LoaderStaging : public ScratchTemp {
 protected:
  void SetUp() override {
    ScratchTemp::SetUp();
    source_ = make_loader_source();
    set_variable(L"WEBVIEW2_DLL_PATH", source_);
    set_variable(L"WEBVIEW2_DLL_ARCH", L"x64");
    set_variable(L"PATH", std::wstring(original_path));
  }

  std::wstring folder() const { return temp_ + L"korvexapp_webview2"; }
  std::wstring target() const { return folder() + L"\\WebView2Loader.dll"; }
  std::string prelude(const std::wstring& source, const std::string& arch = "x64") const {
    return "Extracting WebView2 DLL from: " + to_utf8_lossy(source) + "\nTarget architecture: " + arch + "\n";
  }
  auto stage() {
    return capture_stdout([] { return stage_loader_library(); });
  }
  // The names in the staging folder that end like a copy under way, sorted.
  std::vector<std::wstring> partial_copies() const {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW((folder() + L"\\*.partial").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do names.emplace_back(found.cFileName);
    while (FindNextFileW(search, &found));
    FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
  }

  std::wstring source_;
};

TEST_F(LoaderStaging, FirstRunCopiesLaterRunsKeepTheCopyWithoutLookingAtTheSource) {
  // The temporary directory and its parent do not exist yet: the whole tree is made.
  use_temp(root_ + L"deep\\er\\");
  const auto [first, first_out] = stage();
  ASSERT_TRUE(first.has_value()) << first.error().display();
  EXPECT_EQ(first_out, prelude(source_) + "WebView2 DLL copied to: " + to_utf8_lossy(target()) +
                           "\nWebView2 DLL loaded successfully\n");
  EXPECT_EQ(read_file(target()), library_bytes());
  EXPECT_TRUE(partial_copies().empty());
  EXPECT_EQ(read_environment(L"PATH"), folder() + L";" + original_path);

  // A later run finds the copy; the source may be gone or changed by then.
  ASSERT_TRUE(DeleteFileW(source_.c_str()));
  const auto [second, second_out] = stage();
  ASSERT_TRUE(second.has_value()) << second.error().display();
  EXPECT_EQ(second_out, prelude(source_) + "WebView2 DLL already exists at: " + to_utf8_lossy(target()) +
                            "\nWebView2 DLL path set successfully\n");
  EXPECT_EQ(read_file(target()), library_bytes());
  // Prepended again, though already listed.
  EXPECT_EQ(read_environment(L"PATH"), folder() + L";" + folder() + L";" + original_path);
}

TEST_F(LoaderStaging, AFolderAtTheStagedNameIsAFailureNotAStagedCopy) {
  ASSERT_TRUE(CreateDirectoryW(folder().c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(target().c_str(), nullptr));
  const std::wstring missing = root_ + L"nowhere\\WebView2Loader.dll";
  set_variable(L"WEBVIEW2_DLL_PATH", missing);
  const auto [result, out] = stage();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().display(), "Staged DLL is not a file: " + to_utf8_lossy(target()));
  EXPECT_EQ(out, prelude(missing));
  EXPECT_EQ(read_environment(L"PATH"), std::wstring(original_path));
  EXPECT_TRUE(is_folder_at(target()));  // left as it was
}

// Another instance staging at the same time, between this run's copy and its
// move into place: its clean-up leaves a copy being written alone (nobody may
// open it for deletion), and a copy it placed first stays, byte for byte;
// this run's goes.
TEST_F(LoaderStaging, ACopyPlacedByAnotherInstanceMeanwhileStaysByteForByte) {
  const std::string theirs = "MZ another instance's complete copy";
  const auto whose = [&](const std::optional<std::string>& bytes) -> std::string {
    if (!bytes) return "nothing";
    if (*bytes == library_bytes()) return "this run's copy";
    return *bytes == theirs ? "theirs" : std::to_string(bytes->size()) + " other bytes";
  };
  const struct {
    const char* name;
    bool theirs_placed;
  } cases[] = {{"only tidies up", false}, {"places its copy first", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    use_temp(root_ + to_wide(c.name) + L"\\");
    ASSERT_TRUE(CreateDirectoryW(temp_.c_str(), nullptr));
    std::vector<std::wstring> ours;
    std::optional<std::string> ours_before_placing;
    DWORD opening_for_deletion = ERROR_SUCCESS;
    const auto [result, out] = capture_stdout([&] {
      return stage_loader_library([&] {
        remove_abandoned_copies(target());
        ours = partial_copies();
        if (ours.size() != 1) return;
        const std::wstring path = folder() + L"\\" + ours[0];
        ours_before_placing = read_file(path);
        const UniqueFile deleter(CreateFileW(path.c_str(), DELETE,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                             OPEN_EXISTING, 0, nullptr));
        opening_for_deletion = deleter.get() == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
        if (c.theirs_placed) write_file(target(), theirs);
      });
    });
    ASSERT_TRUE(result.has_value()) << result.error().display();
    ASSERT_EQ(ours.size(), 1u);
    EXPECT_TRUE(ours[0].starts_with(L"WebView2Loader.dll.")) << to_utf8_lossy(ours[0]);
    EXPECT_EQ(whose(ours_before_placing), "this run's copy");
    EXPECT_EQ(opening_for_deletion, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(whose(read_file(target())), c.theirs_placed ? "theirs" : "this run's copy");
    EXPECT_TRUE(partial_copies().empty());
    EXPECT_EQ(out, prelude(source_) + "WebView2 DLL copied to: " + to_utf8_lossy(target()) +
                       "\nWebView2 DLL loaded successfully\n");
    EXPECT_EQ(read_environment(L"PATH"), folder() + L";" + original_path);
    set_variable(L"PATH", std::wstring(original_path));
  }
}

// A run killed mid-copy leaves its copy under a name of its own; the next
// staging removes it, but not one that a running instance is still writing.
TEST_F(LoaderStaging, AbandonedCopiesAreRemovedAndOneBeingWrittenStays) {
  ASSERT_TRUE(CreateDirectoryW(folder().c_str(), nullptr));
  const std::wstring abandoned = L"WebView2Loader.dll.1f2c-9a0b3.partial";
  const std::wstring being_written = L"WebView2Loader.dll.2d4-9a0c1.partial";
  const std::wstring not_a_copy = L"notes.partial";
  write_file(folder() + L"\\" + abandoned, "MZ half a");
  write_file(folder() + L"\\" + not_a_copy, "someone else's");
  // Held as the program holds its own copy while it writes it: open, without sharing its deletion.
  UniqueFile writer(CreateFileW((folder() + L"\\" + being_written).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_NE(writer.get(), INVALID_HANDLE_VALUE);
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(writer.get(), "MZ", 2, &written, nullptr));

  const auto [first, first_out] = stage();
  ASSERT_TRUE(first.has_value()) << first.error().display();
  EXPECT_EQ(partial_copies(), (std::vector<std::wstring>{being_written, not_a_copy}));
  EXPECT_EQ(read_file(target()), library_bytes());

  // Its writer gone without placing it, it is abandoned too; the staged copy is used.
  writer.reset();
  const auto [second, second_out] = stage();
  ASSERT_TRUE(second.has_value()) << second.error().display();
  EXPECT_EQ(second_out, prelude(source_) + "WebView2 DLL already exists at: " + to_utf8_lossy(target()) +
                            "\nWebView2 DLL path set successfully\n");
  EXPECT_EQ(partial_copies(), std::vector<std::wstring>{not_a_copy});
  EXPECT_EQ(read_file(folder() + L"\\" + not_a_copy), "someone else's");
}

TEST_F(LoaderStaging, AnUnsetPathBecomesTheStagingFolderAndTheSeparator) {
  set_variable(L"PATH", std::nullopt);
  const auto [result, out] = stage();
  ASSERT_TRUE(result.has_value()) << result.error().display();
  EXPECT_EQ(read_environment(L"PATH"), folder() + L";");
}

TEST_F(LoaderStaging, ASearchPathThatIsNotUnicodeIsKeptBehindTheFolder) {
  const std::wstring odd = std::wstring(L"C:\\odd") + wchar_t(0xD800) + L";C:\\tools";
  set_variable(L"PATH", odd);
  const auto [result, out] = stage();
  ASSERT_TRUE(result.has_value()) << result.error().display();
  EXPECT_EQ(read_environment(L"PATH"), folder() + L";" + odd);
}

// Each failure prints only what came before it, leaves PATH alone and
// copies nothing.
TEST_F(LoaderStaging, Failures) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::function<std::string()> error;
    std::function<std::string()> out;
  };
  const std::wstring not_unicode = std::wstring(L"C:\\lib") + wchar_t(0xD800) + L".dll";
  const auto nothing = [] { return std::string(); };
  const std::vector<Case> cases = {
      {"library path unset", [] { set_variable(L"WEBVIEW2_DLL_PATH", std::nullopt); },
       [] { return std::string("environment variable not found"); }, nothing},
      {"architecture unset", [] { set_variable(L"WEBVIEW2_DLL_ARCH", std::nullopt); },
       [] { return std::string("environment variable not found"); }, nothing},
      {"library path not unicode", [&] { set_variable(L"WEBVIEW2_DLL_PATH", not_unicode); },
       [] { return std::string("environment variable was not valid unicode: \"C:\\\\lib\\u{d800}.dll\""); },
       nothing},
      {"architecture not unicode",
       [] { set_variable(L"WEBVIEW2_DLL_ARCH", std::wstring(L"x") + wchar_t(0xDC01)); },
       [] { return std::string("environment variable was not valid unicode: \"x\\u{dc01}\""); }, nothing},
      {"library path empty", [] { set_variable(L"WEBVIEW2_DLL_PATH", std::wstring()); },
       [] { return std::string("Source DLL not found: "); }, [this] { return prelude(L""); }},
      {"source missing", [this] { DeleteFileW(source_.c_str()); },
       [this] { return "Source DLL not found: " + to_utf8_lossy(source_); },
       [this] { return prelude(source_); }},
      {"source a folder", [this] { set_variable(L"WEBVIEW2_DLL_PATH", root_ + L"sdk"); },
       [] { return system_error(ERROR_ACCESS_DENIED).display(); },
       [this] { return prelude(root_ + L"sdk"); }},
      {"file in the way of the folder", [this] { write_file(folder(), "keep me"); },
       [] { return system_error(ERROR_ALREADY_EXISTS).display(); }, [this] { return prelude(source_); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    use_temp(root_ + to_wide(c.name) + L"\\");
    ASSERT_TRUE(CreateDirectoryW(temp_.c_str(), nullptr));
    set_variable(L"WEBVIEW2_DLL_PATH", source_);
    set_variable(L"WEBVIEW2_DLL_ARCH", L"x64");
    write_file(source_, library_bytes());
    c.arrange();

    const auto [result, out] = stage();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().display(), c.error());
    EXPECT_EQ(out, c.out());
    EXPECT_EQ(read_environment(L"PATH"), std::wstring(original_path));
    EXPECT_FALSE(read_file(target()).has_value());
  }
  // What was in the way is still there, as it was.
  EXPECT_EQ(read_file(root_ + L"file in the way of the folder\\korvexapp_webview2"), "keep me");
}

}  // namespace
}  // namespace korvex::test
