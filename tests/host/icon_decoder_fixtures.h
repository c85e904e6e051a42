// Small ICO, DIB and PNG files built in code for the decoder tests, and the
// reason of a result for their assertions. The PNG writer uses zlib's own CRC
// and deflate, independent of the decoder's CRC.
#pragma once

#include <zlib.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "icon/icon_image.h"

namespace korvex::test {

using Bytes = std::vector<std::uint8_t>;

inline void put_le16(Bytes& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void put_le32(Bytes& b, std::uint32_t v) {
  put_le16(b, v & 0xFFFF);
  put_le16(b, v >> 16);
}
inline void put_be32(Bytes& b, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<std::uint8_t>(v >> shift));
}
inline void append(Bytes& to, const Bytes& more) {
  to.insert(to.end(), more.begin(), more.end());
}

// What a decode gave, as one text to compare: "decoded", "open failed" or the
// reason of the check that rejected the file.
inline std::string reason_of(const std::expected<RgbaImage, IconImageError>& result) {
  if (result) return "decoded";
  return result.error().kind == IconImageError::Kind::OpenFailed ? "open failed" : result.error().reason;
}

// ---------------------------------------------------------------- ICO

struct IcoEntry {
  IcoEntry(std::uint8_t w, std::uint8_t h, std::uint16_t planes_, std::uint16_t bits, Bytes payload_,
           std::optional<std::uint32_t> size_ = {}, std::optional<std::uint32_t> offset_ = {})
      : width(w),
        height(h),
        planes(planes_),
        bit_count(bits),
        payload(std::move(payload_)),
        size(size_),
        offset(offset_) {}

  std::uint8_t width;  // as stored: 0 means 256
  std::uint8_t height;
  std::uint16_t planes;
  std::uint16_t bit_count;
  Bytes payload;
  std::optional<std::uint32_t> size;    // default: the payload's length
  std::optional<std::uint32_t> offset;  // default: where the payload is placed
};

// Header, directory, then the payloads in entry order.
inline Bytes make_ico(const std::vector<IcoEntry>& entries, std::uint16_t type = 1) {
  Bytes file;
  put_le16(file, 0);
  put_le16(file, type);
  put_le16(file, static_cast<std::uint32_t>(entries.size()));
  std::uint32_t at = static_cast<std::uint32_t>(6 + 16 * entries.size());
  for (const IcoEntry& e : entries) {
    file.push_back(e.width);
    file.push_back(e.height);
    file.push_back(0);
    file.push_back(0);
    put_le16(file, e.planes);
    put_le16(file, e.bit_count);
    put_le32(file, e.size.value_or(static_cast<std::uint32_t>(e.payload.size())));
    put_le32(file, e.offset.value_or(at));
    at += static_cast<std::uint32_t>(e.payload.size());
  }
  for (const IcoEntry& e : entries) append(file, e.payload);
  return file;
}

// ---------------------------------------------------------------- DIB

struct DibLayout {
  std::uint32_t header_size = 40;
  std::int32_t width = 2;
  std::int32_t stored_height = 4;  // colour rows and mask rows together; negative is top-down
  std::uint16_t planes = 1;
  std::uint16_t bit_count = 32;
  std::uint32_t compression = 0;
  std::uint32_t colours_used = 0;
  std::array<std::uint32_t, 4> masks{};  // red, green, blue, alpha
  Bytes palette;                         // as stored: 3 or 4 bytes an entry
  Bytes pixels;                          // as stored
  Bytes and_mask;                        // as stored
};

inline Bytes make_dib(const DibLayout& s) {
  Bytes b;
  put_le32(b, s.header_size);
  if (s.header_size == 12) {
    put_le16(b, static_cast<std::uint32_t>(s.width));
    put_le16(b, static_cast<std::uint32_t>(s.stored_height));
    put_le16(b, s.planes);
    put_le16(b, s.bit_count);
  } else {
    put_le32(b, static_cast<std::uint32_t>(s.width));
    put_le32(b, static_cast<std::uint32_t>(s.stored_height));
    put_le16(b, s.planes);
    put_le16(b, s.bit_count);
    put_le32(b, s.compression);
    put_le32(b, 0);  // image size
    put_le32(b, 0);
    put_le32(b, 0);
    put_le32(b, s.colours_used);
    put_le32(b, 0);
    for (std::size_t i = 0; b.size() < s.header_size && i < 4; ++i) put_le32(b, s.masks[i]);
    b.resize(s.header_size, 0);
    if (s.header_size == 40 && s.compression == 3) {
      for (std::size_t i = 0; i < 3; ++i) put_le32(b, s.masks[i]);
    }
  }
  append(b, s.palette);
  append(b, s.pixels);
  append(b, s.and_mask);
  return b;
}

// ---------------------------------------------------------------- PNG

inline Bytes png_chunk(std::string_view type, const Bytes& data, std::optional<std::uint32_t> crc = {}) {
  Bytes b;
  put_be32(b, static_cast<std::uint32_t>(data.size()));
  const std::size_t type_at = b.size();
  b.insert(b.end(), type.begin(), type.end());
  append(b, data);
  const std::uint32_t actual = static_cast<std::uint32_t>(
      crc32(crc32(0, nullptr, 0), b.data() + type_at, static_cast<uInt>(b.size() - type_at)));
  put_be32(b, crc.value_or(actual));
  return b;
}

inline Bytes ihdr_data(std::uint32_t w, std::uint32_t h, std::uint8_t depth, std::uint8_t colour,
                       std::uint8_t interlace = 0) {
  Bytes b;
  put_be32(b, w);
  put_be32(b, h);
  b.insert(b.end(), {depth, colour, 0, 0, interlace});
  return b;
}

inline Bytes zlib_compress(const Bytes& raw) {
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  Bytes out(size);
  if (compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 9) != Z_OK) std::abort();
  out.resize(size);
  return out;
}

