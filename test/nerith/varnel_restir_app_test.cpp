// A ReSTIR camera inside an app on lavapipe with the validation layers on: a diffuse floor lit by one
// emissive quad, seen by an HDR camera with VarnelLighting. With `restir` on the frame runs the two
// ReSTIR passes once the prepass keeps last frame's G-buffer and depth; the second ReSTIR frame's
// reservoirs carry more confidence than one frame can give (one fresh candidate and one neighbour's),
// so they reused the first frame's; and the image averaged over frames matches the plain path's
// averaged image block by block within a few percent. The first ReSTIR frame of a set reads none of
// what the reservoirs' memory held before. With the camera and the light moving, the temporal merge
// walks the previous frame's top level, and the light's previous-frame transform is last frame's; with
// the light rising every frame the averaged ReSTIR image still matches the plain path's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include "engine/core_pipeline/core_pipeline.hpp"
#include "engine/core_pipeline/post.hpp"
#include "engine/render/world_query.hpp"
#include "render_fixture.hpp"
#include "traced_mesh.hpp"
#include "varnel/plugins.hpp"
#include "varnel/realtime/frame.hpp"
#include "varnel/realtime/resources.hpp"
#include "varnel/realtime/settings.hpp"
#include "varnel/scene/binder/bind_group.hpp"
#include "varnel/scene/extract.hpp"
#include "varnel/scene/types.hpp"
#include "mesh_shapes.hpp"

namespace {

using namespace varnel::realtime;

constexpr std::uint32_t kWidth = 64, kHeight = 36;

// A square of half size h at height y, facing up or down.
engine::Mesh square(float h, float y, bool up) {
  return traced_quad({engine::Vec3{-h, y, h}, engine::Vec3{h, y, h}, engine::Vec3{h, y, -h}, engine::Vec3{-h, y, -h}},
                     {0, up ? 1.0f : -1.0f, 0}, !up);
}

struct LitScene {
  RenderTestApp t{gpu::Backends::vulkan(), false, true, true};
  engine::Handle<engine::Image> target;
  ecs::Entity camera{}, light{};
  bool usable = false;

