// korvex-icon FILE [--rgba OUT.pam]
//
// Shows what korvexapp makes of an icon file: the directory, the entry the
// program chooses, and the decoded size or the reason the decode fails; with
// --rgba also writes the decoded picture as a PAM file (RGB_ALPHA, 8-bit).
// Exit codes: 0 decoded, 1 open or decode failure, 2 usage.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "icon/byte_reader.h"
#include "icon/byte_source.h"
#include "icon/ico_reader.h"
#include "icon/icon_image.h"

#ifdef _WIN32
#include "shell/text.h"
#endif

namespace korvex {
namespace {

constexpr int exit_decoded = 0, exit_failed = 1, exit_usage = 2;

struct Options {
  std::string file;
  std::optional<std::string> rgba_out;
};

std::optional<Options> parse(const std::vector<std::string>& args) {
  Options options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--rgba") {
      if (i + 1 >= args.size() || options.rgba_out) return std::nullopt;
      options.rgba_out = args[++i];
    } else if (options.file.empty() && !args[i].empty()) {
      options.file = args[i];
    } else {
      return std::nullopt;
    }
  }
  if (options.file.empty()) return std::nullopt;
  return options;
}

const char* payload_name(ByteReader& reader, const IconDirEntry& entry) {
  const auto kind = sniff_payload(reader, entry);
  if (!kind) return "unreadable";
  return *kind == PayloadKind::Png ? "PNG" : "DIB";
}

// The directory as the program reads it, and the entry it would decode.
void list_directory(const std::string& file) {
  auto source = FileSource::open(file);
  if (!source) return;  // the decode below reports it
  ByteReader reader(*source);
  const auto directory = read_icon_directory(reader);
  if (!directory) {
    std::printf("directory: %.*s\n", static_cast<int>(directory.error().reason.size()),
                directory.error().reason.data());
    return;
  }
  std::printf("%zu entries, type %u\n", directory->entries.size(), unsigned{directory->header.type});
  std::printf("index  width  height  bits  size  offset  payload\n");
  for (std::size_t i = 0; i < directory->entries.size(); ++i) {
    const IconDirEntry& e = directory->entries[i];
    std::printf("%zu  %u  %u  %u  %u  %u  %s\n", i, effective_width(e), effective_height(e),
                unsigned{e.bit_count}, e.size, e.offset, payload_name(reader, e));
  }
  std::printf("chosen: entry %zu\n", choose_entry(directory->entries));
}

bool write_pam(const std::string& path, const RgbaImage& image) {
  const std::u8string_view name(reinterpret_cast<const char8_t*>(path.data()), path.size());
  std::ofstream out(std::filesystem::path(name), std::ios::binary);
  out << "P7\nWIDTH " << image.width << "\nHEIGHT " << image.height
      << "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
  out.write(reinterpret_cast<const char*>(image.pixels.data()),
            static_cast<std::streamsize>(image.pixels.size()));
  out.close();
  return static_cast<bool>(out);
}

int run(const std::vector<std::string>& args) {
  const auto options = parse(args);
  if (!options) {
    std::fprintf(stderr, "usage: korvex-icon FILE [--rgba OUT.pam]\n");
    return exit_usage;
  }
  list_directory(options->file);
  const auto image = load_icon_image(options->file);
  if (!image) {
    const IconImageError& e = image.error();
    if (e.kind == IconImageError::Kind::OpenFailed) {
      std::printf("OpenFailed: %s\n", e.open_error.message().c_str());
    } else {
      std::printf("DecodeFailed: %s\n", e.reason.c_str());
    }
    return exit_failed;
  }
  std::printf("%ux%u\n", image->width, image->height);
  if (options->rgba_out && !write_pam(*options->rgba_out, *image)) {
    std::fprintf(stderr, "korvex-icon: cannot write %s\n", options->rgba_out->c_str());
    return exit_failed;
  }
  return exit_decoded;
}

}  // namespace
}  // namespace korvex

#ifdef _WIN32
// Wide arguments, so file names outside the ANSI code page arrive intact.
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    const std::wstring_view arg(argv[i]);
    args.push_back(korvex::utf16_to_utf8_lossy({reinterpret_cast<const char16_t*>(arg.data()), arg.size()}));
  }
  return korvex::run(args);
}
#else
int main(int argc, char** argv) {
  return korvex::run(std::vector<std::string>(argv + 1, argv + argc));
}
#endif
