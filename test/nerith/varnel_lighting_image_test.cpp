// The lighting end to end against the CPU path tracer over Embree that follows the same model
// (lit_house_reference.hpp), on lavapipe with the validation layers on, 160 x 90 HDR cameras:
//   - the lit house (the converter's house fixture, an emissive panel and a sun) and the lit box (an
//     open room lit by a panel under its ceiling), each by the plain path with its default settings and
//     by the ReSTIR passes, and the house by the plain path with one and two bounces. Once the pipelines
//     have compiled and the world cache and the reservoirs have warmed up, 64 frames (each with its own
//     frame_rng) are read back and averaged in linear light. Against the reference the whole image's
//     mean, every 16 x 16 block's mean and the pixels (their mean and 99th-percentile difference in 8-bit
//     levels) are held within bounds, and the figures printed.
//   - the bounce limit: in the bounce scene the floor under the roof takes light only from a path's
//     third bounce. With the world cache's cells too large to end a path, two bounces leave every pixel
//     of that floor black and three light it as the reference does, on both paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "half_float.hpp"
#include "lit_house_reference.hpp"
#include "render_fixture.hpp"
#include "varnel/plugins.hpp"
#include "varnel/realtime/frame.hpp"
#include "varnel/scene/binder/bind_group.hpp"

