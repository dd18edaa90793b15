#include "texture/texture.hpp"

#include <fmt/format.h>

#include <cstring>

namespace v2a_convert::texture {

namespace {
std::unexpected<Error> fail(std::string text) { return std::unexpected(Error(std::move(text))); }

std::uint32_t le32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

std::array<std::uint8_t, 4> expand565(std::uint16_t c) {
  std::uint8_t r5 = c >> 11, g6 = (c >> 5) & 0x3F, b5 = c & 0x1F;
  return {static_cast<std::uint8_t>(r5 << 3 | r5 >> 2), static_cast<std::uint8_t>(g6 << 2 | g6 >> 4),
          static_cast<std::uint8_t>(b5 << 3 | b5 >> 2), 255};
}

// Expected byte count of a w x h level for a format code; errors for unknown codes and overflow.
Result<std::size_t> expected_level_bytes(std::uint16_t format, std::uint32_t w, std::uint32_t h) {
  std::optional<std::size_t> n;
  switch (format) {
    case FORMAT_RAW: {
      std::size_t v = 0;
      if (__builtin_mul_overflow(static_cast<std::size_t>(w), static_cast<std::size_t>(h), &v) ||
          __builtin_mul_overflow(v, std::size_t{4}, &v))
        return fail("image too large");
      return v;
    }
    case 57: case 58: n = level_bytes(Block::Bc1, w, h); break;
    case 61: case 62: n = level_bytes(Block::Bc3, w, h); break;
    case 63: n = level_bytes(Block::Bc4, w, h); break;
    case 65: n = level_bytes(Block::Bc5, w, h); break;
    default: return fail(fmt::format("unknown V2A texture format {}", format));
  }
  if (!n) return fail("image too large");
  return *n;
}
}  // namespace

std::array<std::uint8_t, 8> bc4_palette(std::uint8_t a, std::uint8_t b) {
  std::array<std::uint8_t, 8> p{a, b, 0, 0, 0, 0, 0, 0};
  if (a > b) {
    for (unsigned i = 1; i <= 6; ++i) p[i + 1] = static_cast<std::uint8_t>(((7 - i) * a + i * b) / 7);
  } else {
    for (unsigned i = 1; i <= 4; ++i) p[i + 1] = static_cast<std::uint8_t>(((5 - i) * a + i * b) / 5);
    p[6] = 0;
    p[7] = 255;
  }
  return p;
}

std::array<std::uint8_t, 16> decode_channel_block(std::span<const std::uint8_t> b) {
  auto palette = bc4_palette(b[0], b[1]);
  std::uint64_t bits = 0;
  for (int i = 0; i < 6; ++i) bits |= std::uint64_t(b[2 + i]) << (8 * i);
  std::array<std::uint8_t, 16> out;
  for (unsigned i = 0; i < 16; ++i) out[i] = palette[(bits >> (3 * i)) & 7];
  return out;
}

Texels decode_colour_block(std::span<const std::uint8_t> b, bool allow_transparency) {
  auto c0 = static_cast<std::uint16_t>(b[0] | b[1] << 8);
  auto c1 = static_cast<std::uint16_t>(b[2] | b[3] << 8);
  std::array<std::array<std::uint8_t, 4>, 4> p{expand565(c0), expand565(c1), {}, {}};
  if (allow_transparency && c0 <= c1) {
    for (int ch = 0; ch < 3; ++ch) p[2][ch] = static_cast<std::uint8_t>((p[0][ch] + p[1][ch]) / 2);
    p[2][3] = 255;
    p[3] = {0, 0, 0, 0};
  } else {
    for (int ch = 0; ch < 3; ++ch) {
      p[2][ch] = static_cast<std::uint8_t>((2 * p[0][ch] + p[1][ch]) / 3);
      p[3][ch] = static_cast<std::uint8_t>((p[0][ch] + 2 * p[1][ch]) / 3);
    }
    p[2][3] = p[3][3] = 255;
  }
  std::uint32_t idx = le32(b.data() + 4);
  Texels out;
  for (unsigned i = 0; i < 16; ++i) out[i] = p[(idx >> (2 * i)) & 3];
  return out;
}

Texels Block::decode(std::span<const std::uint8_t> b) const {
  Texels out{};
  switch (kind_) {
    case Bc1:
      return decode_colour_block(b, true);
    case Bc3: {
      out = decode_colour_block(b.subspan(8, 8), false);
      auto alpha = decode_channel_block(b.subspan(0, 8));
      for (int i = 0; i < 16; ++i) out[i][3] = alpha[i];
      return out;
    }
    case Bc4: {
      auto v = decode_channel_block(b);
      for (int i = 0; i < 16; ++i) out[i] = {v[i], v[i], v[i], 255};
      return out;
    }
    case Bc5: {
      auto r = decode_channel_block(b.subspan(0, 8));
      auto g = decode_channel_block(b.subspan(8, 8));
      for (int i = 0; i < 16; ++i) out[i] = {r[i], g[i], 0, 255};
      return out;
    }
  }
  return out;
}

std::optional<std::size_t> level_bytes(Block block, std::uint32_t width, std::uint32_t height) {
  std::size_t bw = (static_cast<std::size_t>(width) + 3) / 4;
  std::size_t bh = (static_cast<std::size_t>(height) + 3) / 4;
  std::size_t n = 0;
  if (__builtin_mul_overflow(bw, bh, &n) || __builtin_mul_overflow(n, block.bytes(), &n)) return std::nullopt;
  return n;
}

Result<Image> decode_blocks(Block block, std::uint32_t width, std::uint32_t height,
                            std::span<const std::uint8_t> data) {
  std::size_t pixels = 0;
  if (__builtin_mul_overflow(static_cast<std::size_t>(width), static_cast<std::size_t>(height), &pixels) ||
      __builtin_mul_overflow(pixels, std::size_t{4}, &pixels))
    return fail("image too large");
  auto need = level_bytes(block, width, height);
  if (!need || *need != data.size()) return fail("block data does not match the image size");
  Image img{width, height, std::vector<std::uint8_t>(pixels, 0)};
  // An image with a zero edge has no blocks; walking the up to 2^30 empty rows of the other edge would
  // only cost time.
  if (pixels == 0) return img;
  const std::size_t bw = (static_cast<std::size_t>(width) + 3) / 4;
  const std::size_t bh = (static_cast<std::size_t>(height) + 3) / 4;
  const std::size_t step = block.bytes();
  const std::uint8_t* src = data.data();
  for (std::size_t by = 0; by < bh; ++by) {
    for (std::size_t bx = 0; bx < bw; ++bx, src += step) {
      Texels t = block.decode({src, step});
      std::size_t cols = std::min<std::size_t>(4, width - 4 * bx);
      std::size_t rows = std::min<std::size_t>(4, height - 4 * by);
      for (std::size_t y = 0; y < rows; ++y) {
        std::uint8_t* row = img.rgba.data() + ((4 * by + y) * width + 4 * bx) * 4;
        std::memcpy(row, t[y * 4].data(), cols * 4);
      }
    }
  }
  return img;
}

Result<Texture> Texture::parse(std::span<const std::uint8_t> data) {
  if (data.size() < 4 || std::memcmp(data.data(), "<DE(", 4) != 0) return fail("not a V2A texture");
  if (data.size() < 16) return fail("truncated texture header");
  Texture t;
  t.data_ = data;
  t.format_ = static_cast<std::uint16_t>(data[4] | data[5] << 8);
  t.mip_count_ = data[7];
  t.width_ = le32(data.data() + 8);
  t.height_ = le32(data.data() + 12);
  return t;
}

Result<std::optional<Block>> Texture::block() const {
  switch (format_) {
    case FORMAT_RAW: return std::optional<Block>();
    case 57: case 58: return std::optional<Block>(Block::Bc1);
    case 61: case 62: return std::optional<Block>(Block::Bc3);
    case 63: return std::optional<Block>(Block::Bc4);
    case 65: return std::optional<Block>(Block::Bc5);
    default: return fail(fmt::format("unknown V2A texture format {}", format_));
  }
}

std::pair<std::uint32_t, std::uint32_t> Texture::size(std::uint32_t level) const {
  if (level >= 32) return {1, 1};
  return {std::max<std::uint32_t>(1, width_ >> level), std::max<std::uint32_t>(1, height_ >> level)};
}

Result<std::span<const std::uint8_t>> Texture::level(std::uint32_t m) const {
  if (m >= mip_count_) return fail("mip index out of range");
  std::size_t f = 0;
  if (__builtin_mul_overflow(static_cast<std::size_t>(m), std::size_t{8}, &f) ||
      __builtin_add_overflow(f, std::size_t{36}, &f))
    return fail("invalid mip");
  if (f > data_.size() || data_.size() - f < 8) return fail("truncated texture header");
  std::size_t stored = le32(data_.data() + f);
  std::size_t relative = le32(data_.data() + f + 4);
  std::size_t start = 0, end = 0;
  if (__builtin_add_overflow(f + 4, relative, &start)) return fail("invalid mip offset");
  if (__builtin_add_overflow(start, stored, &end)) return fail("invalid mip size");
  if (end > data_.size()) return fail("truncated mip");
  auto [w, h] = size(m);
  auto expected = expected_level_bytes(format_, w, h);
  if (!expected) return std::unexpected(expected.error());
  if (stored != *expected)
    return fail(fmt::format("mip {}: {} bytes, expected {} for format {}", m, stored, *expected, format_));
  return data_.subspan(start, stored);
}

Result<Image> decode(std::span<const std::uint8_t> data, std::uint32_t level) {
  auto t = Texture::parse(data);
  if (!t) return std::unexpected(t.error());
  auto bytes = t->level(level);
  if (!bytes) return std::unexpected(bytes.error());
  auto [w, h] = t->size(level);
  auto block = t->block();
  if (!block) return std::unexpected(block.error());
  if (!*block) return Image{w, h, std::vector<std::uint8_t>(bytes->begin(), bytes->end())};
  return decode_blocks(**block, w, h, *bytes);
}

}  // namespace v2a_convert::texture
