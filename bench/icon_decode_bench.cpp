// icon_decode_bench [FILE.ico]
//
// Times the icon decoder: a 256 x 256 RGBA PNG payload decoded by ours and by
// libpng (to 8-bit RGBA) side by side, a seven-image icon from memory and from
// a file, and FILE when given (what the program reads, e.g. assets/app.ico).
// Each figure is the median of alternating rounds, so both decoders see the
// same machine state.
#include <png.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "icon/icon_image.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// Odd on purpose: median() takes element 31 / 2 = 15 of the sorted samples, which has fifteen on
// either side.
constexpr int rounds = 31;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Tested in a nested #if because a preprocessor without __has_feature could not parse the call,
// even behind a defined() in the same condition.
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif
#else
constexpr bool sanitized = false;
#endif

// ---------------------------------------------------------------- inputs

void put_le(Bytes& b, std::uint32_t v, int n) {
  // Low byte first, so put_le(b, 40, 4) appends 28 00 00 00 in hex. n may not exceed 4: a 32-bit
  // value cannot be shifted by 32 or more.
  for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// An icon-like picture: a gradient tile with rounded corners, a bar across it,
// transparent outside; smooth areas and hard edges, as real artwork has.
Bytes artwork(std::uint32_t size) {
  Bytes rgba(std::size_t{size} * size * 4);
  const double s = size, r = s * 0.18;
  for (std::uint32_t y = 0; y < size; ++y) {
    for (std::uint32_t x = 0; x < size; ++x) {
      // The nearest point of the tile inset by r on each side; only near the corners do both
      // coordinates get clamped, which rounds them. At size 256, r is 46.08, so pixel (0, 0) lies
      // 65.2 from its point and 19.1 outside the arc. The size must be at least 2, or clamp's
      // lower bound would exceed its upper one.
      const double cx = std::clamp(static_cast<double>(x), r, s - 1 - r),
                   cy = std::clamp(static_cast<double>(y), r, s - 1 - r);
      const double outside = std::hypot(x - cx, y - cy) - r;
      const double t = (x + y) / (2 * s);
      // Converted before subtracting, since the unsigned difference would wrap wherever y is
      // greater than x.
      const bool bar = std::abs(static_cast<double>(x) - static_cast<double>(y)) < s * 0.08;
      std::uint8_t* p = &rgba[(std::size_t{y} * size + x) * 4];
      p[0] = bar ? 255 : static_cast<std::uint8_t>(106 - 47 * t);
      p[1] = bar ? 255 : static_cast<std::uint8_t>(91 - 64 * t);
      p[2] = bar ? 255 : static_cast<std::uint8_t>(255 - 79 * t);
      // A ramp one pixel wide softens the edge: 0.5 or more outside gives 0, 0.5 or more inside
      // gives 255, and a pixel exactly on the edge gets 127.
      p[3] = static_cast<std::uint8_t>(std::clamp(0.5 - outside, 0.0, 1.0) * 255);
    }
  }
  return rgba;
}

void append_output(png_structp png, png_bytep data, png_size_t size) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + size);
}
// Passed instead of nullptr, for which libpng would install its own flush and treat the Bytes
// pointer as a FILE.
void no_flush(png_structp) {}

