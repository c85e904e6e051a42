// Console rules and the fatal report, seen from outside: this program runs
// itself as a child with the standard handles under test.
#include <gtest/gtest.h>
#include <windows.h>

#ifdef __MINGW32__
#include <cxxabi.h>
#endif

#include <cstring>
#include <exception>
#include <regex>
#include <string>
#include <thread>
#include <typeinfo>

#include "shell/console.h"
#include "shell/fatal.h"
#include "shell/system_error.h"
#include "support/child_process.h"

namespace {

using korvex::test::ChildOptions;
using korvex::test::ChildResult;
using korvex::test::run_child;

std::wstring self_path() {
  wchar_t path[MAX_PATH];
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  return path;
}

ChildResult run_self(const wchar_t* mode, ChildOptions::Handles handles,
                     std::vector<std::pair<std::wstring, std::optional<std::wstring>>> environment = {}) {
  ChildOptions options;
  options.program = self_path();
  options.arguments = std::wstring(L"--child=") + mode;
  options.handles = handles;
  // A backtrace only when the case asks for one, whatever the test's own environment says.
  options.environment.emplace_back(L"KORVEX_BACKTRACE", std::nullopt);
  options.environment.insert(options.environment.end(), environment.begin(), environment.end());
  return run_child(options);
}

const std::string hint = "note: run with `KORVEX_BACKTRACE=1` environment variable to display a backtrace\n";

TEST(Console, LinesKeepTheirOrderAcrossBothStreams) {
  const ChildResult result = run_self(L"print", ChildOptions::Handles::Shared);
  EXPECT_EQ(result.exit_code, 0u);
  EXPECT_EQ(result.out, "one\ntwo\nthree \xF0\x9F\x98\x80\nfour\n");
}

TEST(Console, SeparateFilesGetUtf8Bytes) {
  const ChildResult result = run_self(L"print", ChildOptions::Handles::Separate);
  EXPECT_EQ(result.exit_code, 0u);
  EXPECT_EQ(result.out, "one\nthree \xF0\x9F\x98\x80\nfour\n");
  EXPECT_EQ(result.err, "two\n");
}

TEST(Console, AbsentStreamsSwallowTextAndChangeNothing) {
  const ChildResult result = run_self(L"print", ChildOptions::Handles::None);
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, 0u);
}

TEST(Console, AWriteThatFailsIsFatal) {
  const ChildResult result = run_self(L"print", ChildOptions::Handles::ReadOnlyOut);
  EXPECT_EQ(result.exit_code, 101u);
  const std::string expected_message =
      "failed printing to stdout: " + korvex::system_error(ERROR_ACCESS_DENIED).display() + "\n";
  EXPECT_NE(result.err.find("\n" + expected_message), std::string::npos) << result.err;
  // The first line already fails; the report names the line that wrote it.
  EXPECT_TRUE(result.err.starts_with("\nthread 'main' failed at tests/windows/shell/console_test.cpp:"))
      << result.err;
}

TEST(Console, AConsoleWithoutUtf8GetsUtf16Text) {
  // The child makes a console of its own and reads its screen back.
  const ChildResult result = run_self(L"console", ChildOptions::Handles::None);
  EXPECT_EQ(result.exit_code, 0u);
}

TEST(FatalReport, NamesTheMainThreadAndTheCallSite) {
  const ChildResult result = run_self(L"fatal", ChildOptions::Handles::Separate);
  EXPECT_EQ(result.exit_code, 101u);
  EXPECT_EQ(result.out, "");
  const std::regex layout(
      "\nthread 'main' failed at tests/windows/shell/console_test\\.cpp:[0-9]+:[0-9]+:\n"
      "something went wrong\n");
  EXPECT_TRUE(std::regex_search(result.err, layout)) << result.err;
  EXPECT_TRUE(result.err.ends_with("something went wrong\n" + hint)) << result.err;
}

TEST(FatalReport, OtherThreadsAreUnnamed) {
  const ChildResult result = run_self(L"fatal-thread", ChildOptions::Handles::Separate);
  EXPECT_EQ(result.exit_code, 101u);
  EXPECT_TRUE(result.err.starts_with("\nthread '<unnamed>' failed at ")) << result.err;
}

TEST(FatalReport, BacktraceWhenAskedForInsteadOfTheHint) {
  const ChildResult result =
      run_self(L"fatal", ChildOptions::Handles::Separate, {{L"KORVEX_BACKTRACE", L"1"}});
  EXPECT_EQ(result.exit_code, 101u);
  EXPECT_NE(result.err.find("something went wrong\nstack backtrace:\n"), std::string::npos) << result.err;
  // The caller and the start-up code that called it: the walk goes on past the
  // first frame, through the unwind tables that the code without exceptions keeps.
  std::size_t frames = 0;
  for (std::size_t at = result.err.find("win_shell_tests.exe+0x"); at != std::string::npos;
       at = result.err.find("win_shell_tests.exe+0x", at + 1)) {
    ++frames;
  }
  EXPECT_GE(frames, 2u) << result.err;
  EXPECT_EQ(result.err.find("note: run with"), std::string::npos);
}

