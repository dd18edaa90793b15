// The hero's 3D-model image in the HD 2D view: the shrink factor from the sprite entry and the block
// averaging from premultiplied to straight alpha.
#include <gtest/gtest.h>

#include "app/hd_hero/hd_hero.hpp"

namespace skarvendel_host::app::hd_hero {
namespace {

TEST(HdHeroSprite, FactorAndOutputSize) {
  const std::vector<std::uint8_t> clear(std::size_t{kRenderSize} * kRenderSize * 4, 0);
  struct Case {
    std::optional<std::pair<float, float>> sizes;
    std::uint32_t g, size;
  };
  for (const Case& c : {Case{std::pair{4.7f, 1.0f}, 4, 160}, Case{std::pair{47.0f, 10.0f}, 4, 160},
                        Case{std::pair{320.0f, 1.0f}, 8, 80}, Case{std::pair{0.5f, 1.0f}, 1, 640},
                        Case{std::pair{3.0f, 0.0f}, 3, 213}, Case{std::nullopt, 1, 640}}) {
    const std::uint32_t g = hd_hero_factor(c.sizes);
    EXPECT_EQ(g, c.g);
    const HeroSprite s = downsample_hd_hero(clear, g, 64, 128);
    EXPECT_EQ(s.width, c.size);
    EXPECT_EQ(s.height, c.size);
    EXPECT_TRUE(std::all_of(s.rgba.begin(), s.rgba.end(), [](std::uint8_t b) { return b == 0; }))
        << "transparent blocks give (0, 0, 0, 0)";
  }
  EXPECT_EQ(downsample_hd_hero(clear, 1, 800, 700).width, 800u) << "a larger slot keeps its size";
  EXPECT_TRUE(downsample_hd_hero(std::vector<std::uint8_t>(16), 1, 0, 0).rgba.empty());
}

TEST(HdHeroSprite, BlocksTurnStraightAlpha) {
  std::vector<std::uint8_t> src(std::size_t{kRenderSize} * kRenderSize * 4, 0);
  const auto put = [&](std::uint32_t x, std::uint32_t y, std::array<std::uint8_t, 4> p) {
    std::copy(p.begin(), p.end(), src.begin() + (std::size_t{y} * kRenderSize + x) * 4);
  };
  put(1, 1, {255, 255, 255, 255});  // one white pixel of the first 2 x 2 block
  put(2, 0, {64, 0, 32, 128});      // premultiplied half-alpha (128, 0, 64)
  put(3, 0, {64, 0, 32, 128});
  const HeroSprite s = downsample_hd_hero(src, 2, 0, 0);
  ASSERT_EQ(s.width, 320u);
  EXPECT_EQ((std::array{s.rgba[0], s.rgba[1], s.rgba[2], s.rgba[3]}), (std::array<std::uint8_t, 4>{255, 255, 255, 64}));
  // Sums (128, 0, 64, 256): colour (128 x 255 + 128) / 256 = 128, alpha (256 + 2) / 4 = 64.
  EXPECT_EQ((std::array{s.rgba[4], s.rgba[5], s.rgba[6], s.rgba[7]}), (std::array<std::uint8_t, 4>{128, 0, 64, 64}));
  EXPECT_EQ(s.rgba[8 + 3], 0);
}

}  // namespace
}  // namespace skarvendel_host::app::hd_hero