// libpng's defaults: adaptive filters, zlib level 6.
bool encode_png(const Bytes& rgba, std::uint32_t size, png_bytep* rows, Bytes* out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by jumping back here. The buffers and row pointers belong to the caller,
  // so the jump skips no destructor in this function.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, out, append_output, no_flush);
  png_set_IHDR(png, info, size, size, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  (void)rgba;
  return true;
}

Bytes png_of(const Bytes& rgba, std::uint32_t size) {
  std::vector<png_bytep> rows;
  // libpng's row pointers are not const, hence the copy. The rows point into it, so it may not be
  // resized before the encoding ends.
  Bytes copy = rgba;
  for (std::uint32_t y = 0; y < size; ++y) rows.push_back(copy.data() + std::size_t{y} * size * 4);
  Bytes out;
  if (!encode_png(copy, size, rows.data(), &out)) std::abort();
  return out;
}

// A 32-bit bottom-up DIB with its AND mask, as icon editors write them.
Bytes dib_of(const Bytes& rgba, std::uint32_t size) {
  Bytes b;
  put_le(b, 40, 4);
  put_le(b, size, 4);
  // The height counts the colour rows and the mask rows together: an image of 48 declares 96.
  put_le(b, size * 2, 4);
  put_le(b, 1, 2);
  put_le(b, 32, 2);
  // Six zero fields complete the header: 12 + 4 + 24 makes the 40 bytes it declares.
  for (int i = 0; i < 6; ++i) put_le(b, 0, 4);
  // Tests before decrementing, so the unsigned y runs from size - 1 down to 0 and the loop still
  // ends.
  for (std::uint32_t y = size; y-- > 0;) {
    for (std::uint32_t x = 0; x < size; ++x) {
      const std::uint8_t* p = &rgba[(std::size_t{y} * size + x) * 4];
      b.insert(b.end(), {p[2], p[1], p[0], p[3]});
    }
  }
  // Mask rows hold one bit per pixel, padded to 32 bits: 48 pixels need 79 / 32 = 2 words, 8
  // bytes.
  const std::uint32_t mask_row = (size + 31) / 32 * 4;
  for (std::uint32_t y = size; y-- > 0;) {
    Bytes row(mask_row, 0);
    for (std::uint32_t x = 0; x < size; ++x) {
      // A set bit marks a fully transparent pixel, the leftmost in the high bit: x = 10 sets 0x20
      // in byte 1.
      if (rgba[(std::size_t{y} * size + x) * 4 + 3] == 0)
        row[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    }
    b.insert(b.end(), row.begin(), row.end());
  }
  return b;
}

Bytes ico_of(const std::vector<std::pair<std::uint32_t, Bytes>>& images) {
  Bytes b;
  put_le(b, 0, 2);
  put_le(b, 1, 2);
  put_le(b, static_cast<std::uint32_t>(images.size()), 2);
  // Payloads start after the 6-byte header and one 16-byte entry per image; for seven images that
  // is 118.
  std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * images.size());
  for (const auto& [size, payload] : images) {
    // The size field is one byte, so 256 is stored as 0, which icon readers take as 256.
    b.insert(b.end(), {static_cast<std::uint8_t>(size % 256), static_cast<std::uint8_t>(size % 256), 0, 0});
    put_le(b, 1, 2);
    put_le(b, 32, 2);
    put_le(b, static_cast<std::uint32_t>(payload.size()), 4);
    put_le(b, offset, 4);
    offset += static_cast<std::uint32_t>(payload.size());
  }
  // Has to keep the order of the entries, whose offsets were summed up in that order.
  for (const auto& image : images) b.insert(b.end(), image.second.begin(), image.second.end());
  return b;
}

// ---------------------------------------------------------------- libpng

struct MemoryInput {
  // Borrowed: the bytes must outlive the decode. `at` moves forward with each read, so every
  // decode needs an input that starts at 0.
  const Bytes* bytes;
  std::size_t at;
};
void read_input(png_structp png, png_bytep data, png_size_t size) {
  auto* in = static_cast<MemoryInput*>(png_get_io_ptr(png));
  // png_error does not return; it jumps to the setjmp in libpng_decode, so a truncated payload
  // never reaches the memcpy.
  if (in->at + size > in->bytes->size()) png_error(png, "read past the end");
  std::memcpy(data, in->bytes->data() + in->at, size);
  in->at += size;
}

// To 8-bit RGBA the way an application asks libpng for it.
bool libpng_decode(MemoryInput* in, Bytes* pixels, std::vector<png_bytep>* rows) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // As in encode_png, the vectors live in the caller, out of the jump's way. Reusing them also
  // means that repeated decodes of one payload need no new allocation for pixels or rows.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, in, read_input);
  png_read_info(png, info);
  png_set_expand(png);
  png_set_interlace_handling(png);
  // Must follow the transformations and precede png_get_rowbytes, which then reports the size of
  // the expanded rows: 1024 bytes for 256 RGBA pixels.
  png_read_update_info(png, info);
  const std::uint32_t height = png_get_image_height(png, info);
  const std::size_t row_bytes = png_get_rowbytes(png, info);
  pixels->resize(row_bytes * height);
  rows->resize(height);
  // Taken only after the resize, which may move the pixels.
  for (std::uint32_t y = 0; y < height; ++y) (*rows)[y] = pixels->data() + y * row_bytes;
  png_read_image(png, rows->data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

// ---------------------------------------------------------------- timing

// Milliseconds per call, one sample: enough calls to fill about 20 ms.
double sample(const std::function<void()>& work, int calls) {
  const auto start = Clock::now();
  for (int i = 0; i < calls; ++i) work();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count() / calls;
}

int calls_for(const std::function<void()>& work) {
  // The floor of 0.0001 ms avoids dividing by zero and caps the result at 200000 calls. Work of
  // 0.5 ms gets 40 calls; anything slower than 20 ms gets one.
  const double once = std::max(sample(work, 3), 1e-4);
  return std::max(1, static_cast<int>(20.0 / once));
}

double median(std::vector<double> v) {
  // Sorts its own copy, so the caller's samples keep their order. The vector must not be empty.
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Alternating rounds of every subject; the median of each.
std::vector<double> compare(const std::vector<std::function<void()>>& subjects) {
  std::vector<int> calls;
  // Call counts are settled before the first round, which keeps the trial calls out of the samples
  // and gives a subject the same count in each round.
  for (const auto& s : subjects) calls.push_back(calls_for(s));
  std::vector<std::vector<double>> samples(subjects.size());
  for (int r = 0; r < rounds; ++r) {
    for (std::size_t i = 0; i < subjects.size(); ++i) samples[i].push_back(sample(subjects[i], calls[i]));
  }
  std::vector<double> medians;
  for (auto& s : samples) medians.push_back(median(s));
  return medians;
}

void require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "icon_decode_bench: %s\n", what);
    std::exit(1);
  }
}

