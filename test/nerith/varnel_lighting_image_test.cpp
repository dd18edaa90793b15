// The lit house end to end: the converter's house fixture, an emissive panel and a sun in an app on
// lavapipe with the validation layers on, an HDR camera of 160 x 90 lit by the lighting's plain path with
// its default settings, and again with one and with two bounces. Once the pipelines have compiled and
// the world cache has warmed up, 64 frames (each with its own frame_rng) are read back and averaged in
// linear light; every 16 x 16 block's mean is within 5 % of the CPU path tracer over Embree that follows
// the same model (lit_house_reference.hpp) with the same bounce limit.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "lit_house_reference.hpp"
#include "render_fixture.hpp"
#include "varnel/plugins.hpp"
#include "varnel/realtime/frame.hpp"
#include "varnel/scene/binder/bind_group.hpp"

namespace {

using lit_house::kHeight;
using lit_house::kWidth;

constexpr int kAccumulatedFrames = 64;
constexpr int kWarmUpFrames = 16;  // the cache's cells are made and refreshed, and their light reaches later bounces
constexpr std::uint32_t kBlock = 16;

// Block means (rgb per block, rows of blocks from the top) of a linear image given per pixel.
template <class Pixel>
std::vector<std::array<double, 3>> block_means(Pixel&& pixel) {
  std::vector<std::array<double, 3>> out;
  for (std::uint32_t by = 0; by * kBlock < kHeight; ++by)
    for (std::uint32_t bx = 0; bx * kBlock < kWidth; ++bx) {
      std::array<double, 3> mean{0, 0, 0};
      std::size_t n = 0;
      for (std::uint32_t y = by * kBlock; y < std::min(kHeight, (by + 1) * kBlock); ++y)
        for (std::uint32_t x = bx * kBlock; x < (bx + 1) * kBlock; ++x, ++n) {
          const std::array<double, 3> c = pixel(std::size_t{y} * kWidth + x);
          for (int k = 0; k < 3; ++k) mean[k] += c[k];
        }
      for (auto& m : mean) m /= double(n);
      out.push_back(mean);
    }
  return out;
}

// 5 % of the reference, and a floor of a quarter sRGB level at the dark end.
bool within_five_percent(const std::array<double, 3>& got, const std::array<double, 3>& want) {
  for (int k = 0; k < 3; ++k)
    if (std::abs(got[k] - want[k]) > 0.05 * want[k] + 0.001) return false;
  return true;
}

std::vector<std::array<double, 3>> reference_blocks(const lit_house::Scene& scene,
                                                    const varnel::scene::binder::DirectionalLight& sun,
                                                    const varnel::realtime::VarnelLighting& settings) {
  const auto image = lit_house::Reference(scene, sun, settings).image(64);
  return block_means([&](std::size_t i) { return std::array<double, 3>{image[i].x, image[i].y, image[i].z}; });
}

class VarnelLightingImage : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(VarnelLightingImage, TheLitHouseAfter64FramesMatchesTheCpuPathTracerInEveryBlock) {
  RenderTestApp t(gpu::Backends::vulkan(), false, true, true);
  auto* rd = t.renderer();
  if (!rd || rd->backend() != gpu::Backend::Vulkan) GTEST_SKIP() << "no Vulkan adapter";
  t.app.add_plugins(varnel::VarnelPlugins::group());
  const auto scene = lit_house::build_scene();
  ASSERT_TRUE(scene) << "the house fixture does not parse";
  varnel::realtime::VarnelLighting settings;
  settings.max_bounces = GetParam();
  const auto target = lit_house::spawn(t.app, *scene, true, settings);
  auto& render = t.app.render_app()->world();
  const auto lit = [&] { return render.resource<varnel::realtime::VarnelLightingFrameObjects>().lit_views == 1; };
  t.app.update();
  for (int frame = 0; frame < 100 && !lit(); ++frame) {
    rd->wait_for_pipelines();
    t.app.update();
  }
  ASSERT_TRUE(lit()) << "the lighting pass was never added";
  for (int frame = 0; frame < kWarmUpFrames; ++frame) t.app.update();

  std::vector<double> sum(std::size_t{kWidth} * kHeight * 3, 0.0);
  for (int frame = 0; frame < kAccumulatedFrames; ++frame) {
    const auto image = t.capture(target);
    ASSERT_TRUE(image && image->data) << "frame " << frame;
    ASSERT_TRUE(lit()) << "frame " << frame << " was not lit";
    const auto& texels = *image->data;
    ASSERT_EQ(texels.size(), std::size_t{kWidth} * kHeight * 4);
    for (std::size_t i = 0; i < std::size_t{kWidth} * kHeight; ++i)
      for (int k = 0; k < 3; ++k) sum[i * 3 + k] += engine::Color::srgb_to_linear(texels[i * 4 + k] / 255.0f);
  }
  t.expect_no_errors();

  auto& binder = render.resource_mut<varnel::scene::binder::RaytracingSceneBinder>();
  ASSERT_EQ(binder.lights.directional_lights().size(), 1u);
  const auto sun = binder.lights.directional_lights()[0];
  const auto got = block_means([&](std::size_t i) {
    return std::array<double, 3>{sum[i * 3] / kAccumulatedFrames, sum[i * 3 + 1] / kAccumulatedFrames,
                                 sum[i * 3 + 2] / kAccumulatedFrames};
  });
  const auto want = reference_blocks(*scene, sun, settings);
  ASSERT_EQ(got.size(), want.size());
  const std::uint32_t columns = (kWidth + kBlock - 1) / kBlock;
  std::size_t off = 0;
  double lit_sum = 0;
  for (std::size_t b = 0; b < got.size(); ++b) {
    lit_sum += want[b][1];
    if (within_five_percent(got[b], want[b])) continue;
    ++off;
    ADD_FAILURE() << "block (" << b % columns << ", " << b / columns << "): image (" << got[b][0] << ", " << got[b][1]
                  << ", " << got[b][2] << "), reference (" << want[b][0] << ", " << want[b][1] << ", " << want[b][2]
                  << ")";
  }
  EXPECT_EQ(off, 0u) << off << " of " << got.size() << " blocks differ";
  // The blocks are lit well above the clear colour, so the 5 % say something.
  EXPECT_GT(lit_sum / double(got.size()), 0.1);
}

// The default limit (3), and the one- and two-bounce paths, which end in the cache at their first and
// second hit at the latest. (After a diffuse draw a path ends at its first hit anyway, so here the
// limit changes little: the check is of each limit's values, not of their differences.)
INSTANTIATE_TEST_SUITE_P(Bounces, VarnelLightingImage, ::testing::Values(3u, 1u, 2u),
                         [](const ::testing::TestParamInfo<std::uint32_t>& p) {
                           return "MaxBounces" + std::to_string(p.param);
                         });

}  // namespace