  explicit LitScene(bool restir) {
    if (!t.renderer() || t.renderer()->backend() != gpu::Backend::Vulkan) return;
    usable = true;
    t.app.add_plugins(varnel::VarnelPlugins::group());
    auto spawn = [&](engine::Mesh mesh, engine::StandardMaterial material) {
      return spawn_traced_mesh(t, std::move(mesh), std::move(material));
    };
    engine::StandardMaterial floor;
    floor.base_color = engine::Color::linear_rgba(0.8f, 0.8f, 0.8f);
    // A rough metal: its response does not lean on the split-sum table, which the scene binds as plain
    // white while the engine has none.
    floor.perceptual_roughness = 0.7f;
    floor.metallic = 1.0f;
    spawn(square(3, 0, true), floor);
    engine::StandardMaterial light;
    light.base_color = engine::Color::linear_rgba(0, 0, 0);
    light.emissive = engine::Color::linear_rgba(4, 4, 4);
    this->light = spawn(square(0.5f, 1.4f, false), light);
    target = t.images().add(engine::Image::new_render_target(kWidth, kHeight, engine::TextureFormat::Rgba8UnormSrgb));
    engine::Camera cam;
    cam.target = engine::RenderTarget::image(target);
    cam.clear_color = engine::ClearColorConfig::custom(engine::Color::linear_rgba(0, 0, 0));
    VarnelLighting lighting;
    lighting.restir = restir;
    lighting.max_bounces = 1;
    auto transform = engine::Transform::from_xyz(0, 1.0f, 3.0f)
                         .with_rotation(engine::Quat::from_axis_angle({1, 0, 0}, -std::atan(1.0f / 3.0f)));
    camera = t.world().spawn(engine::Camera3d{}, std::move(cam), engine::Hdr{}, engine::Tonemapping::None,
                             engine::Exposure{0.0f}, std::move(transform), std::move(lighting));
  }
  ecs::World& render() { return t.app.render_app()->world(); }
  // Runs frames until the lighting pass is added (waiting for the pipelines in between).
  bool wait_until_lit(bool restir) {
    for (int frame = 0; frame < 60; ++frame) {
      if (frame) t.renderer()->wait_for_pipelines();
      t.app.update();
      if (frame_lit(restir)) return true;
    }
    return false;
  }
  bool frame_lit(bool restir) {
    const auto* f = render().get_resource<VarnelLightingFrameObjects>();
    return f && f->lit_views == 1 && f->restir_views == (restir ? 1u : 0u);
  }
  // Linear colour of every pixel.
  std::vector<float> linear(const engine::Image& image) {
    std::vector<float> out(std::size_t{kWidth} * kHeight * 3);
    for (std::size_t i = 0; i < out.size(); ++i)
      out[i] = engine::Color::srgb_to_linear((*image.data)[i / 3 * 4 + i % 3] / 255.0f);
    return out;
  }
};

// Runs the next frame and returns what reservoirs_a holds after it (none before the camera has its
// buffers).
std::vector<Reservoir> reservoirs_after_next_frame(LitScene& s) {
  const auto* views = s.render().get_resource<VarnelLightingViews>();
  const LightingView* view = views ? views->get(s.camera) : nullptr;
  if (!view || !view->resources || !view->resources->reservoirs) {
    s.t.app.update();
    return {};
  }
  auto& rd = *s.t.renderer();
  const std::uint64_t bytes = std::uint64_t{kWidth} * kHeight * sizeof(Reservoir);
  auto id = rd.read_buffer_later(view->resources->reservoirs->first.id(), 0, bytes);
  s.t.app.update();
  if (!id) return {};
  rd.wait_for_submitted(60'000'000'000ull);
  auto got = rd.take_readback(*id);
  if (got.state != gpu::BufferReadback::State::Ready || got.bytes.size() != bytes) return {};
  std::vector<Reservoir> out(std::size_t{kWidth} * kHeight);
  std::memcpy(out.data(), got.bytes.data(), bytes);
  return out;
}

// The image averaged over 24 frames, in 16 x 12 blocks (`before_frame` runs ahead of each frame).
std::vector<double> averaged_block_means(LitScene& s, bool restir, const std::function<void()>& before_frame) {
  std::vector<double> sum(std::size_t{kWidth} * kHeight * 3, 0.0);
  constexpr int kFrames = 24;
  for (int frame = 0; frame < kFrames; ++frame) {
    before_frame();
    const auto image = s.t.capture(s.target);
    EXPECT_TRUE(image && image->data);
    EXPECT_TRUE(s.frame_lit(restir));
    if (!image || !image->data) return {};
    const auto px = s.linear(*image);
    for (std::size_t i = 0; i < px.size(); ++i) sum[i] += px[i] / kFrames;
  }
  s.t.expect_no_errors();
  std::vector<double> m;
  for (std::uint32_t by = 0; by < kHeight / 12; ++by)
    for (std::uint32_t bx = 0; bx < kWidth / 16; ++bx) {
      double b = 0;
      for (std::uint32_t y = by * 12; y < by * 12 + 12; ++y)
        for (std::uint32_t x = bx * 16; x < bx * 16 + 16; ++x)
          for (int c = 0; c < 3; ++c) b += sum[(y * kWidth + x) * 3 + c];
      m.push_back(b / (16 * 12 * 3));
    }
  return m;
}

// ReSTIR's block means within 5 % of the plain path's, on a lit floor.
void expect_blocks_near(const std::vector<double>& restir, const std::vector<double>& plain) {
  ASSERT_EQ(restir.size(), plain.size());
  ASSERT_FALSE(plain.empty());
  double brightest = 0;
  for (std::size_t b = 0; b < plain.size(); ++b) {
    SCOPED_TRACE(testing::Message() << "block " << b);
    brightest = std::max(brightest, plain[b]);
    EXPECT_NEAR(restir[b], plain[b], 0.05 * plain[b] + 0.005) << "ReSTIR " << restir[b] << ", plain " << plain[b];
  }
  EXPECT_GT(brightest, 0.03) << "the floor is not lit: the comparison shows nothing";
}

TEST(RestirApp, OnLavapipeTheSecondReStirFrameReusesTheFirstsReservoirsAndTheImageMatchesThePlainPath) {
  std::vector<double> means[2];
  for (bool restir : {true, false}) {
    SCOPED_TRACE(restir ? "ReSTIR" : "plain path");
    LitScene s(restir);
    if (!s.usable) GTEST_SKIP() << "no Vulkan adapter";
    if (restir) {
      // The first two frames lit by the ReSTIR passes, and the reservoirs each left.
      std::vector<Reservoir> first, second;
      for (int frame = 0; frame < 60 && second.empty(); ++frame) {
        if (frame) s.t.renderer()->wait_for_pipelines();
        auto got = reservoirs_after_next_frame(s);
        if (!s.frame_lit(true)) continue;
        ASSERT_FALSE(got.empty()) << "the reservoirs were not read back";
        (first.empty() ? first : second) = std::move(got);
      }
      ASSERT_FALSE(second.empty()) << "the ReSTIR passes did not run twice";
      std::size_t surface = 0, background = 0, first_over_two = 0, second_over_two = 0;
      for (std::size_t i = 0; i < second.size(); ++i) {
        // One frame gives at most the fresh candidate and one neighbour's.
        EXPECT_LE(first[i].confidence_weight, 2.0f) << "pixel " << i;
        EXPECT_LE(second[i].confidence_weight, 2 * (8.0f + 1.0f));
        if (second[i].confidence_weight == 0) {
          // A pixel without a surface holds the empty reservoir, written by the pass.
          EXPECT_EQ(second[i].light_sample.light_id, NULL_LIGHT_ID) << "pixel " << i;
          EXPECT_EQ(second[i].unbiased_contribution_weight, 0.0f) << "pixel " << i;
          ++background;
          continue;
        }
        ++surface;
        first_over_two += first[i].confidence_weight > 2.0f;
        second_over_two += second[i].confidence_weight > 2.0f;
      }
      EXPECT_GT(surface, std::size_t{kWidth} * kHeight / 4);
      EXPECT_GT(background, 0u) << "the view shows no background: the empty reservoirs are not checked";
      EXPECT_EQ(first_over_two, 0u);
      EXPECT_GT(second_over_two, surface / 2) << "the second frame's reservoirs did not take the first's";
    } else {
      ASSERT_TRUE(s.wait_until_lit(false)) << "the lighting pass was never added";
    }
    s.t.expect_no_errors();
    means[restir ? 0 : 1] = averaged_block_means(s, restir, [] {});
  }
  expect_blocks_near(means[0], means[1]);
}

// A set's reservoirs hold whatever their memory held until a ReSTIR pass writes them, and the set's
// reset frame is often lit by the plain path (no G-buffer of the frame before) or not at all (pipelines
// still compiling). The first ReSTIR frame then runs with the reset constant: junk written into the
// reservoirs after the set was made leaves no trace in the reservoirs that frame leaves.
TEST(RestirApp, OnLavapipeTheFirstReStirFrameOfASetReadsNoEarlierReservoirs) {
  LitScene s(true);
  if (!s.usable) GTEST_SKIP() << "no Vulkan adapter";
  s.t.app.update();
  ASSERT_FALSE(s.frame_lit(true)) << "the first frame has no G-buffer of the frame before";
  const auto* view = s.render().resource<VarnelLightingViews>().get(s.camera);
  ASSERT_TRUE(view && view->resources && view->resources->reservoirs);
  const std::uint64_t bytes = std::uint64_t{kWidth} * kHeight * sizeof(Reservoir);
  // Junk as another buffer's memory may leave: reservoirs of a confidence no frame gives.
  Reservoir stale;
  stale.confidence_weight = 1000.0f;
  stale.unbiased_contribution_weight = 1.0f;
  const std::vector<Reservoir> stales(std::size_t{kWidth} * kHeight, stale);
  std::vector<std::uint8_t> junk(bytes);
  std::memcpy(junk.data(), stales.data(), bytes);
  ASSERT_TRUE(s.t.renderer()->write_buffer(view->resources->reservoirs->first.id(), 0, junk));
  std::vector<Reservoir> first;
  for (int frame = 0; frame < 60 && first.empty(); ++frame) {
    s.t.renderer()->wait_for_pipelines();
    auto got = reservoirs_after_next_frame(s);
    if (!s.frame_lit(true)) continue;
    ASSERT_FALSE(got.empty()) << "the reservoirs were not read back";
    first = std::move(got);
  }
  ASSERT_FALSE(first.empty()) << "the ReSTIR passes never ran";
  view = s.render().resource<VarnelLightingViews>().get(s.camera);
  ASSERT_TRUE(view && view->uniforms);
  EXPECT_EQ(view->uniforms->reset, 1u);
  std::size_t surface = 0, bad = 0;
  for (const auto& r : first) {
    if (!std::isfinite(r.confidence_weight) || !std::isfinite(r.unbiased_contribution_weight) ||
        r.confidence_weight > 2.0f)
      ++bad;
    surface += r.confidence_weight > 0;
  }
  EXPECT_EQ(bad, 0u) << "the first ReSTIR frame merged the junk it found in the reservoirs";
  EXPECT_GT(surface, std::size_t{kWidth} * kHeight / 4);
  s.t.expect_no_errors();
}

// The camera pans and the light slides every frame. Each ReSTIR frame's scene binds the previous
// frame's top level beside the current one, the temporal merge's cross-term rays walk it (the pass
// counts them on the GPU, read back a frame later, and the total grows), and the light's slot holds
// last frame's transform as its previous-frame one, catching up once it stands still.
TEST(RestirApp, OnLavapipeAMovingCameraTemporalMergeWalksThePreviousFramesTopLevel) {
  LitScene s(true);
  if (!s.usable) GTEST_SKIP() << "no Vulkan adapter";
  ASSERT_TRUE(s.wait_until_lit(true)) << "the ReSTIR passes never ran";
  auto& held = s.render().resource<VarnelLightingFrameObjects>();
  const auto walks = [&]() -> std::optional<std::uint32_t> {
    const auto it = held.previous_frame_walks.values.find(s.camera.bits);
    return it == held.previous_frame_walks.values.end() ? std::nullopt : std::optional(it->second);
  };
  const auto move = [&](float dx) {
    s.t.world().get_mut<engine::Transform>(s.camera)->translation.x += dx;
    s.t.world().get_mut<engine::Transform>(s.light)->translation.x += dx;
  };
  const std::uint64_t frames_before = held.previous_structure_frames;
  std::vector<std::uint32_t> totals;
  constexpr int kFrames = 12;
  for (int frame = 0; frame < kFrames; ++frame) {
    move(0.02f);
    s.t.app.update();
    ASSERT_TRUE(s.frame_lit(true)) << "frame " << frame;
    s.t.renderer()->wait_for_submitted(60'000'000'000ull);
    if (const auto w = walks()) totals.push_back(*w);
  }
  EXPECT_EQ(held.previous_structure_frames - frames_before, std::uint64_t{kFrames})
      << "a frame's scene bound no previous-frame structure of its own";
  // The first read-back may come from the set's reset frame, which merges no history.
  ASSERT_GE(totals.size(), 3u) << "the walks were never read back";
  EXPECT_GT(totals[totals.size() - 2], 0u) << "the temporal merge walked no previous-frame structure";
  EXPECT_GT(totals.back(), totals[totals.size() - 2]) << "the count did not grow while the camera moved";

  // The light's slot: this frame's transform and last frame's, then both the same once it stands still.
  auto& binder = s.render().resource_mut<varnel::scene::binder::RaytracingSceneBinder>();
  const auto& mirror = s.render().resource<varnel::scene::extract::RaytracingRenderEntities>();
  const auto* record = binder.instances.record(mirror.to_render.at(s.light.bits));
  ASSERT_TRUE(record);
  const auto at_x = [](const varnel::scene::binder::InstanceTransform& t) { return t.rows[0][3]; };
  const float x = s.t.world().get<engine::Transform>(s.light)->translation.x;
  EXPECT_FLOAT_EQ(at_x(binder.instances.transforms()[record->slot]), x);
  EXPECT_FLOAT_EQ(at_x(binder.instances.previous_frame_transforms()[record->slot]), x - 0.02f);
  s.t.app.update();
  EXPECT_FLOAT_EQ(at_x(binder.instances.previous_frame_transforms()[record->slot]), x);
  s.t.expect_no_errors();
}

// The light rises a little every frame, so that where it stood last frame lies between the floor and
// where it stands now. The temporal merge takes the current candidate's light point back to last frame's
// place before it walks last frame's top level: otherwise last frame's light shades the floor from this
// frame's, the merge's weights tip and the image brightens. Averaged over the frames, the ReSTIR image
// matches the plain path's block by block, as for a still light.
TEST(RestirApp, OnLavapipeARisingLightLightsTheReStirImageAsThePlainPathDoes) {
  std::vector<double> means[2];
  for (bool restir : {true, false}) {
    SCOPED_TRACE(restir ? "ReSTIR" : "plain path");
    LitScene s(restir);
    if (!s.usable) GTEST_SKIP() << "no Vulkan adapter";
    ASSERT_TRUE(s.wait_until_lit(restir)) << "the lighting pass was never added";
    const auto rise = [&] { s.t.world().get_mut<engine::Transform>(s.light)->translation.y += 0.01f; };
    // A history built while the light moves.
    for (int frame = 0; frame < 8; ++frame) {
      rise();
      s.t.app.update();
    }
    means[restir ? 0 : 1] = averaged_block_means(s, restir, rise);
  }
  expect_blocks_near(means[0], means[1]);
}

// The engine's half: with the double-buffer markers the prepass draws into the other texture of each
// pair every frame and offers last frame's as the previous one (none on the frame the pair was made);
// without them the textures stay and no previous one is offered.
TEST(RestirApp, ThePrepassKeepsLastFramesGBufferAndDepthWhileTheDoubleBufferMarkersAreOn) {
  for (bool doubled : {true, false}) {
    SCOPED_TRACE(doubled ? "double-buffered" : "single");
    RenderTestApp t(gpu::Backends::null(), false, true, true);
    auto target =
        t.images().add(engine::Image::new_render_target(kWidth, kHeight, engine::TextureFormat::Rgba8UnormSrgb));
    engine::Camera cam;
    cam.target = engine::RenderTarget::image(target);
    const auto camera = t.world().spawn(engine::Camera3d{}, std::move(cam), engine::DepthPrepass{},
                                        engine::DeferredPrepass{}, engine::Transform::from_xyz(0, 0, 3));
    if (doubled) t.world().insert(camera, engine::DepthPrepassDoubleBuffer{}, engine::DeferredPrepassDoubleBuffer{});
    std::vector<engine::ViewPrepassTextures> frames;
    for (int frame = 0; frame < 3; ++frame) {
      t.app.update();
      const auto* pre = t.app.render_app()->world().resource<engine::ViewPrepasses>().get(camera);
      ASSERT_TRUE(pre && pre->depth && pre->deferred);
      frames.push_back(*pre);
    }
    EXPECT_EQ(frames[0].previous_depth, 0u);
    EXPECT_EQ(frames[0].previous_deferred, 0u);
    for (int f = 1; f < 3; ++f) {
      if (!doubled) {
        EXPECT_EQ(frames[f].depth, frames[0].depth);
        EXPECT_EQ(frames[f].previous_depth, 0u);
        EXPECT_EQ(frames[f].previous_deferred, 0u);
        continue;
      }
      EXPECT_EQ(frames[f].previous_depth, frames[f - 1].depth);
      EXPECT_EQ(frames[f].previous_deferred, frames[f - 1].deferred);
      EXPECT_NE(frames[f].depth, frames[f - 1].depth);
      EXPECT_NE(frames[f].deferred, frames[f - 1].deferred);
    }
    EXPECT_EQ(frames[2].depth, frames[0].depth);
    // The prepass of the last frame drew into that frame's textures.
    const auto& passes = t.null()->frames().back().passes;
    const auto prepass = std::find_if(passes.begin(), passes.end(), [](const auto& p) { return p.label == "prepass"; });
    ASSERT_NE(prepass, passes.end());
    ASSERT_TRUE(prepass->depth);
    EXPECT_EQ(prepass->depth->texture, frames[2].depth);
    t.expect_no_errors();
  }
}

}  // namespace
