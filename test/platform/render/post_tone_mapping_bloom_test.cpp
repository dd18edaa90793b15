// Tone mapping and bloom on Lavapipe (validation layers on; any message fails): each curve and the bloom
// of one bright texel against their CPU references, bloom's mip passes and dispatches, texels that are no
// finite numbers, and captured frames that wait for the compute pipelines asked for.

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <sstream>
#include <thread>

#include "engine/core_pipeline/post.hpp"
#include "engine/render/compile_wait.hpp"
#include "engine/render/extract.hpp"
#include "engine/render/render_graph.hpp"
#include "gpu/shader.hpp"
#include "lut_image.hpp"
#include "mesh_shapes.hpp"
#include "render_fixture.hpp"
#include "post_scene.hpp"

namespace {

using namespace engine;
using namespace post_scene;

float minc(V3 c) { return std::min(c.r, std::min(c.g, c.b)); }
// Column-major 3 x 3 matrix times a vector, as GLSL's mat3(...) * v.
V3 mul(const double (&m)[9], V3 v) {
  return {static_cast<float>(m[0] * v.r + m[3] * v.g + m[6] * v.b),
          static_cast<float>(m[1] * v.r + m[4] * v.g + m[7] * v.b),
          static_cast<float>(m[2] * v.r + m[5] * v.g + m[8] * v.b)};
}

V3 tonemap(Tonemapping t, V3 c) {
  switch (t) {
    case Tonemapping::None: return clamp01(c);
    case Tonemapping::Reinhard: return apply(vmax0(c), [](float x) { return x / (1 + x); });
    case Tonemapping::ReinhardLuminance: {
      c = vmax0(c);
      const float l = 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b;
      return l > 0 ? c * ((l / (1 + l)) / l) : c;
    }
    case Tonemapping::AcesFitted: {
      static const double to[9] = {0.59719, 0.07600, 0.02840, 0.35458, 0.90834, 0.13383, 0.04823, 0.01566, 0.83777};
      static const double from[9] = {1.60475,  -0.10208, -0.00327, -0.53108, 1.10813,
                                     -0.07276, -0.07367, -0.00605, 1.07602};
      c = mul(to, vmax0(c));
      auto rrt = [](float x) {
        return (x * (x + 0.0245786f) - 0.000090537f) / (x * (0.983729f * x + 0.4329510f) + 0.238081f);
      };
      return clamp01(mul(from, apply(c, rrt)));
    }
    case Tonemapping::AgX: {
      static const double inset[9] = {0.842479062253094,  0.0423282422610123, 0.0423756549057051,
                                      0.0784335999999992, 0.878468636469772,  0.0784336,
                                      0.0792237451477643, 0.0791661274605434, 0.879142973793104};
      static const double outset[9] = {1.19687900512017,    -0.0528968517574562, -0.0529716355144438,
                                       -0.0980208811401368, 1.15190312990417,    -0.0980434501171241,
                                       -0.0990297440797205, -0.0989611768448433, 1.15107367264116};
      c = apply(mul(inset, c), [](float x) {
        constexpr float lo = -12.47393f, hi = 4.026069f;
        const float e = std::clamp(std::log2(std::max(x, 1e-10f)), lo, hi);
        const float v = (e - lo) / (hi - lo);
        const float v2 = v * v, v4 = v2 * v2;
        return 15.5f * v4 * v2 - 40.14f * v4 * v + 31.96f * v4 - 6.868f * v2 * v + 0.4298f * v2 + 0.1191f * v -
               0.00232f;
      });
      return clamp01(apply(mul(outset, c), [](float x) { return std::pow(std::max(x, 0.0f), 2.2f); }));
    }
    case Tonemapping::TonyMcMapface: {
      c = vmax0(c);
      const float peak = maxc(c);
      if (peak <= 0) return {};
      const float mapped = 1 - std::exp(-1.1f * peak);
      const float s = std::clamp((mapped - 0.55f) / 0.45f, 0.0f, 1.0f);
      const float white = s * s * (3 - 2 * s) * 0.6f;
      const V3 hue = c * (1 / peak);
      return clamp01((hue + (V3{1, 1, 1} - hue) * white) * mapped);
    }
    case Tonemapping::BlenderFilmic:
      return clamp01(apply(c, [](float x) {
        const float v = std::clamp((std::log2(std::max(x, 1e-10f) / 0.18f) + 10) / 16.5f, 0.0f, 1.0f);
        return std::pow(v * v * (3 - 2 * v), 2.2f);
      }));
    case Tonemapping::KhronosPbrNeutral: {
      c = vmax0(c);
      constexpr float start = 0.8f - 0.04f, desaturation = 0.15f;
      const float x = minc(c);
      const float offset = x < 0.08f ? x - 6.25f * x * x : 0.04f;
      c = c - V3{offset, offset, offset};
      const float peak = maxc(c);
      if (peak < start) return clamp01(c);
      const float d = 1 - start;
      const float new_peak = 1 - d * d / (peak + d - start);
      c = c * (new_peak / peak);
      const float g = 1 - 1 / (desaturation * (peak - new_peak) + 1);
      return clamp01(c + (V3{new_peak, new_peak, new_peak} - c) * g);
    }
  }
  return c;
}

// The bloom of bloom.frag and post.cpp over `view` (mips of 32, 16, 8, 4 and 2 texels for 64 x 64).
Picture bloom_reference(const Picture& view, const Bloom& b) {
  std::vector<Picture> down;
  for (std::uint32_t s = view.w / 2; s >= 2; s /= 2) {
    const Picture& from = down.empty() ? view : down.back();
    const bool first = down.empty();
    down.push_back(Picture::make(s, s, [&](float u, float v) {
      V3 c = from.sample(u, v);
      if (first && b.prefilter.threshold > 0) {
        const float brightness = maxc(c), knee = b.prefilter.threshold * b.prefilter.threshold_softness;
        float soft = std::clamp(brightness - b.prefilter.threshold + knee, 0.0f, 2 * knee);
        soft = soft * soft / (4 * knee + 1e-4f);
        c = c * (std::max(soft, brightness - b.prefilter.threshold) / std::max(brightness, 1e-4f));
      }
      return c;
    }));
  }
  auto tent = [](const Picture& p, float u, float v) {
    const float hx = 0.5f / static_cast<float>(p.w), hy = 0.5f / static_cast<float>(p.h);
    return (p.sample(u - hx, v - hy) + p.sample(u + hx, v - hy) + p.sample(u - hx, v + hy) + p.sample(u + hx, v + hy)) *
           0.25f;
  };
  const std::size_t n = down.size();
  std::vector<Picture> up(n, Picture(1, 1));
  float total = 0;
  for (std::size_t k = n; k-- > 0;) {
    const float t = static_cast<float>(k) / static_cast<float>(n - 1);
    const float weight = 1 + b.low_frequency_boost * (1 - std::pow(1 - t, 1 + 4 * b.low_frequency_boost_curvature));
    total += weight;
    up[k] = Picture::make(down[k].w, down[k].h, [&](float u, float v) {
      V3 c = down[k].sample(u, v) * weight;
      if (k + 1 < n) c = c + tent(up[k + 1], u, v);
      return c;
    });
  }
  return Picture::make(view.w, view.h, [&](float u, float v) {
    const V3 c = view.sample(u, v), bloom = tent(up[0], u, v) * (1 / total);
    return b.composite_mode == BloomCompositeMode::Additive ? c + bloom * b.intensity : c + (bloom - c) * b.intensity;
  });
}

TEST(PostProcessing, EachToneMappingCurveMatchesItsCpuReferenceAtEightInputs) {
  for (auto op :
       {Tonemapping::None, Tonemapping::Reinhard, Tonemapping::ReinhardLuminance, Tonemapping::AcesFitted,
        Tonemapping::AgX, Tonemapping::TonyMcMapface, Tonemapping::BlenderFilmic, Tonemapping::KhronosPbrNeutral}) {
    SCOPED_TRACE(static_cast<int>(op));
    PostScene s;
    if (!s.start()) GTEST_SKIP() << "no Vulkan adapter";
    const Source source{{0, 0, 0, 0}, kHdrValues};
    s.add(source, op);
    auto shot = s.shot();
    ASSERT_TRUE(shot);
    const Picture in = source_picture(source);
    Picture want(kSize, kSize);
    for (std::size_t i = 0; i < in.px.size(); ++i) want.px[i] = tonemap(op, in.px[i]);
    expect_matches(*shot, want, "tone mapping");
    s.t->expect_no_errors();
  }
}

TEST(PostProcessing, BloomOfOneBrightTexelMatchesItsCpuReference) {
  Bloom energy;
  energy.intensity = 0.3f;
  Bloom additive = energy;
  additive.composite_mode = BloomCompositeMode::Additive;
  additive.prefilter = {1.0f, 0.5f};
  additive.low_frequency_boost = 0.3f;
  // Without tone mapping the composite is a pass of its own; with it, tone mapping composites first.
  for (const Bloom& bloom : {energy, additive})
    for (const Tonemapping op : {Tonemapping::None, Tonemapping::Reinhard}) {
      SCOPED_TRACE(static_cast<int>(op));
      PostScene s;
      if (!s.start()) GTEST_SKIP() << "no Vulkan adapter";
      const Source source{{1, 20, 28, 64}, {}};
      s.add(source, bloom, op);
      auto shot = s.shot();
      ASSERT_TRUE(shot);
      Picture want = bloom_reference(source_picture(source), bloom);
      for (auto& px : want.px) px = tonemap(op, px);
      expect_matches(*shot, want, "bloom");
      // The light spreads: a texel 6 away is lit.
      EXPECT_GT(shot_px(*shot, 26, 28).r, 10.0f);
      s.t->expect_no_errors();
    }
}

// Bloom draws every mip it uses down, and up again above the coarsest one, whose sum the next finer
// level reads straight from its mip (the picture is checked against the CPU reference above).
TEST(PostProcessing, BloomDrawsEachUsedMipDownAndAllButTheCoarsestUp) {
  PostScene s;
  ASSERT_TRUE(s.start(gpu::Backends::null()));
  struct Case {
    float high_pass_frequency;
    std::vector<std::string> passes;
  };
  // The 64 x 64 view has five mips: 32, 16, 8, 4 and 2 texels wide.
  const std::vector<Case> cases{
      {1.0f,
       {"bloom_down_0", "bloom_down_1", "bloom_down_2", "bloom_down_3", "bloom_down_4", "bloom_up_3", "bloom_up_2",
        "bloom_up_1", "bloom_up_0"}},
      {0.3f, {"bloom_down_0", "bloom_down_1", "bloom_up_0"}},
      {0.0f, {"bloom_down_0", "bloom_up_0"}},
  };
  for (const auto& c : cases) {
    Bloom bloom;
    bloom.high_pass_frequency = c.high_pass_frequency;
    bloom.low_frequency_boost = 0.5f;
    s.add(bloom, Tonemapping::Reinhard);
    s.t->app.update();
    std::vector<std::string> labels;
    const gpu::RenderPass* up0 = nullptr;
    for (const auto& p : s.t->null()->frames().back().passes)
      if (p.label.rfind("bloom_", 0) == 0) {
        labels.push_back(p.label);
        if (p.label == "bloom_up_0") up0 = &p;
      }
    EXPECT_EQ(labels, c.passes) << c.high_pass_frequency;
    ASSERT_NE(up0, nullptr);
    float coarser_scale = -1;
    std::memcpy(&coarser_scale, up0->draws.at(0).push_constants.data() + sizeof(float), sizeof coarser_scale);
    // The finest level adds the coarser sum (1), the coarsest mip times its weight (1 + the boost) where that
    // mip is the next one, and nothing where it is the only one.
    const float want = c.passes.size() == 2 ? 0.0f : c.passes.size() == 3 ? 1.5f : 1.0f;
    EXPECT_FLOAT_EQ(coarser_scale, want) << c.high_pass_frequency;
  }
  s.t->expect_no_errors();
}

// Bloom's pictures drawn with its levels all as render passes and with its dispatches where the device runs
// them (`BloomLevels`): each is taken once a frame has the bloom passes `want` lists (until their pipelines
// are made the levels are render passes; every frame after has them too).
struct BloomCase {
  const char* what;
  Source source;
  Bloom bloom;
};
// The bloom lights more than one pixel in `lit_share` of the picture, so that any difference in its filters
// shows.
void expect_bloom_dispatches_match_passes(std::uint32_t w, std::uint32_t h, std::uint32_t lit_share,
                                          const std::vector<BloomCase>& cases,
                                          const std::vector<std::string>& want_passes,
                                          const std::vector<std::string>& want_dispatches) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<Image> shots[2];
    for (const bool compute : {false, true}) {
      PostScene s;
      if (!s.start(gpu::Backends::vulkan(), w, h)) GTEST_SKIP() << "no Vulkan adapter";
      s.t->world().insert_resource(BloomLevels{compute});
      s.t->renderer()->set_pass_timing(true);
      s.add(c.source, c.bloom, Tonemapping::Reinhard);
      // The bloom passes of the latest frame finished on the GPU.
      const auto bloom_labels = [&] {
        s.t->app.update();
        s.t->renderer()->wait_for_pipelines();
        EXPECT_TRUE(s.t->renderer()->wait_for_submitted(60'000'000'000ull));
        s.t->app.update();
        std::vector<std::string> labels;
        if (const auto timings = s.t->renderer()->pass_timings())
          for (const auto& p : timings->passes)
            if (p.label.rfind("bloom_", 0) == 0) labels.push_back(p.label);
        return labels;
      };
      const std::vector<std::string>& want = compute ? want_dispatches : want_passes;
      for (int i = 0; i < 20 && bloom_labels() != want; ++i) {}
      shots[compute] = s.shot();
      ASSERT_TRUE(shots[compute]);
      EXPECT_EQ(bloom_labels(), want);
      s.t->expect_no_errors();
    }
    ASSERT_EQ(shots[0]->data->size(), shots[1]->data->size());
    const ChannelDifference d = channel_difference(*shots[0]->data, *shots[1]->data, 8);
    EXPECT_LE(d.worst, 2);
    EXPECT_GT(d.lit, static_cast<int>(w * h / lit_share));
  }
}

std::vector<BloomCase> bloom_cases(std::uint32_t w, std::uint32_t h) {
  Bloom plain;
  plain.intensity = 1.0f;
  Bloom boosted = plain;
  boosted.low_frequency_boost = 0.9f;
  boosted.low_frequency_boost_curvature = 0.3f;
  boosted.prefilter = {0.5f, 0.5f};
  const float x = static_cast<float>(w), y = static_cast<float>(h);
  return {
      {"one bright texel in a corner", Source{{1, 1, y - 2, 400}, {}}, plain},
      {"one bright texel inside", Source{{1, std::floor(x * 0.46f), std::floor(y * 0.45f), 200}, {}}, boosted},
      {"colour patches", Source{{3, 0, 0, 0}, {}}, boosted},
  };
}

// Where the device runs it, one dispatch filters the smallest mips down and sums them up again; its
// picture is the render passes' within rounding. An 80 x 45 view has mips of 40 x 22, 20 x 11, 10 x 5 and
// 5 x 2 (odd sizes, so the taps clamp at the edges); the last three go to the dispatch. Bloom alone makes
// the picture (energy-conserving at intensity 1), so any difference in its filters shows.
TEST(PostProcessing, BloomsDispatchOfTheSmallestMipsMatchesTheirRenderPasses) {
  expect_bloom_dispatches_match_passes(
      80, 45, 4, bloom_cases(80, 45),
      {"bloom_down_0", "bloom_down_1", "bloom_down_2", "bloom_down_3", "bloom_up_2", "bloom_up_1", "bloom_up_0"},
      {"bloom_down_0", "bloom_levels", "bloom_up_0"});
}

// A 640 x 360 view's mips of 320 x 180, 160 x 90 and 80 x 45 each halve the one above: one dispatch draws
// the three (the first from the view, with the threshold), another the four smaller ones. Its bloom reaches
// less far across the picture (a hundredth of it lit at least).
TEST(PostProcessing, BloomsDispatchOfTheFinestMipsMatchesTheirRenderPasses) {
  expect_bloom_dispatches_match_passes(
      640, 360, 100, bloom_cases(640, 360),
      {"bloom_down_0", "bloom_down_1", "bloom_down_2", "bloom_down_3", "bloom_down_4", "bloom_down_5", "bloom_down_6",
       "bloom_up_5", "bloom_up_4", "bloom_up_3", "bloom_up_2", "bloom_up_1", "bloom_up_0"},
      {"bloom_down", "bloom_levels", "bloom_up_2", "bloom_up_1", "bloom_up_0"});
}

// A view texel that is not a finite number (a NaN and an infinity, as a broken pixel or an overflow before
// the bloom leave them) counts as black to the bloom, with its levels drawn as render passes and by the
// dispatches alike: away from the two texels the picture is the one without them, where a NaN taken into
// the levels would blacken all of it.
TEST(PostProcessing, BloomKeepsTexelsThatAreNoFiniteNumbersToThemselves) {
  constexpr std::uint32_t w = 640, h = 360;
  constexpr int bx = 300, by = 170;
  Bloom bloom;
  bloom.intensity = 0.5f;
  for (const bool compute : {false, true}) {
    SCOPED_TRACE(compute ? "dispatches" : "render passes");
    std::optional<Image> shots[2];
    for (const bool broken : {false, true}) {
      PostScene s;
      if (!s.start(gpu::Backends::vulkan(), w, h)) GTEST_SKIP() << "no Vulkan adapter";
      s.t->world().insert_resource(BloomLevels{compute});
      s.add(Source{{broken ? 4.0f : 3.0f, bx, by, 0}, {}}, bloom, Tonemapping::Reinhard);
      shots[broken] = s.shot();
      ASSERT_TRUE(shots[broken]);
      s.t->expect_no_errors();
    }
    int far_worst = 0, compared = 0;
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t x = 0; x < w; ++x) {
        const int dx = std::min(std::abs(static_cast<int>(x) - bx), std::abs(static_cast<int>(x) - bx - 9));
        if (std::max(dx, std::abs(static_cast<int>(y) - by)) <= 32) continue;
        for (int c = 0; c < 3; ++c) {
          const std::size_t i = (std::size_t{y} * w + x) * 4 + c;
          far_worst = std::max(far_worst, std::abs(int{(*shots[0]->data)[i]} - int{(*shots[1]->data)[i]}));
        }
        ++compared;
      }
    EXPECT_GT(compared, static_cast<int>(w * h * 9 / 10));
    EXPECT_LE(far_worst, 2);
  }
}