inline const Bytes png_signature_bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Signature, IHDR, the given chunks before the image data, one IDAT, IEND.
inline Bytes make_png(const Bytes& ihdr, const std::vector<Bytes>& before_data, const Bytes& scanlines) {
  Bytes b = png_signature_bytes;
  append(b, png_chunk("IHDR", ihdr));
  for (const Bytes& chunk : before_data) append(b, chunk);
  append(b, png_chunk("IDAT", zlib_compress(scanlines)));
  append(b, png_chunk("IEND", {}));
  return b;
}

// Filter-0 scanlines of packed rows.
inline Bytes unfiltered_scanlines(const std::vector<Bytes>& rows) {
  Bytes b;
  for (const Bytes& row : rows) {
    b.push_back(0);
    append(b, row);
  }
  return b;
}

inline Bytes rgba_png(std::uint32_t w, std::uint32_t h, const Bytes& rgba) {
  std::vector<Bytes> rows;
  for (std::uint32_t y = 0; y < h; ++y) {
    rows.emplace_back(rgba.begin() + y * w * 4, rgba.begin() + (y + 1) * w * 4);
  }
  return make_png(ihdr_data(w, h, 8, 6), {}, unfiltered_scanlines(rows));
}

inline Bytes pseudo_random_bytes(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& v : b) v = static_cast<std::uint8_t>(rng());
  return b;
}

// One PNG payload in a one-entry icon whose entry matches its size.
inline Bytes ico_of_png(const Bytes& png, std::uint32_t w, std::uint32_t h) {
  return make_ico({{static_cast<std::uint8_t>(w >= 256 ? 0 : w), static_cast<std::uint8_t>(h >= 256 ? 0 : h),
                    1, 32, png}});
}

// ---------------------------------------------------------------- files

// A fresh folder under the temporary directory, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    std::random_device entropy;
    path_ = std::filesystem::temp_directory_path() / ("korvex-icon-test-" + std::to_string(entropy()));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::string write(const std::string& name, const Bytes& bytes) const {
    const std::filesystem::path file = path_ / name;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return file.string();
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace korvex::test
