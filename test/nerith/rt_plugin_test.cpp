// The ray-tracing integration's plugin: the support probe on the Null back-end (no features), on
// lavapipe (every feature through the software path), without a render sub-application and for a device
// that lacks one feature; the resources it creates only when absent; and the generated sky cube.
#include <gtest/gtest.h>

#include "half_float.hpp"

#include <array>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "engine/core_pipeline/core_pipeline.hpp"
#include "nerith_rt/lib.hpp"
#include "render_fixture.hpp"
#include "varnel/realtime/plugin.hpp"
#include "varnel/scene/plugin.hpp"
#include "varnel_log_capture.hpp"

namespace {

using nerith_rt::NerithRtPlugin;
using nerith_rt::RtSettings;
using nerith_rt::RtSupport;
using varnel_test::LogCapture;

// Exercises the ray-tracing plugin and two helpers, the half-float conversion and the sky cube
// generator. The plugin tests build an app under a log capture, add the plugin, let its probe run
// through update or finish (or hand it a feature set directly), then compare three results that
// must agree: the support resource, the opaque renderer method and the logged line. The sky tests
// generate an image and decode its texels back to floats, so they check stored bytes, not
// intermediate colours.
engine::OpaqueRendererMethod opaque_method(engine::App& app) {
  return app.world().resource<engine::DefaultOpaqueRendererMethod>().method;
}

TEST(NerithRtPlugin, OnTheNullBackEndItWarnsNamingEveryFeatureAndRendersForward) {
  // Declared before the app so that it is in place while the app is built and, as locals are
  // destroyed in reverse order, still exists while the app is torn down.
  LogCapture log;
  RenderTestApp t(gpu::Backends::null(), false, true, true);
  t.app.add_plugins(NerithRtPlugin{});
  EXPECT_TRUE(t.app.is_plugin_added<varnel::scene::RaytracingScenePlugin>());
  EXPECT_TRUE(t.app.is_plugin_added<varnel::realtime::VarnelLightingPlugin>());
  // Before finish: the defaults, support false, and deferred as the lighting plugin set it.
  EXPECT_EQ(t.world().resource<RtSettings>(), RtSettings{});
  EXPECT_FALSE(t.world().resource<RtSupport>().supported);
  EXPECT_EQ(opaque_method(t.app), engine::OpaqueRendererMethod::Deferred);
  t.app.update();
  EXPECT_FALSE(t.world().resource<RtSupport>().supported);
  EXPECT_EQ(opaque_method(t.app), engine::OpaqueRendererMethod::Forward);
  EXPECT_EQ(log.count(nerith_rt::unsupported_message(nerith_rt::kRequiredRtFeatures)), 1u) << log.text.str();
  EXPECT_EQ(log.count(std::string(nerith_rt::kSupportedMessage)), 0u);
  // Matches only the start of the list: RAY_QUERY comes first, and the separator after it shows
  // that at least one more name follows.
  EXPECT_EQ(log.count("[nerith_rt] [warning] ray tracing: not supported by this GPU (missing RAY_QUERY | "), 1u)
      << log.text.str();
  // The lighting's own plugins decline as well.
  EXPECT_EQ(log.count(std::string(varnel::scene::kMissingFeaturesWarning)), 1u);
  EXPECT_EQ(log.count(std::string(varnel::realtime::kMissingFeaturesWarning)), 1u);
  // A second frame must add no second line, so the count taken over the whole capture is still 1.
  t.app.update();
  EXPECT_EQ(log.count("ray tracing: not supported"), 1u) << "the probe runs once";
  EXPECT_THROW(t.app.add_plugins(NerithRtPlugin{}), std::logic_error);
}

TEST(NerithRtPlugin, OnLavapipeTheSoftwarePathCountsAsSupportedAndRenderingStaysDeferred) {
  LogCapture log;
  RenderTestApp t(gpu::Backends::vulkan(), false, true, true);
  auto* r = t.renderer();
  // The renderer can be absent or run on another back-end, so both are ruled out before the plugin
  // is added; otherwise the expectations below would be measured against the wrong device.
  if (!r || r->backend() != gpu::Backend::Vulkan) GTEST_SKIP() << "no Vulkan adapter";
  t.app.add_plugins(NerithRtPlugin{});
  t.app.update();
  EXPECT_TRUE(t.world().resource<RtSupport>().supported);
  EXPECT_EQ(opaque_method(t.app), engine::OpaqueRendererMethod::Deferred);
  EXPECT_EQ(log.count("[nerith_rt] [info] ray tracing: supported (Varnel)"), 1u) << log.text.str();
  EXPECT_EQ(log.count("ray tracing: not supported"), 0u);
  EXPECT_EQ(log.count("not loaded"), 0u) << log.text.str();
  t.expect_no_errors();
}

TEST(NerithRtPlugin, WithoutARenderSubApplicationEveryFeatureIsMissing) {
  LogCapture log;
  engine::App app;
  app.add_plugins(NerithRtPlugin{});
  // Here finish alone, with no frame, is enough to run the probe and settle the outcome.
  EXPECT_NO_THROW(app.finish());
  EXPECT_FALSE(app.world().resource<RtSupport>().supported);
  EXPECT_EQ(nerith_rt::missing_rt_features(app), nerith_rt::kRequiredRtFeatures);
  EXPECT_EQ(log.count(nerith_rt::unsupported_message(nerith_rt::kRequiredRtFeatures)), 1u) << log.text.str();
  EXPECT_EQ(opaque_method(app), engine::OpaqueRendererMethod::Forward);
}

TEST(NerithRtPlugin, TheOutcomeNamesExactlyTheMissingFeatures) {
  struct Case {
    gpu::RayFeatureSet missing;
    const char* line;
    bool supported;
    engine::OpaqueRendererMethod method;
  };
  const Case cases[] = {
      {gpu::RayFeatureSet{}.with(gpu::RayFeature::RayQuery),
       "ray tracing: not supported by this GPU (missing RAY_QUERY); using raster PBR", false,
       engine::OpaqueRendererMethod::Forward},
      {gpu::RayFeatureSet{}.with(gpu::RayFeature::NonUniformIndexing).with(gpu::RayFeature::PartiallyBoundBindingArray),
       "ray tracing: not supported by this GPU (missing NON_UNIFORM_INDEXING | PARTIALLY_BOUND_BINDING_ARRAY); "
       "using raster PBR",
       false, engine::OpaqueRendererMethod::Forward},
      {gpu::RayFeatureSet{}, "ray tracing: supported (Varnel)", true, engine::OpaqueRendererMethod::Deferred},
  };
  // Each case gets a fresh capture and app, because the outcome is kept in the app's resources and
  // the counts cover everything captured so far.
  for (const auto& c : cases) {
    LogCapture log;
    engine::App app;
    app.add_plugins(NerithRtPlugin{});
    // Passing the missing set in directly makes single-feature gaps testable without a device that
    // has them. The app is never finished or updated, so this call accounts for the one outcome
    // line.
    nerith_rt::apply_raytracing_support(app, c.missing);
    EXPECT_EQ(log.count(c.line), 1u) << log.text.str();
    // The shared prefix matches both kinds of outcome, so a count of 1 also rules out a
    // "supported" line next to a "not supported" one.
    EXPECT_EQ(log.count("ray tracing:"), 1u) << log.text.str();
    EXPECT_EQ(app.world().resource<RtSupport>().supported, c.supported) << c.line;
    EXPECT_EQ(opaque_method(app), c.method) << c.line;
  }
}

TEST(NerithRtPlugin, ValuesTheHostInsertedFirstStayAndTheDefaultsBudgetTheProxies) {
  engine::App app;
  RtSettings own;
  own.enabled = false;
  own.max_light_proxies = 3;
  own.focus = {1, 2, 3};
  // Must come before the plugin is added, since it fills in settings only when there are none. The
  // three changed fields all differ from the defaults checked below, so an overwrite would show.
  app.insert_resource(own);
  app.add_plugins(NerithRtPlugin{});
  EXPECT_EQ(app.world().resource<RtSettings>(), own);

  const RtSettings defaults;
  EXPECT_TRUE(defaults.enabled && defaults.skinned_proxies && defaults.auto_light_proxies);
  EXPECT_EQ(defaults.max_skinned_proxies, 128u);
  EXPECT_EQ(defaults.max_light_proxies, 48u);
  EXPECT_EQ(defaults.focus, (engine::Vec3{0, 0, 0}));
  EXPECT_EQ(defaults.skinned_radius, 40.0f);
  EXPECT_EQ(defaults.light_proxy_strength, 1.0f);
}

TEST(HalfFloat, RoundsToNearestEvenAndKeepsTheEdges) {
  struct Case {
    float value;
    std::uint16_t bits;
  };
  // 65504 is the largest finite half; 65520 lies midway to 65536 and rounds to infinity. 2^-24 and
  // 2^-14 are the smallest subnormal and smallest normal. 1 + 1/2048 is midway between 0x3C00 and
  // 0x3C01 and goes down to the even one, while 1 + 3/2048 is midway between 0x3C01 and 0x3C02 and
  // goes up.
  const Case cases[] = {{0.0f, 0x0000},
                        {-0.0f, 0x8000},
                        {1.0f, 0x3C00},
                        {-2.0f, 0xC000},
                        {0.5f, 0x3800},
                        {65504.0f, 0x7BFF},
                        {65520.0f, 0x7C00},
                        {1e9f, 0x7C00},
                        {INFINITY, 0x7C00},
                        {5.9604645e-8f, 0x0001},
                        {6.1035156e-5f, 0x0400},
                        {1.0f + 1.0f / 2048, 0x3C00},
                        {1.0f + 3.0f / 2048, 0x3C02},
                        {1e-9f, 0x0000}};
  for (const auto& c : cases) EXPECT_EQ(nerith_rt::to_half(c.value), c.bits) << c.value;
  // A NaN has no single bit pattern, so only its form is checked: exponent bits all set and a
  // nonzero mantissa, as a zero mantissa would mean infinity.
  EXPECT_EQ(nerith_rt::to_half(NAN) & 0x7C00, 0x7C00);
  EXPECT_NE(nerith_rt::to_half(NAN) & 0x03FF, 0);
}

struct SkyTexel {
  float r, g, b, a;
};
SkyTexel texel(const engine::Image& image, int face, std::uint32_t row, std::uint32_t column) {
  const std::uint32_t n = image.width();
  // Faces are stored one after another, each row by row, with 8 bytes per texel (four halves).
  // With n = 4, face 1, row 0, column 3 gives (16 + 3) * 8 = 152. No bounds are checked, so
  // callers keep face below 6 and row and column below n.
  const std::size_t at = ((std::size_t(face) * n + row) * n + column) * 8;
  std::uint16_t c[4];
  std::memcpy(c, image.data->data() + at, 8);
  return {from_half(c[0]), from_half(c[1]), from_half(c[2]), from_half(c[3])};
}

TEST(GradientSkyCubemap, SizesFormatAndWorlds) {
  struct Case {
    std::uint32_t size, edge;
    std::size_t bytes;
  };
  // Bytes are edge * edge * 6 faces * 8: 768 for an edge of 4 and 49152 for 32. Sizes below 4,
  // zero included, are raised to 4.
  for (const auto& c : {Case{0, 4, 768}, Case{3, 4, 768}, Case{4, 4, 768}, Case{32, 32, 49152}}) {
    const auto image = nerith_rt::gradient_sky_cubemap({1, 1, 1, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, c.size);
    EXPECT_EQ(image.size, (engine::Extent3d{c.edge, c.edge, 6})) << c.size;
    ASSERT_TRUE(image.data);
    EXPECT_EQ(image.data->size(), c.bytes) << c.size;
    EXPECT_EQ(image.format, engine::TextureFormat::Rgba16Float);
    EXPECT_EQ(image.dimension, engine::TextureDimension::D2);
    EXPECT_TRUE(image.cube);
    EXPECT_EQ(image.mip_level_count, 1u);
    EXPECT_EQ(image.asset_usage, engine::RenderAssetUsages{engine::RenderAssetUsages::RENDER_WORLD});
  }
}

TEST(GradientSkyCubemap, ZenithAboveGroundBelowAndHorizonBetween) {
  EXPECT_EQ(nerith_rt::sky_weight(0.0f), 0.0f);
  // The expected values fit height^0.6 above the horizon (0.5^0.6 = 0.6598) and four times the
  // depth, capped at 1, below it (0.1 gives 0.4, 0.25 gives 1).
  EXPECT_NEAR(nerith_rt::sky_weight(0.5f), 0.6598f, 1e-4f);
  EXPECT_NEAR(nerith_rt::sky_weight(-0.1f), 0.4f, 1e-6f);
  EXPECT_EQ(nerith_rt::sky_weight(-0.25f), 1.0f);
  EXPECT_EQ(nerith_rt::sky_weight(1.0f), 1.0f);

  // Red measures the weight toward the zenith, green toward the ground; the colours' alpha is 0.
  const engine::Color zenith{1, 0, 0, 0}, horizon{0, 0, 0.25f, 0}, ground{0, 1, 0, 0};
  constexpr std::uint32_t n = 32;
  const auto image = nerith_rt::gradient_sky_cubemap(zenith, horizon, ground, n);
  // Allows for rounding to half precision, whose steps just below 1 are about 0.0005.
  const float half_eps = 1e-3f;
  for (int face = 0; face < 6; ++face)
    for (std::uint32_t r = 0; r < n; ++r)
      for (std::uint32_t c = 0; c < n; ++c) {
        const auto t = texel(image, face, r, c);
        // The input colours have alpha 0, so this shows that the generator writes 1 itself instead
        // of blending alpha. ASSERT stops at the first bad one of 6144 texels.
        ASSERT_EQ(t.a, 1.0f);
        ASSERT_TRUE(t.r == 0.0f || t.g == 0.0f) << "one side of the horizon only";
        if (face == 2) {  // +Y: weight between about 0.72 and 1 toward the zenith
          ASSERT_GE(t.r, 0.72f - half_eps);
          ASSERT_LE(t.r, 1.0f);
        }
        // Even at this face's corners the direction's height is about -0.59, well past the -0.25
        // where the ground weight reaches 1.
        if (face == 3) {  // -Y: the ground everywhere
          ASSERT_EQ((std::array{t.r, t.g, t.b}), (std::array{0.0f, 1.0f, 0.0f}));
        }
      }
  // The sides: the top row looks up, the bottom row down, the two middle rows almost at the horizon.
  for (int face : {0, 1, 4, 5}) {
    const auto top = texel(image, face, 0, n / 2), bottom = texel(image, face, n - 1, n / 2);
    EXPECT_GT(top.r, 0.5f) << face;
    EXPECT_EQ(top.g, 0.0f) << face;
    EXPECT_EQ(bottom.r, 0.0f) << face;
    EXPECT_EQ(bottom.g, 1.0f) << face;
    // Rows 15 and 16 lie 1/32 either side of the horizon, where both weights come to about 0.125.
    const auto above = texel(image, face, n / 2 - 1, n / 2), below = texel(image, face, n / 2, n / 2);
    EXPECT_GT(above.r, 0.0f);
    EXPECT_LT(above.r, 0.2f);
    EXPECT_GT(below.g, 0.0f);
    EXPECT_LT(below.g, 0.2f);
    // Blue is only in the horizon colour, so it must hold the share that the ground leaves over.
    EXPECT_NEAR(below.b, 0.25f * (1 - below.g), half_eps);
  }
  // A texel's direction by its face: in a 4 x 4 cube the +X face's top right texel (u = 0.75, v = -0.75)
  // looks along (1, 0.75, -0.75).
  const auto small = nerith_rt::gradient_sky_cubemap(zenith, horizon, ground, 4);
  // 0.5625 is 0.75 squared, so the root is the direction's length and the argument its normalised
  // height, about 0.51.
  EXPECT_NEAR(texel(small, 0, 0, 3).r, nerith_rt::sky_weight(0.75f / std::sqrt(1 + 2 * 0.5625f)), half_eps);
}

}  // namespace
