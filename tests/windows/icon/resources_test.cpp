// What the built korvexapp.exe carries for the shell: the version block and the
// icon group, read back the way Explorer reads them.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "korvex_version.h"
#include "shell/system_library.h"

namespace korvex {
namespace {

using GetFileVersionInfoSizeWFn = DWORD(WINAPI*)(LPCWSTR, LPDWORD);
using GetFileVersionInfoWFn = BOOL(WINAPI*)(LPCWSTR, DWORD, DWORD, LPVOID);
using VerQueryValueWFn = BOOL(WINAPI*)(LPCVOID, LPCWSTR, LPVOID*, PUINT);

// The tests open the built executable as data and compare its resources with the version macros
// and with assets/app.ico. VersionBlock takes its functions from version.dll, reads the whole
// block once in the constructor and then answers queries from that buffer, so loaded() has to be
// checked before anything is asked. The icon test copies resources out with resource_bytes and
// picks fields from them with u16 and u32. The last test collects the resource types, so that an
// added or lost kind makes it fail.
class VersionBlock {
 public:
  VersionBlock() : library_(SystemLibrary::load(L"version.dll")) {
    const auto size_of = library_.function<GetFileVersionInfoSizeWFn>("GetFileVersionInfoSizeW");
    const auto read = library_.function<GetFileVersionInfoWFn>("GetFileVersionInfoW");
    query_ = library_.function<VerQueryValueWFn>("VerQueryValueW");
    // Leaves the block empty, so loaded() is false and a null query_ is not reached by a caller
    // that checks first.
    if (!size_of || !read || !query_) return;
    DWORD ignored = 0;
    // A size of 0 means failure; the block then stays empty and the read below is skipped.
    block_.resize(size_of(KORVEX_TEST_APP_EXE, &ignored));
    if (block_.empty() || !read(KORVEX_TEST_APP_EXE, 0, static_cast<DWORD>(block_.size()), block_.data())) {
      block_.clear();
    }
  }
  [[nodiscard]] bool loaded() const { return !block_.empty(); }

  [[nodiscard]] const VS_FIXEDFILEINFO* fixed() const {
    void* value = nullptr;
    UINT length = 0;
    // The single backslash asks for the root, the fixed part. The result points into block_, so it
    // is valid only as long as this object.
    if (!query_(block_.data(), L"\\", &value, &length) || length < sizeof(VS_FIXEDFILEINFO)) return nullptr;
    return static_cast<const VS_FIXEDFILEINFO*>(value);
  }

  [[nodiscard]] std::wstring string(const std::wstring& table, const std::wstring& name) const {
    void* value = nullptr;
    UINT length = 0;
    const std::wstring path = L"\\StringFileInfo\\" + table + L"\\" + name;
    // A visible marker instead of an empty string, so that a failed comparison shows the entry was
    // not found.
    if (!query_(block_.data(), path.c_str(), &value, &length)) return L"<missing>";
    return static_cast<const wchar_t*>(value);
  }

 private:
  // Declared before query_, so it is destroyed after the function that was taken from it.
  SystemLibrary library_;
  SystemFunction<VerQueryValueWFn> query_;
  std::vector<std::uint8_t> block_;
};

TEST(ExecutableResources, VersionBlockNamesTheProductAndItsVersion) {
  const VersionBlock version;
  ASSERT_TRUE(version.loaded());
  const VS_FIXEDFILEINFO* fixed = version.fixed();
  ASSERT_NE(fixed, nullptr);
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  // The macro expands to a comma-separated list. Fewer than four numbers would not compile, since
  // part[3] is read in a constant expression.
  constexpr DWORD part[] = {KORVEX_VERSION_COMMAS};
  // Two 16-bit numbers share one DWORD, the more significant in the upper half: 1 and 2 give
  // 0x00010002.
  constexpr DWORD high = part[0] << 16 | part[1];
  constexpr DWORD low = part[2] << 16 | part[3];
  EXPECT_EQ(fixed->dwFileVersionMS, high);
  EXPECT_EQ(fixed->dwFileVersionLS, low);
  EXPECT_EQ(fixed->dwProductVersionMS, high);
  EXPECT_EQ(fixed->dwProductVersionLS, low);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

  const struct {
    const wchar_t* name;
    const wchar_t* value;
  } strings[] = {
      {L"ProductName", L"korvexapp"},
      {L"FileDescription", L"korvexapp"},
      {L"FileVersion", L"" KORVEX_VERSION_TEXT},
      {L"ProductVersion", L"" KORVEX_VERSION_TEXT},
  };
  for (const auto& s : strings) {
    EXPECT_EQ(version.string(L"000004b0", s.name), s.value) << testing::PrintToString(std::wstring(s.name));
  }
}

struct ModuleFree {
  void operator()(HMODULE module) const { FreeLibrary(module); }
};
using DataModule = std::unique_ptr<std::remove_pointer_t<HMODULE>, ModuleFree>;

DataModule open_as_data(const wchar_t* path) {
  // Mapped as data, the program's code does not run and its imports are not loaded; only the
  // resources are read. A failure gives a null pointer, which the tests assert on.
  return DataModule(LoadLibraryExW(path, nullptr, LOAD_LIBRARY_AS_DATAFILE));
}

constexpr WORD english_us = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);

// Returns a copy, so the bytes do not depend on the module staying loaded. A resource that is not
// found or cannot be loaded gives an empty vector, which the callers' size checks catch.
std::vector<std::uint8_t> resource_bytes(HMODULE module, const wchar_t* type, WORD id) {
  HRSRC found = FindResourceExW(module, type, MAKEINTRESOURCEW(id), english_us);
  if (found == nullptr) return {};
  const auto* data = static_cast<const std::uint8_t*>(LockResource(LoadResource(module, found)));
  return data ? std::vector<std::uint8_t>(data, data + SizeofResource(module, found))
              : std::vector<std::uint8_t>{};
}

// Little-endian, low byte first: 0x2C, 0x01 gives 0x012C, or 300. There is no bounds check, so
// callers assert the size before they read.
std::uint16_t u16(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}
std::uint32_t u32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return static_cast<std::uint32_t>(u16(bytes, at)) | static_cast<std::uint32_t>(u16(bytes, at + 2)) << 16;
}