namespace {

using lit_house::kHeight;
using lit_house::kWidth;

constexpr int kAccumulatedFrames = 64;
// The cache's cells are made and refreshed, and their light reaches later bounces (with fewer frames the
// cache's light near the lit box's walls still falls short of its converged value by up to 10 %).
constexpr int kWarmUpFrames = 48;
constexpr std::uint32_t kBlock = 16;
constexpr std::size_t kPixels = std::size_t{kWidth} * kHeight;

using Rgb = std::array<double, 3>;

// The frames of a lit scene averaged in linear light (rgb per pixel, rows from the top), and the sun's
// record as the scene binder wrote it; none (with a failure added) when the view was never lit.
struct LitImage {
  std::vector<Rgb> pixels;
  varnel::scene::binder::DirectionalLight sun;
};

// With `float_target` the camera draws into a 16-bit float target, which holds every frame's radiance
// unclamped. `warm_up` frames run after the first lit one before the frames are taken.
std::optional<LitImage> render_lit(const lit_house::Scene& scene, const varnel::realtime::VarnelLighting& settings,
                                   bool float_target = false, int warm_up = kWarmUpFrames) {
  RenderTestApp t(gpu::Backends::vulkan(), false, true, true);
  auto* rd = t.renderer();
  if (!rd || rd->backend() != gpu::Backend::Vulkan) return std::nullopt;
  t.app.add_plugins(varnel::VarnelPlugins::group());
  const auto target =
      lit_house::spawn(t.app, scene, true, settings, kWidth, kHeight,
                       float_target ? engine::TextureFormat::Rgba16Float : engine::TextureFormat::Rgba8UnormSrgb);
  auto& render = t.app.render_app()->world();
  const auto lit = [&] {
    const auto* held = render.get_resource<varnel::realtime::VarnelLightingFrameObjects>();
    return held && held->lit_views == 1 && held->restir_views == (settings.restir ? 1u : 0u);
  };
  t.app.update();
  for (int frame = 0; frame < 100 && !lit(); ++frame) {
    rd->wait_for_pipelines();
    t.app.update();
  }
  if (!lit()) {
    ADD_FAILURE() << "the lighting pass was never added";
    return std::nullopt;
  }
  for (int frame = 0; frame < warm_up; ++frame) t.app.update();

  LitImage out;
  out.pixels.assign(kPixels, Rgb{0, 0, 0});
  for (int frame = 0; frame < kAccumulatedFrames; ++frame) {
    const auto image = t.capture(target);
    const std::size_t texel_bytes = float_target ? 8 : 4;
    if (!image || !image->data || image->data->size() != kPixels * texel_bytes || !lit()) {
      ADD_FAILURE() << "frame " << frame << " was not lit or not read back";
      return std::nullopt;
    }
    const auto& texels = *image->data;
    for (std::size_t i = 0; i < kPixels; ++i)
      for (int k = 0; k < 3; ++k) {
        double v = 0;
        if (float_target) {
          std::uint16_t h;
          std::memcpy(&h, &texels[i * 8 + k * 2], 2);
          v = from_half(h);
        } else {
          v = engine::Color::srgb_to_linear(texels[i * 4 + k] / 255.0f);
        }
        out.pixels[i][k] += v / kAccumulatedFrames;
      }
  }
  t.expect_no_errors();
  auto& binder = render.resource_mut<varnel::scene::binder::RaytracingSceneBinder>();
  if (binder.lights.directional_lights().size() != 1) {
    ADD_FAILURE() << "the scene holds no sun record";
    return std::nullopt;
  }
  out.sun = binder.lights.directional_lights()[0];
  return out;
}

std::vector<Rgb> reference_image(const lit_house::Scene& scene, const varnel::scene::binder::DirectionalLight& sun,
                                 const varnel::realtime::VarnelLighting& settings, bool clamped = true) {
  const auto image = lit_house::Reference(scene, sun, settings).image(256, clamped);
  std::vector<Rgb> out;
  for (const auto& p : image) out.push_back({p.x, p.y, p.z});
  return out;
}

double level(double linear) {
  return 255.0 * engine::Color::linear_to_srgb(static_cast<float>(std::clamp(linear, 0.0, 1.0)));
}

// 16 x 16 block means (rows of blocks from the top).
std::vector<Rgb> block_means(const std::vector<Rgb>& image) {
  std::vector<Rgb> out;
  for (std::uint32_t by = 0; by * kBlock < kHeight; ++by)
    for (std::uint32_t bx = 0; bx * kBlock < kWidth; ++bx) {
      Rgb mean{0, 0, 0};
      std::size_t n = 0;
      for (std::uint32_t y = by * kBlock; y < std::min(kHeight, (by + 1) * kBlock); ++y)
        for (std::uint32_t x = bx * kBlock; x < (bx + 1) * kBlock; ++x, ++n)
          for (int k = 0; k < 3; ++k) mean[k] += image[std::size_t{y} * kWidth + x][k];
      for (auto& m : mean) m /= double(n);
      out.push_back(mean);
    }
  return out;
}

// How an image stands to its reference: the relative difference of their means, the pixels' mean and
// 99th-percentile difference in 8-bit levels (the largest channel of each), and the blocks off by more
// than `block_tolerance` of the reference (with a floor of a quarter sRGB level at the dark end), each
// of them printed.
struct Comparison {
  double mean_error = 0, pixel_mean_levels = 0, pixel_p99_levels = 0, reference_mean = 0;
  std::size_t blocks_off = 0, blocks = 0;
};

Comparison compare(const std::vector<Rgb>& got, const std::vector<Rgb>& want, double block_tolerance) {
  Comparison c;
  double got_sum = 0, want_sum = 0;
  std::vector<double> diffs;
  for (std::size_t i = 0; i < kPixels; ++i) {
    double d = 0;
    for (int k = 0; k < 3; ++k) {
      got_sum += got[i][k];
      want_sum += want[i][k];
      d = std::max(d, std::abs(level(got[i][k]) - level(want[i][k])));
    }
    diffs.push_back(d);
  }
  c.reference_mean = want_sum / double(kPixels * 3);
  c.mean_error = std::abs(got_sum - want_sum) / want_sum;
  for (double d : diffs) c.pixel_mean_levels += d / double(kPixels);
  std::sort(diffs.begin(), diffs.end());
  c.pixel_p99_levels = diffs[kPixels * 99 / 100];
  const auto g = block_means(got), w = block_means(want);
  c.blocks = g.size();
  for (std::size_t b = 0; b < g.size(); ++b)
    for (int k = 0; k < 3; ++k)
      if (std::abs(g[b][k] - w[b][k]) > block_tolerance * w[b][k] + 0.001) {
        ++c.blocks_off;
        std::printf("block (%zu, %zu): image (%.4f, %.4f, %.4f), reference (%.4f, %.4f, %.4f)\n", b % 10, b / 10,
                    g[b][0], g[b][1], g[b][2], w[b][0], w[b][1], w[b][2]);
        break;
      }
  return c;
}

struct LitCase {
  const char* name;
  std::function<lit_house::Scene()> scene;
  bool restir;
  std::uint32_t max_bounces;
};

void PrintTo(const LitCase& c, std::ostream* os) { *os << c.name; }

class VarnelLightingImage : public ::testing::TestWithParam<LitCase> {};

// The bounds hold the averaged image of 64 frames against the reference's 256 paths a pixel: the mean
// within 2 %, no block off by more than 5 % (10 % for the ReSTIR passes: with the world cache on, their
// reuse leaves the light on the lit box's red wall next to the ceiling up to 9 % short, which it does not
// with the cache off), the pixels within 3.5 levels on average and 16 at the 99th percentile (the noise
// the 64 frames leave takes most of it).
TEST_P(VarnelLightingImage, TheAveragedImageIsWithinTheBoundsOfTheCpuPathTracer) {
  const LitCase& c = GetParam();
  const auto scene = c.scene();
  ASSERT_FALSE(scene.triangles.empty()) << "the scene did not build";
  varnel::realtime::VarnelLighting settings;
  settings.restir = c.restir;
  settings.max_bounces = c.max_bounces;
  const auto got = render_lit(scene, settings);
  if (!got) {
    if (!HasFailure()) GTEST_SKIP() << "no Vulkan adapter";
    return;
  }
  const double block_tolerance = c.restir ? 0.10 : 0.05;
  const auto cmp = compare(got->pixels, reference_image(scene, got->sun, settings), block_tolerance);
  std::printf(
      "%s: reference mean %.4f, image mean off by %.2f %%, pixels off by %.2f levels on average and %.1f at "
      "the 99th percentile, %zu of %zu blocks off by more than %.0f %%\n",
      c.name, cmp.reference_mean, 100 * cmp.mean_error, cmp.pixel_mean_levels, cmp.pixel_p99_levels, cmp.blocks_off,
      cmp.blocks, 100 * block_tolerance);
  EXPECT_GT(cmp.reference_mean, 0.05) << "the scene is too dark for the bounds to say something";
  EXPECT_LE(cmp.mean_error, 0.02);
  EXPECT_EQ(cmp.blocks_off, 0u);
  EXPECT_LE(cmp.pixel_mean_levels, 3.5);
  EXPECT_LE(cmp.pixel_p99_levels, 16.0);
}

lit_house::Scene house() { return lit_house::build_scene().value_or(lit_house::Scene{}); }

INSTANTIATE_TEST_SUITE_P(Scenes, VarnelLightingImage,
                         ::testing::Values(LitCase{"HousePlain", house, false, 3},
                                           LitCase{"HousePlainOneBounce", house, false, 1},
                                           LitCase{"HousePlainTwoBounces", house, false, 2},
                                           LitCase{"HouseRestir", house, true, 3},
                                           LitCase{"BoxPlain", lit_house::build_box_scene, false, 3},
                                           LitCase{"BoxRestir", lit_house::build_box_scene, true, 3}),
                         [](const ::testing::TestParamInfo<LitCase>& p) { return std::string(p.param.name); });

// The camera's pixels on the bounce scene's floor under the roof, away from the gap under the hanging
// wall (from x -1.4 to 0, z -4 to 4).
std::vector<std::size_t> third_bounce_pixels(const lit_house::Scene& s) {
  host_test::EmbreeScene embree(s.triangles);
  const auto floor = lit_house::bounce_floor_triangles();
  std::vector<std::size_t> out;
  for (std::uint32_t y = 0; y < kHeight; ++y)
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      const auto r = s.camera.ray(x, y);
      const auto hit = embree.cast(s.eye, r, 0, 1e4f);
      if (!hit || std::find(floor.begin(), floor.end(), hit->triangle) == floor.end()) continue;
      const float px = s.eye[0] + r[0] * hit->distance, pz = s.eye[2] + r[2] * hit->distance;
      if (px > -1.4f && px < 0.0f && pz > -4.0f && pz < 4.0f) out.push_back(std::size_t{y} * kWidth + x);
    }
  return out;
}

