/*
 * Works on raw texel bytes in three independent ways: it halves an RGBA8 level down to 1 x 1,
 * condenses a texture to a key for finding duplicates, and reads one texel back out of plain or
 * block-compressed data. A key joins the hash of the bytes with the hash of a text form of the
 * sampler, and ContentKeyHash folds the whole key into one bucket number. A single-texel read
 * finds the block, checks that it lies inside the data and only then hands it to the BC decoders.
 * No state is kept between calls, so there is no call order to respect.
 */
#include "app/assets/model_mips/texels.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

#include "block_textures/block.hpp"
#include "app/frame/sip_hash.hpp"

namespace skarvendel_host::app::model_mips {

namespace {

using engine::Rgba8;
using engine::TextureFormat;

// Each step can be undone (a shift-xor, or a product with an odd constant modulo 2^64), so two
// different inputs cannot end in the same output; the steps only spread the bits.
std::uint64_t final_mix(std::uint64_t k) {
  k ^= k >> 33;
  k *= 0xff51afd7ed558ccdull;
  k ^= k >> 33;
  k *= 0xc4ceb9fe1a85ec53ull;
  k ^= k >> 33;
  return k;
}

// The result is hashed, so any change of wording, order or number format changes the sampler part
// of every key with an explicit descriptor. Unset options print "none", which keeps them apart
// from a value of 0.
std::string sampler_text(const engine::ImageSampler& sampler) {
  if (!sampler.descriptor) return "default";
  const auto& d = *sampler.descriptor;
  auto optional_number = [](const auto& v) {
    return v ? fmt::format("{}", static_cast<int>(*v)) : std::string("none");
  };
  // The label goes last with its length, so that no label can imitate other settings.
  return fmt::format(
      "descriptor address={},{},{} filter={},{},{} lod={}..{} compare={} anisotropy={} border={} label={}",
      static_cast<int>(d.address_mode_u), static_cast<int>(d.address_mode_v), static_cast<int>(d.address_mode_w),
      static_cast<int>(d.mag_filter), static_cast<int>(d.min_filter), static_cast<int>(d.mipmap_filter),
      d.lod_min_clamp, d.lod_max_clamp, optional_number(d.compare), d.anisotropy_clamp, optional_number(d.border_color),
      d.label ? fmt::format("{}:{}", d.label->size(), *d.label) : "none");
}

}  // namespace

MipChain build_rgba_mip_chain(std::span<const std::uint8_t> base, std::uint32_t width, std::uint32_t height) {
  MipChain chain;
  const std::uint64_t texels = std::uint64_t{width} * height;
  // The division comes first so that texels * 4 cannot overflow in the last test. For 2 x 2
  // texels, 18 bytes pass the second test (4 > 4 is false) and fail the third (18 != 16).
  if (texels == 0 || texels > base.size() / 4 || base.size() != texels * 4) return chain;
  // The smaller levels of a square texture add up to about a third of the base. Long thin ones
  // need more: 8 x 1 takes 60 bytes in all against 58 reserved, so the resize below may still
  // reallocate.
  chain.data.reserve(base.size() + base.size() / 3 + 16);
  chain.data.assign(base.begin(), base.end());
  chain.levels = 1;
  std::size_t current = 0;
  std::size_t w = width, h = height;
  while (w > 1 || h > 1) {
    // Halving rounds down but stops at 1, so 5 x 3 gives 2 x 1 and then 1 x 1, three levels in
    // all. The last column or row of an odd side above 1 is not sampled.
    const std::size_t nw = std::max<std::size_t>(1, w / 2), nh = std::max<std::size_t>(1, h / 2);
    const std::size_t next = chain.data.size();
    chain.data.resize(next + nw * nh * 4);
    // Both pointers are taken after the resize, which may have moved the buffer; between levels
    // only the offset `current` is carried over.
    const std::uint8_t* src = chain.data.data() + current;
    std::uint8_t* dst = chain.data.data() + next;
    for (std::size_t y = 0; y < nh; ++y) {
      // The clamp acts only once a side has shrunk to 1: with h = 1 both rows are row 0, so the
      // texel pair is counted twice and the divisor stays 4.
      const std::size_t y0 = std::min(2 * y, h - 1), y1 = std::min(2 * y + 1, h - 1);
      for (std::size_t x = 0; x < nw; ++x) {
        const std::size_t x0 = std::min(2 * x, w - 1), x1 = std::min(2 * x + 1, w - 1);
        const std::uint8_t* a = src + (y0 * w + x0) * 4;
        const std::uint8_t* b = src + (y0 * w + x1) * 4;
        const std::uint8_t* c = src + (y1 * w + x0) * 4;
        const std::uint8_t* d = src + (y1 * w + x1) * 4;
        // The sum is formed in int, so it cannot wrap at 255, and the + 2 rounds to nearest: 10,
        // 10, 11, 11 gives 44 / 4 = 11.
        for (int ch = 0; ch < 4; ++ch) *dst++ = static_cast<std::uint8_t>((a[ch] + b[ch] + c[ch] + d[ch] + 2) / 4);
      }
    }
    current = next;
    w = nw;
    h = nh;
    ++chain.levels;
  }
  return chain;
}

std::pair<std::uint64_t, std::uint64_t> hash_texels(std::span<const std::uint8_t> data) {
  constexpr std::uint64_t c1 = 0x87c37b91114253d5ull, c2 = 0x4cf5ad432745937full;
  const std::uint64_t len = data.size();
  // With the length in the seed, data that differ only in trailing zero bytes start from different
  // states, although their padded tails look alike.
  std::uint64_t h1 = 0x9E3779B97F4A7C15ull ^ (len * 0xC2B2AE3D27D4EB4Full);
  std::uint64_t h2 = std::rotl(h1, 29) ^ 0x165667B19E3779F9ull;
  auto mix1 = [&](std::uint64_t k) {
    k *= c1;
    k = std::rotl(k, 31);
    k *= c2;
    h1 ^= k;
  };
  auto mix2 = [&](std::uint64_t k) {
    k *= c2;
    k = std::rotl(k, 33);
    k *= c1;
    h2 ^= k;
  };
  const std::uint8_t* p = data.data();
  const std::size_t blocks = data.size() / 16;
  for (std::size_t i = 0; i < blocks; ++i, p += 16) {
    // The lanes feed each other: h1 takes in the old h2, then h2 takes in the new h1. The blocks
    // therefore have to be taken in order, and swapping the two halves changes the hash.
    mix1(load_le64(p));
    h1 = std::rotl(h1, 27);
    h1 += h2;
    h1 = h1 * 5 + 0x52dce729;
    mix2(load_le64(p + 8));
    h2 = std::rotl(h2, 31);
    h2 += h1;
    h2 = h2 * 5 + 0x38495ab5;
  }
  // The last 1 to 15 bytes are padded with zeros to a full block: 20 bytes make one block and a
  // tail of 4. Empty data skips this, so memcpy is not given a null pointer.
  if (const std::size_t rest = data.size() % 16) {
    std::uint8_t tail[16] = {};
    std::memcpy(tail, p, rest);
    mix1(load_le64(tail));
    mix2(load_le64(tail + 8));
  }
  h1 ^= len;
  h2 ^= len;
  h1 += h2;
  h2 += h1;
  h1 = final_mix(h1);
  h2 = final_mix(h2);
  h1 += h2;
  h2 += h1;
  return {h1, h2};
}

std::uint64_t hash_sampler(const engine::ImageSampler& sampler) { return sip_hash13(sampler_text(sampler)); }

// This only picks the bucket; operator== decides whether keys match. Width and height sit in
// separate halves of one word, so 256 x 512 and 512 x 256 give different products.
std::size_t ContentKeyHash::operator()(const ContentKey& k) const noexcept {
  std::uint64_t h = k.data_low ^ std::rotl(k.data_high, 17) ^ std::rotl(k.sampler, 41);
  h ^= (static_cast<std::uint64_t>(k.width) << 32 | k.height) * 0x9E3779B97F4A7C15ull;
  h ^= static_cast<std::uint64_t>(k.format) * 0xC2B2AE3D27D4EB4Full;
  return static_cast<std::size_t>(final_mix(h));
}

ContentKey texture_content_key(std::span<const std::uint8_t> data, std::uint32_t width, std::uint32_t height,
                               engine::TextureFormat format, const engine::ImageSampler& sampler) {
  const auto [low, high] = hash_texels(data);
  // The values must follow the member order of ContentKey: swapping low with high, or width with
  // height, would still compile.
  return ContentKey{low, high, format, width, height, hash_sampler(sampler)};
}

// The whole block is decoded to pick one entry, which suits single reads better than a loop over
// an image.
Rgba8 decode_bc1_texel(std::span<const std::uint8_t> block, unsigned index, bool punch_through) {
  const auto t = bc::decode_colour_block(block.first(8), punch_through)[index];
  return Rgba8{t[0], t[1], t[2], t[3]};
}

std::uint8_t decode_bc4_value(std::span<const std::uint8_t> block, unsigned index) {
  return bc::decode_channel_block(block.first(8))[index];
}

std::optional<Rgba8> sample_texel(const engine::Image& image, std::uint32_t x, std::uint32_t y) {
  if (!image.data || x >= image.width() || y >= image.height()) return std::nullopt;
  const engine::FormatInfo info = engine::format_info(image.format);
  if (info.block_width == 0 || info.block_height == 0 || info.block_bytes == 0) return std::nullopt;
  // Partial blocks count as whole ones. At 10 texels wide with 4 x 4 blocks a row has 3 blocks, so
  // texel (9, 5) lies in block 3 * 1 + 2 = 5, at index 1 + 4 * 1 = 5 within it.
  const std::uint64_t blocks_per_row = (std::uint64_t{image.width()} + info.block_width - 1) / info.block_width;
  const std::uint64_t block_index = blocks_per_row * (y / info.block_height) + x / info.block_width;
  const std::vector<std::uint8_t>& data = *image.data;
  std::uint64_t offset = 0, end = 0;
  if (__builtin_mul_overflow(block_index, std::uint64_t{info.block_bytes}, &offset) ||
      __builtin_add_overflow(offset, std::uint64_t{info.block_bytes}, &end) || end > data.size())
    return std::nullopt;
  const std::uint8_t* p = data.data() + offset;
  const unsigned index = (x % info.block_width) + info.block_width * (y % info.block_height);
  const std::span<const std::uint8_t> block(p, info.block_bytes);
  // The sRGB formats share a case with their linear twins: the stored values are returned without
  // conversion.
  switch (image.format) {
    case TextureFormat::Rgba8Unorm:
    case TextureFormat::Rgba8UnormSrgb:
      if (info.block_bytes != 4) return std::nullopt;
      return Rgba8{p[0], p[1], p[2], p[3]};
    case TextureFormat::Bgra8Unorm:
    case TextureFormat::Bgra8UnormSrgb: return Rgba8{p[2], p[1], p[0], p[3]};
    case TextureFormat::Bc1RgbaUnorm:
    case TextureFormat::Bc1RgbaUnormSrgb:
      if (info.block_bytes != 8) return std::nullopt;
      return decode_bc1_texel(block, index, true);
    case TextureFormat::Bc3RgbaUnorm:
    case TextureFormat::Bc3RgbaUnormSrgb: {
      if (info.block_bytes != 16) return std::nullopt;
      // A BC3 block holds its alpha in the first 8 bytes and its colour in the last 8, so the
      // alpha from the colour half is replaced below.
      Rgba8 texel = decode_bc1_texel(block.subspan(8), index, false);
      texel.a = decode_bc4_value(block, index);
      return texel;
    }
    case TextureFormat::Bc5RgUnorm:
      if (info.block_bytes != 16) return std::nullopt;
      // BC5 stores only red and green; blue is returned as 0 and not rebuilt from the other two.
      return Rgba8{decode_bc4_value(block, index), decode_bc4_value(block.subspan(8), index), 0, 255};
    default: return std::nullopt;
  }
}

}  // namespace skarvendel_host::app::model_mips