#ifdef __MINGW32__
// What the standard library would throw for, a throw inside the library,
// running out of memory and std::terminate end in the fatal report, as they do
// in the program, which links the same replacements of the C++ runtime. They
// replace libstdc++'s pieces, so only MinGW builds have them.
TEST(FatalReport, LibraryFailuresOutOfMemoryAndTerminateAreFatal) {
  const std::pair<const wchar_t*, std::string> cases[] = {
      {L"out-of-range",
       "std::out_of_range: basic_string::substr: __pos (which is 5) > this->size() (which is 3)"},
      {L"throw", "exception thrown: i"},
      {L"rethrow", "exception rethrown"},
      {L"out-of-memory", "memory allocation of 4611686018427387904 bytes failed"},
      {L"terminate", "terminate called"},
      // The guard of a static that needs itself: the library's would throw.
      {L"static-needs-itself", "a static's initialisation needs the static itself"},
  };
  for (const auto& [mode, message] : cases) {
    const ChildResult result = run_self(mode, ChildOptions::Handles::Separate);
    EXPECT_EQ(result.exit_code, 101u) << result.err;
    EXPECT_TRUE(result.err.starts_with("\nthread 'main' failed at src/cxx_runtime.cpp:")) << result.err;
    EXPECT_NE(result.err.find(":\n" + message + "\n"), std::string::npos) << result.err;
  }
}
#endif

// Writes a line through the console path on a code page 437 console, then
// compares what the screen shows with the text: 0 when they match.
int console_round_trip() {
  FreeConsole();
  if (!AllocConsole()) return 10;
  SetConsoleOutputCP(437);
  const HANDLE screen = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (screen == INVALID_HANDLE_VALUE) return 11;
  SetStdHandle(STD_OUTPUT_HANDLE, screen);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  GetConsoleScreenBufferInfo(screen, &info);
  korvex::out_line("gr\xC3\xBC\xC3\x9F \xE2\x82\xAC");  // "grüß €": not in code page 437 as bytes
  const std::wstring expected = L"gr\u00fc\u00df \u20ac";
  std::wstring shown(expected.size(), L' ');
  DWORD read = 0;
  if (!ReadConsoleOutputCharacterW(screen, shown.data(), static_cast<DWORD>(shown.size()),
                                   {0, info.dwCursorPosition.Y}, &read)) {
    return 12;
  }
  return shown == expected ? 0 : 13;
}

// Where the child keeps what it allocated, so that the allocation is made.
void* volatile allocation = nullptr;

volatile bool recurse = true;
int static_that_needs_itself() {
  static const int value = recurse ? static_that_needs_itself() + 1 : 0;
  return value;
}

int child_main(const char* mode) {
  if (std::strcmp(mode, "print") == 0) {
    korvex::out_line("one");
    korvex::err_line("two");
    korvex::out_line("three \xF0\x9F\x98\x80");
    korvex::out_line("four");
    korvex::flush_stdout();
    return 0;
  }
  if (std::strcmp(mode, "console") == 0) return console_round_trip();
  if (std::strcmp(mode, "fatal") == 0) korvex::fatal("something went wrong");
  if (std::strcmp(mode, "out-of-range") == 0) return static_cast<int>(std::string("abc").substr(5).size());
#ifdef __MINGW32__
  // What the library's own throws do, as its guard of a static does when a lock fails.
  if (std::strcmp(mode, "throw") == 0) {
    __cxxabiv1::__cxa_throw(__cxxabiv1::__cxa_allocate_exception(sizeof(int)),
                            const_cast<std::type_info*>(&typeid(int)), nullptr);
  }
  if (std::strcmp(mode, "rethrow") == 0) __cxxabiv1::__cxa_rethrow();
  if (std::strcmp(mode, "static-needs-itself") == 0) return static_that_needs_itself();
#endif
  if (std::strcmp(mode, "out-of-memory") == 0) {
    volatile std::size_t size = std::size_t{1} << 62;
    allocation = ::operator new(size);
    return 4;
  }
  if (std::strcmp(mode, "terminate") == 0) std::terminate();
  if (std::strcmp(mode, "fatal-thread") == 0) {
    std::thread([] { korvex::fatal("from a worker"); }).join();
  }
  return 3;
}

}  // namespace

int main(int argc, char** argv) {
  constexpr std::string_view flag = "--child=";
  if (argc > 1 && std::string_view(argv[1]).starts_with(flag)) return child_main(argv[1] + flag.size());
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