// A frame that captures finishes the dispatch's pipeline rather than drawing the render passes in its
// place, so that the very first picture is the one every later frame shows (the two paths differ by
// rounding, which two runs' screenshots would otherwise show depending on how fast the pipeline compiled).
TEST(PostProcessing, BloomsFirstCapturedFrameIsTheSettledOne) {
  PostScene s;
  if (!s.start(gpu::Backends::vulkan(), 80, 45)) GTEST_SKIP() << "no Vulkan adapter";
  Bloom bloom;
  bloom.intensity = 1.0f;
  s.add(Source{{3, 0, 0, 0}, {}}, bloom, Tonemapping::Reinhard);
  const auto first = s.t->capture(s.target);
  ASSERT_TRUE(first);
  for (int i = 0; i < 4; ++i) s.t->app.update();
  s.t->renderer()->wait_for_pipelines();
  const auto settled = s.shot();
  ASSERT_TRUE(settled);
  EXPECT_EQ(*first->data, *settled->data);
  s.t->expect_no_errors();
}

// So is every compute pass that asks whether its pipeline is ready: the frame that captures finishes the
// compiles that earlier frames started before any pass asks, so that a pass whose pipeline compiled more
// slowly (on a loaded machine) is not left out of the screenshot and in the frames after it.
TEST(PostProcessing, ACapturedFrameFindsReadyTheComputePipelinesEarlierFramesAskedFor) {
  PostScene s;
  if (!s.start(gpu::Backends::vulkan(), 80, 45)) GTEST_SKIP() << "no Vulkan adapter";
  gpu::ShaderRegistry::global().insert("embedded://test/post/asked.comp", R"(#version 450
layout(local_size_x = 64) in;
layout(set = 0, binding = 0) buffer Out { float values[]; } out_values;
void main() {
  float v = float(gl_GlobalInvocationID.x);
  for (int i = 0; i < 16; ++i) v = sin(v) * cos(v + float(i)) + sqrt(abs(v) + 1.0);
  out_values.values[gl_GlobalInvocationID.x] = v;
}
)");
  gpu::ComputePipelineDesc pd;
  pd.shader = "embedded://test/post/asked.comp";
  pd.bind_group_layouts = {{{0, gpu::BindingKind::StorageBuffer}}};
  const auto pipeline = s.t->renderer()->create_compute_pipeline(pd);
  ASSERT_TRUE(pipeline);
  auto answers = std::make_shared<std::vector<bool>>();
  graph_of(s.t->app).add({.label = "asks", .run = [pipeline = *pipeline, answers](RenderNodeContext& c) {
                            answers->push_back(c.renderer.compute_pipeline_ready(pipeline));
                          }});
  s.t->app.update();  // the first question starts the compile
  ASSERT_EQ(answers->size(), 1u);
  ASSERT_TRUE(s.t->capture(s.target));
  ASSERT_EQ(answers->size(), 2u);
  EXPECT_TRUE(answers->back()) << "the captured frame's pass found its pipeline still compiling";

  // With FinishCompilesEveryFrame a frame that captures nothing finishes them too.
  pd.defines = {{"SECOND", "1"}};
  const auto second = s.t->renderer()->create_compute_pipeline(pd);
  ASSERT_TRUE(second);
  s.t->app.render_app()->world().insert_resource(FinishCompilesEveryFrame{});
  auto later = std::make_shared<std::vector<bool>>();
  graph_of(s.t->app).add({.label = "asks again", .run = [pipeline = *second, later](RenderNodeContext& c) {
                            later->push_back(c.renderer.compute_pipeline_ready(pipeline));
                          }});
  s.t->app.update();
  s.t->app.update();
  ASSERT_EQ(later->size(), 2u);
  EXPECT_TRUE(later->back()) << "the frame after the first question found the pipeline still compiling";
  s.t->expect_no_errors();
}

}  // namespace