void ours_against_libpng(const char* what, const Bytes& png, std::uint32_t size) {
  // Our decoder takes an icon, so the payload is wrapped as a single image; libpng gets the bare
  // PNG.
  const Bytes ico = ico_of({{size, png}});
  Bytes reference;
  std::vector<png_bytep> rows;
  MemoryInput in{&png, 0};
  require(libpng_decode(&in, &reference, &rows), "libpng cannot decode the payload");
  const auto ours = korvex::decode_icon_image(ico);
  // Timing starts only once both have produced the same bytes, so neither can look fast by doing
  // different work.
  require(ours.has_value() && ours->pixels == reference, "the decoders disagree");

  // The order fixes the indices below: medians[0] is korvex, medians[1] libpng. A ratio under 1
  // means korvex is faster.
  const auto medians = compare({[&] { (void)korvex::decode_icon_image(ico); },
                                [&] {
                                  MemoryInput again{&png, 0};
                                  (void)libpng_decode(&again, &reference, &rows);
                                }});
  std::printf("%s, %zu bytes: korvex %.3f ms, libpng %.3f ms, korvex/libpng %.2f\n", what, png.size(),
              medians[0], medians[1], medians[0] / medians[1]);
}

void time_file(const char* what, const std::string& path) {
  // An untimed first load supplies the dimensions, and a file that fails here is reported without
  // ending the program, unlike a failed require().
  const auto image = korvex::load_icon_image(path);
  if (!image) {
    std::printf("%s: not decoded (%s)\n", what, image.error().reason.c_str());
    return;
  }
  const double ms = compare({[&] { (void)korvex::load_icon_image(path); }})[0];
  std::printf("%s: %ux%u in %.3f ms\n", what, image->width, image->height, ms);
}

