// The lit house end to end: the converter's house fixture, an emissive panel and a sun in an app on
// lavapipe with the validation layers on, an HDR camera of 160 x 90 lit by the lighting's plain path with
// its default settings. Once the pipelines have compiled and the world cache has warmed up, 64 frames
// (each with its own frame_rng) are read back and averaged in linear light; every 16 x 16 block's mean
// is within 5 % of the CPU path tracer over Embree that follows the same model (lit_house_reference.hpp).
#include <gtest/gtest.h>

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

TEST(VarnelLightingImage, TheLitHouseAfter64FramesMatchesTheCpuPathTracerInEveryBlock) {
  RenderTestApp t(gpu::Backends::vulkan(), false, true, true);
  auto* rd = t.renderer();
  if (!rd || rd->backend() != gpu::Backend::Vulkan) GTEST_SKIP() << "no Vulkan adapter";
  t.app.add_plugins(varnel::VarnelPlugins::group());
  const auto scene = lit_house::build_scene();
  ASSERT_TRUE(scene) << "the house fixture does not parse";
  const varnel::realtime::VarnelLighting settings;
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
  const auto reference = lit_house::Reference(*scene, sun, settings).image(64);

  std::size_t blocks = 0, off = 0;
  double lit_sum = 0;
  for (std::uint32_t by = 0; by * kBlock < kHeight; ++by) {
    for (std::uint32_t bx = 0; bx * kBlock < kWidth; ++bx) {
      double got[3] = {0, 0, 0}, want[3] = {0, 0, 0};
      std::size_t n = 0;
      for (std::uint32_t y = by * kBlock; y < std::min(kHeight, (by + 1) * kBlock); ++y)
        for (std::uint32_t x = bx * kBlock; x < (bx + 1) * kBlock; ++x, ++n) {
          const std::size_t i = std::size_t{y} * kWidth + x;
          for (int k = 0; k < 3; ++k) got[k] += sum[i * 3 + k] / kAccumulatedFrames;
          want[0] += reference[i].x, want[1] += reference[i].y, want[2] += reference[i].z;
        }
      ++blocks;
      bool differs = false;
      for (int k = 0; k < 3; ++k) {
        got[k] /= double(n), want[k] /= double(n);
        // 5 % of the reference, and a floor of a quarter sRGB level at the block's dark end.
        differs |= std::abs(got[k] - want[k]) > 0.05 * want[k] + 0.001;
      }
      lit_sum += want[1];
      off += differs;
      if (differs)
        ADD_FAILURE() << "block (" << bx << ", " << by << "): image (" << got[0] << ", " << got[1] << ", " << got[2]
                      << "), reference (" << want[0] << ", " << want[1] << ", " << want[2] << ")";
    }
  }
  EXPECT_EQ(off, 0u) << off << " of " << blocks << " blocks differ";
  // The blocks are lit well above the clear colour, so the 5 % say something.
  EXPECT_GT(lit_sum / double(blocks), 0.1);
}

}  // namespace
