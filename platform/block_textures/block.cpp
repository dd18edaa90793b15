/*
 * Turns 4x4 blocks of packed bits into RGBA texels and lays them into a whole image level. Two
 * primitives do the unpacking: a colour block of two 16-bit endpoints with 2-bit indices, and a
 * channel block of two 8-bit endpoints with 3-bit indices. Block::decode and decode_bc2_block
 * combine them per encoding, and place_block copies each result to its place, cut off at the
 * level's edges. No state is kept between blocks.
 */
#include "block_textures/block.hpp"

#include <algorithm>
#include <cstring>

namespace bc {

namespace {
// Repeats each field's top bits in its low bits so the full range is reached: a 5-bit 31 becomes
// 248 | 7 = 255, and 16 becomes 128 | 4 = 132.
std::array<std::uint8_t, 4> expand565(std::uint16_t c) {
  std::uint8_t r5 = c >> 11, g6 = (c >> 5) & 0x3F, b5 = c & 0x1F;
  return {static_cast<std::uint8_t>(r5 << 3 | r5 >> 2), static_cast<std::uint8_t>(g6 << 2 | g6 >> 4),
          static_cast<std::uint8_t>(b5 << 3 | b5 >> 2), 255};
}
std::uint32_t le32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
}  // namespace

std::array<std::uint8_t, 8> bc4_palette(std::uint8_t a, std::uint8_t b) {
  std::array<std::uint8_t, 8> p{a, b, 0, 0, 0, 0, 0, 0};
  // The endpoints' order selects the mode, and equal endpoints take the second branch. With a =
  // 70, b = 0 the six steps are 60, 50 ... 10; with a = 10, b = 60 only four follow, 20, 30, 40,
  // 50, and the last two entries are fixed at 0 and 255.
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
  // The six index bytes form one 48-bit little-endian number because a 3-bit index can straddle
  // bytes: texel 5 uses bits 15 to 17, from b[3] and b[4].
  for (int i = 0; i < 6; ++i) bits |= std::uint64_t(b[2 + i]) << (8 * i);
  std::array<std::uint8_t, 16> out;
  for (unsigned i = 0; i < 16; ++i) out[i] = palette[(bits >> (3 * i)) & 7];
  return out;
}

Texels decode_colour_block(std::span<const std::uint8_t> b, bool allow_transparency) {
  auto c0 = static_cast<std::uint16_t>(b[0] | b[1] << 8);
  auto c1 = static_cast<std::uint16_t>(b[2] | b[3] << 8);
  std::array<std::array<std::uint8_t, 4>, 4> p{expand565(c0), expand565(c1), {}, {}};
  // The raw 16-bit values are compared, not the expanded colours. Here index 2 is the midpoint and
  // index 3 is transparent black.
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

Texels decode_bc2_block(std::span<const std::uint8_t> b) {
  // Alpha has its own half of the block, so the endpoints' order must not switch on the
  // transparent mode.
  Texels out = decode_colour_block(b.subspan(8, 8), false);
  for (unsigned i = 0; i < 16; ++i) {
    const std::uint8_t nibble = (b[i / 2] >> (4 * (i % 2))) & 0xF;
    // 17 maps 0..15 exactly onto 0..255: 8 gives 136, 15 gives 255.
    out[i][3] = static_cast<std::uint8_t>(nibble * 17);
  }
  return out;
}

Texels Block::decode(std::span<const std::uint8_t> b) const {
  Texels out{};
  switch (kind_) {
    case Bc1: return decode_colour_block(b, true);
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

std::optional<std::size_t> level_bytes_with(std::size_t block_bytes, std::uint32_t width, std::uint32_t height) {
  // Widened before adding 3, so a width near the 32-bit limit cannot wrap. Partial blocks count
  // whole: 5 texels need 2 blocks.
  std::size_t bw = (static_cast<std::size_t>(width) + 3) / 4;
  std::size_t bh = (static_cast<std::size_t>(height) + 3) / 4;
  std::size_t n = 0;
  if (__builtin_mul_overflow(bw, bh, &n) || __builtin_mul_overflow(n, block_bytes, &n)) return std::nullopt;
  return n;
}

bool decode_level(Block block, std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> data,
                  std::span<std::uint8_t> rgba) {
  return decode_level([block](std::span<const std::uint8_t> b) { return block.decode(b); }, block.bytes(), width,
                      height, data, rgba);
}

void detail::place_block(const Texels& t, std::size_t bx, std::size_t by, std::uint32_t width, std::uint32_t height,
                         std::uint8_t* rgba) {
  // For width 5, block column 1 has one texel column left. The unsigned subtraction needs 4 * bx <
  // width, which the block counts in decode_level ensure.
  const std::size_t cols = std::min<std::size_t>(4, width - 4 * bx);
  const std::size_t rows = std::min<std::size_t>(4, height - 4 * by);
  for (std::size_t y = 0; y < rows; ++y)
    std::memcpy(rgba + ((4 * by + y) * width + 4 * bx) * 4, t[y * 4].data(), cols * 4);
}

}  // namespace bc
