// Where an accepted download is written: the proposed path, with the
// extended-length prefix dropped only where the plain path names the same file.
#include <gtest/gtest.h>

#include "browser/control/download_path.h"
#include "shell/text.h"

namespace korvex {
namespace {

TEST(DownloadPath, ThePrefixGoesOnlyFromOrdinaryDrivePaths) {
  const std::pair<std::u16string_view, std::u16string_view> cases[] = {
      // dropped: an ordinary drive path
      {u"\\\\?\\C:\\Users\\me\\Downloads\\report.pdf", u"C:\\Users\\me\\Downloads\\report.pdf"},
      {u"\\\\?\\d:\\a b\\r\u00e9sum\u00e9 (1).txt", u"d:\\a b\\r\u00e9sum\u00e9 (1).txt"},
      // kept: other forms behind the prefix
      {u"\\\\?\\UNC\\server\\share\\report.pdf", u"\\\\?\\UNC\\server\\share\\report.pdf"},
      {u"\\\\?\\Volume{0b1c}\\report.pdf", u"\\\\?\\Volume{0b1c}\\report.pdf"},
      {u"\\\\?\\C:", u"\\\\?\\C:"},
      // kept: names that plain path rules would change or read differently
      {u"\\\\?\\C:\\dir\\..\\report.pdf", u"\\\\?\\C:\\dir\\..\\report.pdf"},
      {u"\\\\?\\C:\\dir\\.\\report.pdf", u"\\\\?\\C:\\dir\\.\\report.pdf"},
      {u"\\\\?\\C:\\dir\\report.", u"\\\\?\\C:\\dir\\report."},
      {u"\\\\?\\C:\\dir \\report.pdf", u"\\\\?\\C:\\dir \\report.pdf"},
      {u"\\\\?\\C:\\dir\\\\report.pdf", u"\\\\?\\C:\\dir\\\\report.pdf"},
      {u"\\\\?\\C:\\dir/sub\\report.pdf", u"\\\\?\\C:\\dir/sub\\report.pdf"},
      {u"\\\\?\\C:\\dir\\what?.pdf", u"\\\\?\\C:\\dir\\what?.pdf"},
      {u"\\\\?\\C:\\dir\\nul.txt", u"\\\\?\\C:\\dir\\nul.txt"},
      {u"\\\\?\\C:\\COM1\\report.pdf", u"\\\\?\\C:\\COM1\\report.pdf"},
      {u"\\\\?\\C:\\dir\\console.txt", u"C:\\dir\\console.txt"},
      // unchanged: no prefix
      {u"C:\\Users\\me\\Downloads\\report.pdf", u"C:\\Users\\me\\Downloads\\report.pdf"},
      {u"\\\\server\\share\\report.pdf", u"\\\\server\\share\\report.pdf"},
      {u"", u""},
  };
  for (const auto& [proposed, written] : cases) {
    EXPECT_EQ(download_path_to_write(proposed), written) << utf16_to_utf8_lossy(proposed);
  }
}

TEST(DownloadPath, APathTooLongForThePlainFormKeepsThePrefix) {
  const std::u16string name(300 - 4, u'a');
  const std::u16string fits = u"C:\\" + std::u16string(256, u'a');      // 259 characters
  const std::u16string too_long = u"C:\\" + std::u16string(257, u'a');  // 260 characters
  EXPECT_EQ(download_path_to_write(u"\\\\?\\" + fits), fits);
  EXPECT_EQ(download_path_to_write(u"\\\\?\\" + too_long), u"\\\\?\\" + too_long);
  EXPECT_EQ(download_path_to_write(u"\\\\?\\C:\\" + name), u"\\\\?\\C:\\" + name);
}

}  // namespace
}  // namespace korvex
