// Texel work on the CPU: mip chains, content keys and single-texel reads, the block reads checked against
// the converter's own block decoder.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "app/assets/model_mips/texels.hpp"
#include "texture/texture.hpp"

namespace skarvendel_host::app::model_mips {
namespace {

using engine::Image;
using engine::Rgba8;
using engine::TextureFormat;

std::vector<std::uint8_t> texels(std::initializer_list<std::array<std::uint8_t, 4>> list) {
  std::vector<std::uint8_t> out;
  for (const auto& t : list) out.insert(out.end(), t.begin(), t.end());
  return out;
}

std::vector<std::uint8_t> pattern(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> out(std::size_t{w} * h * 4);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(i * 37 + i / 4 * 11);
  return out;
}

TEST(RgbaMipChain, LevelsAndTheRoundedAverage) {
  const auto one = build_rgba_mip_chain(texels({{1, 2, 3, 4}}), 1, 1);
  EXPECT_EQ(one.levels, 1u);
  EXPECT_EQ(one.data, texels({{1, 2, 3, 4}}));

  // (sum + 2) / 4: 1 + 2 + 2 + 2 gives 2, 1 + 1 + 1 + 2 gives 1, 0 + 255 twice gives 128.
  const auto square =
      build_rgba_mip_chain(texels({{1, 1, 0, 0}, {2, 1, 255, 0}, {2, 1, 0, 255}, {2, 2, 255, 255}}), 2, 2);
  ASSERT_EQ(square.levels, 2u);
  EXPECT_EQ(std::vector<std::uint8_t>(square.data.begin() + 16, square.data.end()), texels({{2, 1, 128, 128}}));

  // A 2 x 1 level reuses its only row: (0 + 255 + 0 + 255 + 2) / 4.
  const auto wide = build_rgba_mip_chain(texels({{0, 0, 0, 0}, {255, 255, 255, 255}}), 2, 1);
  ASSERT_EQ(wide.levels, 2u);
  EXPECT_EQ(std::vector<std::uint8_t>(wide.data.begin() + 8, wide.data.end()), texels({{128, 128, 128, 128}}));

  // 3 x 3 goes straight to 1 x 1 from the four top-left texels.
  std::vector<std::uint8_t> nine(36, 0);
  for (int i : {0, 1, 3, 4}) nine[i * 4] = 100;  // the top-left 2 x 2
  for (int i : {2, 5, 6, 7, 8}) nine[i * 4] = 250;
  const auto odd = build_rgba_mip_chain(nine, 3, 3);
  ASSERT_EQ(odd.levels, 2u);
  EXPECT_EQ(odd.data.size(), 40u);
  EXPECT_EQ(odd.data[36], 100);

  // 1 x 4: each texel of the 1 x 2 level reads its column twice.
  const auto tall = build_rgba_mip_chain(texels({{10, 0, 0, 0}, {20, 0, 0, 0}, {30, 0, 0, 0}, {41, 0, 0, 0}}), 1, 4);
  ASSERT_EQ(tall.levels, 3u);
  EXPECT_EQ(tall.data[16], (10 + 10 + 20 + 20 + 2) / 4);
  EXPECT_EQ(tall.data[20], (30 + 30 + 41 + 41 + 2) / 4);
  EXPECT_EQ(tall.data[24], (15 + 15 + 36 + 36 + 2) / 4);

  const auto big = build_rgba_mip_chain(pattern(256, 64), 256, 64);
  EXPECT_EQ(big.levels, 9u);
  std::size_t expected = 0;
  for (std::size_t w = 256, h = 64;; w = std::max<std::size_t>(1, w / 2), h = std::max<std::size_t>(1, h / 2)) {
    expected += w * h * 4;
    if (w == 1 && h == 1) break;
  }
  EXPECT_EQ(big.data.size(), expected);

  const auto square_pot = build_rgba_mip_chain(pattern(128, 128), 128, 128);
  EXPECT_EQ(square_pot.data.capacity(), 128u * 128 * 4 + 128u * 128 * 4 / 3 + 16)
      << "built in the buffer reserved up front";

  EXPECT_EQ(build_rgba_mip_chain(pattern(4, 4), 4, 5).levels, 0u) << "a base that does not fit its size";
  EXPECT_EQ(build_rgba_mip_chain({}, 0, 0).levels, 0u);
}

TEST(ContentKey, EqualExactlyForEqualDataFormatSizeAndSampler) {
  const auto data = pattern(8, 4);
  const auto key =
      texture_content_key(data, 8, 4, TextureFormat::Rgba8UnormSrgb, engine::ImageSampler::default_sampler());
  EXPECT_EQ(key,
            texture_content_key(data, 8, 4, TextureFormat::Rgba8UnormSrgb, engine::ImageSampler::default_sampler()));
  EXPECT_EQ(ContentKeyHash{}(key),
            ContentKeyHash{}(texture_content_key(data, 8, 4, TextureFormat::Rgba8UnormSrgb, {})));

  auto changed = data;
  changed[77] ^= 1;
  engine::ImageSampler labelled = engine::ImageSampler::linear();
  labelled.descriptor->label = "a";
  engine::ImageSampler anisotropic = engine::ImageSampler::linear();
  anisotropic.descriptor->anisotropy_clamp = 8;
  const ContentKey others[] = {
      texture_content_key(changed, 8, 4, TextureFormat::Rgba8UnormSrgb, {}),
      texture_content_key(data, 8, 4, TextureFormat::Rgba8Unorm, {}),
      texture_content_key(data, 4, 8, TextureFormat::Rgba8UnormSrgb, {}),
      texture_content_key(data, 8, 4, TextureFormat::Rgba8UnormSrgb, engine::ImageSampler::linear()),
      texture_content_key(data, 8, 4, TextureFormat::Rgba8UnormSrgb, engine::ImageSampler::nearest()),
      texture_content_key(data, 8, 4, TextureFormat::Rgba8UnormSrgb, labelled),
      texture_content_key(data, 8, 4, TextureFormat::Rgba8UnormSrgb, anisotropic),
  };
  for (std::size_t i = 0; i < std::size(others); ++i) {
    SCOPED_TRACE(i);
    EXPECT_NE(others[i], key);
    for (std::size_t j = 0; j < i; ++j) EXPECT_NE(others[i], others[j]);
  }
  // Zero tails of different lengths, and every length up to a few blocks, hash apart.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> seen;
  for (std::size_t n = 0; n <= 40; ++n) {
    const auto h = hash_texels(std::vector<std::uint8_t>(n, 0));
    for (const auto& other : seen) EXPECT_NE(h, other) << n;
    seen.push_back(h);
  }
}

Image image_of(TextureFormat format, std::uint32_t w, std::uint32_t h, std::vector<std::uint8_t> data) {
  Image image;
  image.format = format;
  image.size = {w, h, 1};
  image.data = std::move(data);
  return image;
}

TEST(SampleTexel, PlainFormatsBoundsAndUnsupportedFormats) {
  const Image rgba = image_of(TextureFormat::Rgba8Unorm, 2, 2,
                              texels({{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}}));
  EXPECT_EQ(sample_texel(rgba, 1, 1), (Rgba8{13, 14, 15, 16}));
  EXPECT_EQ(sample_texel(rgba, 2, 0), std::nullopt);
  EXPECT_EQ(sample_texel(rgba, 0, 2), std::nullopt);
  Image bgra = rgba;
  bgra.format = TextureFormat::Bgra8UnormSrgb;
  EXPECT_EQ(sample_texel(bgra, 1, 0), (Rgba8{7, 6, 5, 8}));
  EXPECT_EQ(sample_texel(image_of(TextureFormat::Rgba16Unorm, 1, 1, std::vector<std::uint8_t>(8)), 0, 0), std::nullopt);
  EXPECT_EQ(sample_texel(image_of(TextureFormat::Rgba8Unorm, 2, 2, std::vector<std::uint8_t>(12)), 1, 1), std::nullopt)
      << "data shorter than the texel's place";
  Image empty = rgba;
  empty.data.reset();
  EXPECT_EQ(sample_texel(empty, 0, 0), std::nullopt);
}

// Texel `index` of one 4 x 4 block image.
Rgba8 block_texel(TextureFormat format, std::span<const std::uint8_t> block, unsigned index) {
  const auto got =
      sample_texel(image_of(format, 4, 4, std::vector<std::uint8_t>(block.begin(), block.end())), index % 4, index / 4);
  EXPECT_TRUE(got);
  return got.value_or(Rgba8{});
}

// A BC3 block of an opaque alpha block and the colour block `colour`.
std::array<std::uint8_t, 16> bc3_of(const std::array<std::uint8_t, 8>& colour) {
  std::array<std::uint8_t, 16> out{255, 255};
  std::copy(colour.begin(), colour.end(), out.begin() + 8);
  return out;
}

TEST(SampleTexel, BlockEdgeCases) {
  // c0 = c1 = pure red: with punch-through (BC1) index 3 is transparent black; inside BC3 it is the colour.
  const std::array<std::uint8_t, 8> equal{0x00, 0xF8, 0x00, 0xF8, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(block_texel(TextureFormat::Bc1RgbaUnorm, equal, 0), (Rgba8{0, 0, 0, 0}));
  EXPECT_EQ(block_texel(TextureFormat::Bc3RgbaUnorm, bc3_of(equal), 15), (Rgba8{255, 0, 0, 255}));
  // Punch-through index 2 is the plain average.
  const std::array<std::uint8_t, 8> three{0x00, 0x00, 0x1F, 0x00, 0xAA, 0xAA, 0xAA, 0xAA};
  EXPECT_EQ(block_texel(TextureFormat::Bc1RgbaUnorm, three, 0), (Rgba8{0, 0, 127, 255}));
  EXPECT_EQ(block_texel(TextureFormat::Bc3RgbaUnorm, bc3_of(three), 0), (Rgba8{0, 0, 85, 255}));

  // Endpoints widen by bit replication, as the converter widens them: red 4 is 33 and green 2 is 8.
  const std::array<std::uint8_t, 8> dim{0x40, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  EXPECT_EQ(block_texel(TextureFormat::Bc1RgbaUnorm, dim, 0), (Rgba8{33, 8, 0, 255}));

  // e0 = 10 < e1 = 200: six-value mode, index 6 is 0 and index 7 is 255 (read as BC5's red channel).
  std::array<std::uint8_t, 16> alpha{10, 200};
  const std::uint64_t bits = 6ull | 7ull << 3 | 2ull << 6 | 1ull << 9;
  for (int i = 0; i < 6; ++i) alpha[2 + i] = static_cast<std::uint8_t>(bits >> (8 * i));
  EXPECT_EQ(block_texel(TextureFormat::Bc5RgUnorm, alpha, 0).r, 0);
  EXPECT_EQ(block_texel(TextureFormat::Bc5RgUnorm, alpha, 1).r, 255);
  EXPECT_EQ(block_texel(TextureFormat::Bc5RgUnorm, alpha, 2).r, (4 * 10 + 1 * 200) / 5);
  EXPECT_EQ(block_texel(TextureFormat::Bc5RgUnorm, alpha, 3).r, 200);
  EXPECT_EQ(block_texel(TextureFormat::Bc5RgUnorm, alpha, 4).r, 10);

  // Blocks are found row by row: an 8 x 8 BC1 image of four solid blocks.
  std::vector<std::uint8_t> grid;
  for (std::uint16_t colour : {0xF800, 0x07E0, 0x001F, 0xFFFF}) {
    grid.insert(grid.end(), {static_cast<std::uint8_t>(colour), static_cast<std::uint8_t>(colour >> 8),
                             static_cast<std::uint8_t>(colour), static_cast<std::uint8_t>(colour >> 8), 0, 0, 0, 0});
  }
  const Image bc1 = image_of(TextureFormat::Bc1RgbaUnormSrgb, 8, 8, grid);
  EXPECT_EQ(sample_texel(bc1, 5, 1), (Rgba8{0, 255, 0, 255}));
  EXPECT_EQ(sample_texel(bc1, 2, 6), (Rgba8{0, 0, 255, 255}));
  EXPECT_EQ(sample_texel(bc1, 7, 7), (Rgba8{255, 255, 255, 255}));
  EXPECT_EQ(sample_texel(bc1, 8, 7), std::nullopt);
}

// The converter decodes each block whole; every texel read here matches it exactly: one widening of the
// endpoints, one palette choice, transparency and channel blocks alike.
TEST(SampleTexel, AgreesWithTheConvertersBlockDecoder) {
  using Converter = v2a_convert::texture::Block;
  std::mt19937 random(1234);
  struct Format {
    TextureFormat format;
    Converter block;
  };
  const Format formats[] = {{TextureFormat::Bc1RgbaUnorm, Converter(Converter::Bc1)},
                            {TextureFormat::Bc3RgbaUnormSrgb, Converter(Converter::Bc3)},
                            {TextureFormat::Bc5RgUnorm, Converter(Converter::Bc5)}};
  for (const Format& f : formats) {
    SCOPED_TRACE(static_cast<int>(f.format));
    for (int round = 0; round < 200; ++round) {
      // 8 x 4 texels: two blocks side by side; every fourth round has equal colour endpoints.
      std::vector<std::uint8_t> data(2 * f.block.bytes());
      for (auto& b : data) b = static_cast<std::uint8_t>(random());
      if (round % 4 == 0 && f.block != Converter::Bc5) {
        const std::size_t colour = f.block == Converter::Bc3 ? 8 : 0;
        data[colour + 2] = data[colour];
        data[colour + 3] = data[colour + 1];
      }
      const Image image = image_of(f.format, 8, 4, data);
      for (std::size_t b = 0; b < 2; ++b) {
        const auto expected = f.block.decode(std::span(data).subspan(b * f.block.bytes(), f.block.bytes()));
        for (unsigned i = 0; i < 16; ++i) {
          const auto got = sample_texel(image, static_cast<std::uint32_t>(4 * b + i % 4), i / 4);
          ASSERT_TRUE(got);
          const auto& want = expected[i];
          EXPECT_EQ((std::array<std::uint8_t, 4>{got->r, got->g, got->b, got->a}), want)
              << "block " << b << " texel " << i;
        }
      }
    }
  }
}

}  // namespace
}  // namespace skarvendel_host::app::model_mips