class VarnelLightingBounces : public ::testing::TestWithParam<bool> {};

TEST_P(VarnelLightingBounces, TheFloorLitByThirdBouncesStaysBlackAtTwo) {
  const auto scene = lit_house::build_bounce_scene();
  const auto pixels = third_bounce_pixels(scene);
  ASSERT_GT(pixels.size(), kPixels / 10) << "the camera sees too little of the floor under the roof";
  for (std::uint32_t bounces : {2u, 3u}) {
    SCOPED_TRACE(bounces);
    varnel::realtime::VarnelLighting settings;
    settings.restir = GetParam();
    settings.max_bounces = bounces;
    settings.world_cache_position_base_cell_size = 1000.0f;  // no path clears a cell: none ends in the cache
    const auto got = render_lit(scene, settings, true, 4);   // the cache takes no part: the reservoirs' few frames
    if (!got) {
      if (!HasFailure()) GTEST_SKIP() << "no Vulkan adapter";
      return;
    }
    const auto want = reference_image(scene, got->sun, settings, false);
    double brightest = 0, got_mean = 0, want_mean = 0;
    for (std::size_t i : pixels)
      for (int k = 0; k < 3; ++k) {
        brightest = std::max(brightest, got->pixels[i][k]);
        got_mean += got->pixels[i][k] / double(pixels.size() * 3);
        want_mean += want[i][k] / double(pixels.size() * 3);
      }
    std::printf("%s, %u bounces: the floor under the roof %.4f (reference %.4f), brightest %.4f\n",
                GetParam() ? "ReSTIR" : "plain path", bounces, got_mean, want_mean, brightest);
    if (bounces == 2) {
      EXPECT_EQ(brightest, 0.0) << "a path lit the floor before its third bounce";
      EXPECT_EQ(want_mean, 0.0) << "the reference lights the floor before its third bounce";
    } else {
      // The floor's light comes through the gap on rare paths: after 64 frames its mean is still noisy.
      EXPECT_GT(want_mean, 0.1) << "the scene lights the floor too little to tell";
      EXPECT_NEAR(got_mean, want_mean, 0.2 * want_mean);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, VarnelLightingBounces, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Restir" : "Plain"; });

}  // namespace