// The PNG payload of the entry the program decodes, when it is one.
Bytes chosen_png_payload(const std::string& path, std::uint32_t& size) {
  std::ifstream in(path, std::ios::binary);
  const Bytes file{std::istreambuf_iterator<char>(in), {}};
  // Decoded only to learn the chosen width; the loop then looks for the first PNG entry of that
  // width.
  const auto image = korvex::decode_icon_image(file);
  if (!image || file.size() < 6) return {};
  const std::uint32_t count = file[4] | (file[5] << 8);
  // Entry i is read only if all its 16 bytes lie in the file, whatever count the header claims.
  for (std::uint32_t i = 0; i < count && 6 + 16 * (i + 1) <= file.size(); ++i) {
    const std::uint8_t* e = &file[6 + 16 * i];
    // The top byte is widened first: as a promoted int, a value of 128 or more shifted by 24 would
    // not fit.
    const std::uint32_t length = e[8] | (e[9] << 8) | (e[10] << 16) | (std::uint32_t{e[11]} << 24);
    const std::uint32_t offset = e[12] | (e[13] << 8) | (e[14] << 16) | (std::uint32_t{e[15]} << 24);
    const std::uint32_t w = e[0] == 0 ? 256 : e[0];
    // Summed in 64 bits, so a huge offset and length cannot wrap around and pass. The minimum
    // length keeps the four compared bytes inside the file.
    if (w == image->width && offset + std::uint64_t{length} <= file.size() && length >= 8 &&
        std::memcmp(&file[offset], "\x89PNG", 4) == 0) {
      size = w;
      return Bytes(file.begin() + offset, file.begin() + offset + length);
    }
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  std::printf("icon decode benchmark: median of %d alternating rounds%s\n", rounds,
              sanitized ? " (sanitizer build: the figures are not representative)" : "");
  const Bytes big = artwork(256);
  const Bytes png256 = png_of(big, 256);
  ours_against_libpng("PNG 256x256 RGBA payload", png256, 256);
  // Grain in the low bits, as scanned or rendered artwork has: far less compressible.
  Bytes grainy = big;
  std::uint32_t state = 1;
  for (std::uint8_t& v : grainy) {
    // A fixed seed gives the same grain on every run. The bits come from the top byte because the
    // low bits of such a sequence repeat quickly; the XOR moves a channel by at most 7, alpha
    // included.
    state = state * 1664525u + 1013904223u;
    v = static_cast<std::uint8_t>(v ^ ((state >> 24) & 7));
  }
  ours_against_libpng("PNG 256x256 RGBA payload with grain", png_of(grainy, 256), 256);

  std::vector<std::pair<std::uint32_t, Bytes>> images = {{256, png256}};
  for (std::uint32_t size : {128u, 64u, 48u, 32u, 24u, 16u})
    images.emplace_back(size, dib_of(artwork(size), size));
  const Bytes icon = ico_of(images);
  const auto decoded = korvex::decode_icon_image(icon);
  require(decoded.has_value() && decoded->width == 256, "the seven-image icon does not decode to 256x256");
  std::printf("7-image icon (%zu bytes) in memory: %.3f ms\n", icon.size(),
              compare({[&] { (void)korvex::decode_icon_image(icon); }})[0]);

  const auto scratch = std::filesystem::temp_directory_path() / "korvex-icon-bench.ico";
  {
    // The inner scope closes the stream, so the whole icon is written out before time_file reads
    // it.
    std::ofstream out(scratch, std::ios::binary);
    out.write(reinterpret_cast<const char*>(icon.data()), static_cast<std::streamsize>(icon.size()));
  }
  time_file("7-image icon from a file", scratch.string());
  std::filesystem::remove(scratch);

  if (argc > 1) {
    time_file(argv[1], argv[1]);
    std::uint32_t size = 0;
    // Empty when the file does not decode or no PNG entry has the chosen width; then only the
    // file's own time is printed.
    const Bytes payload = chosen_png_payload(argv[1], size);
    if (!payload.empty()) ours_against_libpng("  its PNG payload", payload, size);
  }
  return 0;
}