std::vector<std::uint8_t> read_file(const std::wstring& path) {
  // A file that cannot be opened yields no bytes, and the size check on the icon file then fails.
  std::ifstream file(std::filesystem::path(path), std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

struct GroupEntry {
  int width, height;
};

TEST(ExecutableResources, IconGroupOneHoldsTheSevenImagesOfTheArtwork) {
  const DataModule exe = open_as_data(KORVEX_TEST_APP_EXE);
  ASSERT_TRUE(exe) << GetLastError();
  const auto group = resource_bytes(exe.get(), RT_GROUP_ICON, 1);
  // A 6-byte header and seven 14-byte entries make 104 bytes. The exact match also keeps the fixed
  // offsets below in range.
  ASSERT_EQ(group.size(), 6u + 7u * 14u);
  EXPECT_EQ(u16(group, 0), 0);  // reserved
  EXPECT_EQ(u16(group, 2), 1);  // icons, not cursors
  ASSERT_EQ(u16(group, 4), 7);

  // The images of the file the program reads at run time, in file order.
  const auto ico = read_file(std::wstring(KORVEX_TEST_SOURCE_DIR) + L"\\assets\\app.ico");
  // Entries in an .ico file are 16 bytes, not 14, because they end in a 4-byte file offset where
  // the resource has a 2-byte id.
  ASSERT_GE(ico.size(), 6u + 7u * 16u);
  const GroupEntry expected[] = {{256, 256}, {128, 128}, {64, 64}, {48, 48}, {32, 32}, {24, 24}, {16, 16}};
  for (WORD i = 0; i < 7; ++i) {
    SCOPED_TRACE(testing::Message() << "image " << i + 1);
    // Past the header, in steps of one entry: for i = 2 this is 34 in the group, and file_entry is
    // 38 in the file.
    const std::size_t at = 6 + i * 14u;
    EXPECT_EQ(group[at], expected[i].width % 256);  // 256 is stored as 0
    EXPECT_EQ(group[at + 1], expected[i].height % 256);
    EXPECT_EQ(u16(group, at + 4), 1);   // planes
    EXPECT_EQ(u16(group, at + 6), 32);  // bits per pixel
    const std::uint32_t bytes = u32(group, at + 8);
    const std::size_t file_entry = 6 + i * 16u;
    const std::uint32_t file_bytes = u32(ico, file_entry + 8);
    const std::uint32_t file_offset = u32(ico, file_entry + 12);
    EXPECT_EQ(bytes, file_bytes);
    EXPECT_EQ(u16(group, at + 12), i + 1);  // icon resource id

    const auto image = resource_bytes(exe.get(), RT_ICON, static_cast<WORD>(i + 1));
    ASSERT_EQ(image.size(), bytes);
    // Has to hold before the comparison below, which reads that many bytes from ico without
    // checking its end. The sum is taken in size_t.
    ASSERT_LE(std::size_t{file_offset} + file_bytes, ico.size());
    EXPECT_TRUE(std::equal(image.begin(), image.end(), ico.begin() + file_offset))
        << "differs from assets/app.ico";
    static constexpr std::uint8_t png_signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    const bool is_png = image.size() >= 8 && std::memcmp(image.data(), png_signature, 8) == 0;
    // So 256, 128, 64 and 48 are expected as PNG, while 32, 24 and 16 are plain bitmaps.
    EXPECT_EQ(is_png, expected[i].width >= 48);  // the large sizes are PNGs
    if (!is_png) {
      // An uncompressed image starts with its header, whose first field is the header's own size.
      EXPECT_EQ(u32(image, 0), 40u);  // BITMAPINFOHEADER
    }
  }
}

BOOL CALLBACK collect_type(HMODULE, LPWSTR type, LONG_PTR found) {
  // A type is either a small number carried in the pointer itself or the address of a name; only
  // the numeric ones go into the set.
  if (IS_INTRESOURCE(type))
    reinterpret_cast<std::set<ULONG_PTR>*>(found)->insert(reinterpret_cast<ULONG_PTR>(type));
  // FALSE would end the enumeration after the first type.
  return TRUE;
}

TEST(ExecutableResources, NothingBesideIconsAndVersionNoManifest) {
  const DataModule exe = open_as_data(KORVEX_TEST_APP_EXE);
  ASSERT_TRUE(exe) << GetLastError();
  std::set<ULONG_PTR> types;
  // The set travels through the callback's integer parameter and is cast back there; the call
  // returns before types goes out of scope.
  EnumResourceTypesW(exe.get(), collect_type, reinterpret_cast<LONG_PTR>(&types));
  const std::set<ULONG_PTR> expected = {reinterpret_cast<ULONG_PTR>(RT_ICON),
                                        reinterpret_cast<ULONG_PTR>(RT_GROUP_ICON),
                                        reinterpret_cast<ULONG_PTR>(RT_VERSION)};
  EXPECT_EQ(types, expected);
  EXPECT_EQ(FindResourceW(exe.get(), MAKEINTRESOURCEW(1), RT_MANIFEST), nullptr);
}

}  // namespace
}  // namespace korvex
