/*
 * Reads a whole file, checks the signature, then walks the chunks, checking each one's bounds and
 * CRC and gathering the compressed data. After the walk the data is inflated in one call, the row
 * filters are undone top to bottom, and the pixels are widened to RGBA. A failed check returns
 * nullopt, as does a file that cannot be opened, since its buffer stays empty.
 */
#pragma once
// A small PNG reader for tests, independent of the engine's codec: 8-bit RGB or RGBA, not interlaced,
// over zlib directly.

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

struct TestPng {
  std::uint32_t width = 0, height = 0;
  // Four bytes per pixel, rows from the top without padding; RGB input gets alpha 255.
  std::vector<std::uint8_t> rgba;
};

inline std::optional<TestPng> read_test_png(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::vector<std::uint8_t> b((std::istreambuf_iterator<char>(f)), {});
  static const std::uint8_t sig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (b.size() < 8 || std::memcmp(b.data(), sig, 8) != 0) return std::nullopt;
  auto be32 = [&](std::size_t o) {
    return std::uint32_t(b[o]) << 24 | std::uint32_t(b[o + 1]) << 16 | std::uint32_t(b[o + 2]) << 8 | b[o + 3];
  };
  TestPng out;
  int channels = 0;
  std::vector<std::uint8_t> idat;
  for (std::size_t o = 8; o + 12 <= b.size();) {
    const auto len = be32(o);
    const std::string type(reinterpret_cast<const char*>(&b[o + 4]), 4);
    if (o + 12 + len > b.size()) return std::nullopt;
    const std::uint8_t* d = &b[o + 8];
    // The CRC covers the type and the data but not the length.
    if (crc32(crc32(0, &b[o + 4], 4), d, len) != be32(o + 8 + len)) return std::nullopt;
    if (type == "IHDR") {
      out.width = be32(o + 8);
      out.height = be32(o + 12);
      if (d[8] != 8 || d[12] != 0) return std::nullopt;
      channels = d[9] == 6 ? 4 : d[9] == 2 ? 3 : 0;
      if (!channels) return std::nullopt;
    } else if (type == "IDAT") {
      // The IDAT chunks are pieces of one zlib stream, so they are joined before inflating.
      idat.insert(idat.end(), d, d + len);
    } else if (type == "IEND") {
      break;
    }
    o += 12 + len;
  }
  const std::size_t stride = std::size_t{out.width} * channels;
  // Each row is preceded by one filter byte.
  std::vector<std::uint8_t> raw((stride + 1) * out.height);
  uLongf raw_len = raw.size();
  if (uncompress(raw.data(), &raw_len, idat.data(), idat.size()) != Z_OK || raw_len != raw.size()) return std::nullopt;
  // The zeroed prev stands in for the row above the first.
  std::vector<std::uint8_t> px(stride * out.height), prev(stride, 0);
  for (std::uint32_t y = 0; y < out.height; ++y) {
    const std::uint8_t filter = raw[y * (stride + 1)];
    const std::uint8_t* in = &raw[y * (stride + 1) + 1];
    std::uint8_t* row = &px[y * stride];
    for (std::size_t i = 0; i < stride; ++i) {
      const int a = i >= std::size_t(channels) ? row[i - channels] : 0, up = prev[i],
                c = i >= std::size_t(channels) ? prev[i - channels] : 0;
      int v = in[i];
      switch (filter) {
        case 1: v += a; break;
        case 2: v += up; break;
        case 3: v += (a + up) / 2; break;
        case 4: {
          const int p = a + up - c, pa = std::abs(p - a), pb = std::abs(p - up), pc = std::abs(p - c);
          // Ties prefer left, then up. With a = 10, up = 20, c = 12, p is 18 and the distances are
          // 8, 2 and 6, so up is added.
          v += pa <= pb && pa <= pc ? a : pb <= pc ? up : c;
          break;
        }
        default: break;
      }
      // The cast keeps the sum modulo 256, as the filters require.
      row[i] = static_cast<std::uint8_t>(v);
    }
    std::memcpy(prev.data(), row, stride);
  }
  for (std::size_t i = 0; i < std::size_t{out.width} * out.height; ++i) {
    out.rgba.insert(out.rgba.end(), &px[i * channels], &px[i * channels] + 3);
    out.rgba.push_back(channels == 4 ? px[i * channels + 3] : 255);
  }
  return out;
}
