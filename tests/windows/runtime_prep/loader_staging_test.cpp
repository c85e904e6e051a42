// Staging the loader library in process: TMP, PATH and the two variables are
// this test's, standard output goes to a file around each call.
#include "browser/runtime_prep/loader_staging.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <string>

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

TEST_F(LoaderStaging, AFolderNamedLikeTheLibraryCountsAsTheStagedCopy) {
  ASSERT_TRUE(CreateDirectoryW(folder().c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(target().c_str(), nullptr));
  const std::wstring missing = root_ + L"nowhere\\WebView2Loader.dll";
  set_variable(L"WEBVIEW2_DLL_PATH", missing);
  const auto [result, out] = stage();
  ASSERT_TRUE(result.has_value()) << result.error().display();
  EXPECT_EQ(out, prelude(missing) + "WebView2 DLL already exists at: " + to_utf8_lossy(target()) +
                     "\nWebView2 DLL path set successfully\n");
  EXPECT_TRUE(is_folder_at(target()));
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
