// The denoiser: its history rules and Params (pure), the plugin and the per-view resources on the Null
// back-end (with the lighting's extraction, which the Null device otherwise refuses) and without a
// render world, and its passes on lavapipe with the validation layers on: a white quad lit from above
// by an emissive quad outside the view, read back texture by texture.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/core_pipeline/core_pipeline.hpp"
#include "engine/core_pipeline/post.hpp"
#include "engine/render/camera.hpp"
#include "engine/render/render.hpp"
#include "engine/render/render_world.hpp"
#include "engine/render/world_query.hpp"
#include "engine/time/time.hpp"
#include "nerith_rt/denoise.hpp"
#include "nerith_rt/lib.hpp"
#include "render_fixture.hpp"
#include "varnel/realtime/frame.hpp"
#include "varnel/realtime/plugin.hpp"
#include "varnel/realtime/settings.hpp"
#include "varnel/scene/types.hpp"

namespace {

using namespace nerith_rt;
using varnel::realtime::VarnelLighting;

VarnelDenoiser settings() {
  VarnelDenoiser d;
  d.atrous_iterations = 4;
  d.max_history_length = 32;
  d.min_blend_alpha = 0.1f;
  d.moments_alpha = 0.2f;
  d.luminance_phi = 4;
  d.normal_power = 128;
  d.depth_phi = 0.02f;
  d.stabilization_alpha = 0.5f;
  d.debug_view = 0;
  d.enabled = true;
  d.reset = false;
  return d;
}

engine::Mat4 perspective() { return engine::Projection::perspective(0.8f, 16.0f / 9.0f, 0.1f, 100).clip_from_view(); }

engine::Mat4 camera_at(engine::Vec3 eye, engine::Quat rotation = engine::Quat::identity()) {
  return engine::Mat4::from_affine(engine::Affine3::from_scale_rotation_translation({1, 1, 1}, rotation, eye));
}

TEST(DenoiseHistory, ContinuesOnlyForTheNextFrameOfTheSameSizeAndExposure) {
  const auto p = perspective();
  const auto w = camera_at({0, 1, 5});
  const auto at = [&](std::uint32_t frame, std::uint32_t width = 1280, float exposure = 0.5f) {
    return view_history(p, w, {}, width, 720, frame, exposure);
  };
  struct Case {
    const char* name;
    DenoiseViewHistory previous, now;
    bool continues;
  };
  const Case cases[] = {
      {"next frame", at(7), at(8), true},
      {"4294967295 then 0", at(4294967295u), at(0), true},
      {"a frame skipped", at(7), at(9), false},
      {"the same frame", at(7), at(7), false},
      {"resized", at(7, 1280), at(8, 1920), false},
      {"exposure a step away", at(7, 1280, 0.5f), at(8, 1280, std::nextafter(0.5f, 1.0f)), false},
      {"exposure not a number", at(7, 1280, NAN), at(8, 1280, NAN), false},
  };
  for (const auto& c : cases) EXPECT_EQ(history_continues(c.previous, c.now), c.continues) << c.name;
}

TEST(DenoiseParams, FirstFrameThenAStillSecondFrameThenTheResets) {
  const auto p = perspective();
  const auto w = camera_at({1, 2, 3});
  const auto s = settings();
  const auto first = view_history(p, w, {}, 1280, 720, 10, 0.25f);
  const Params a = denoise_params(first, nullptr, p, w, {}, s, false);
  EXPECT_EQ(a.temporal[3], 1.0f);
  EXPECT_EQ(a.previous_clip_from_world, a.current_clip_from_world);
  EXPECT_EQ(a.previous_raster_clip_from_world, a.current_raster_clip_from_world);
  EXPECT_EQ(a.current_raster_clip_from_world, a.current_clip_from_world) << "without jitter";
  EXPECT_EQ(a.previous_camera, (Params::Vec{1, 2, 3, 0}));
  EXPECT_EQ(a.camera, (Params::Vec{1, 2, 3, 0.25f}));
  EXPECT_EQ(a.size, (Params::Vec{1280, 720, 1.0f / 1280, 1.0f / 720}));
  EXPECT_EQ(a.temporal[2], 32.0f);
  EXPECT_EQ(a.filt, (Params::Vec{4, 128, 0.02f, 0.5f}));

  // The camera moves a little: its second frame reprojects from the first.
  const auto w2 = camera_at({1.1f, 2, 3});
  const auto second = view_history(p, w2, {}, 1280, 720, 11, 0.25f);
  const Params b = denoise_params(second, &first, p, w2, {}, s, false);
  EXPECT_EQ(b.temporal[3], 0.0f);
  EXPECT_EQ(b.previous_clip_from_world, a.current_clip_from_world);
  EXPECT_NE(b.current_clip_from_world, a.current_clip_from_world);
  EXPECT_EQ(b.previous_camera, (Params::Vec{1, 2, 3, 0}));

  // Each reset request drops it for that frame, without changing the previous-frame values.
  auto raised = s;
  raised.reset = true;
  const Params c = denoise_params(second, &first, p, w2, {}, raised, false);
  EXPECT_EQ(c.temporal[3], 1.0f);
  EXPECT_EQ(c.previous_clip_from_world, a.current_clip_from_world);
  EXPECT_EQ(denoise_params(second, &first, p, w2, {}, s, true).temporal[3], 1.0f);

  // The clamps: history 0 and not-a-number give 1; debug view 7 reaches the shader as 7.
  auto odd = s;
  odd.max_history_length = 0;
  odd.debug_view = 7;
  EXPECT_EQ(denoise_params(first, nullptr, p, w, {}, odd, false).temporal[2], 1.0f);
  EXPECT_EQ(denoise_params(first, nullptr, p, w, {}, odd, false).debug[0], 7.0f);
  odd.max_history_length = NAN;
  EXPECT_EQ(denoise_params(first, nullptr, p, w, {}, odd, false).temporal[2], 1.0f);
  for (auto [requested, runs] : {std::pair{0u, 1u}, {1u, 1u}, {4u, 4u}, {6u, 6u}, {9u, 6u}})
    EXPECT_EQ(effective_atrous_iterations(requested), runs) << requested;
}

TEST(DenoiseParams, GroundMotionOnlyForAPerspectiveCameraLookingDown) {
  const auto p = perspective();
  const auto ortho = engine::Projection::orthographic().clip_from_view();
  const auto down = engine::Quat::from_axis_angle({1, 0, 0}, -1.5707963f);
  const auto pitched = [](float degrees) { return engine::Quat::from_axis_angle({1, 0, 0}, -degrees * 0.0174532925f); };
  EXPECT_TRUE(ground_motion(p, camera_at({0, 10, 0}, down)));
  EXPECT_TRUE(ground_motion(p, camera_at({0, 10, 0}, pitched(31))));
  EXPECT_FALSE(ground_motion(p, camera_at({0, 10, 0}, pitched(29))));
  EXPECT_FALSE(ground_motion(p, camera_at({0, 10, 0})));
  EXPECT_FALSE(ground_motion(ortho, camera_at({0, 10, 0}, down)));
  auto broken = camera_at({0, 10, 0}, down);
  broken.w_axis.x = INFINITY;
  EXPECT_FALSE(ground_motion(p, broken));
  // previous_camera.w needs the flag in both frames.
  const auto s = settings();
  const auto looking_down = camera_at({0, 10, 0}, down), level = camera_at({0, 10, 0});
  const auto a = view_history(p, level, {}, 64, 64, 1, 1), b = view_history(p, looking_down, {}, 64, 64, 2, 1),
             c = view_history(p, looking_down, {}, 64, 64, 3, 1);
  EXPECT_EQ(denoise_params(b, &a, p, looking_down, {}, s, false).previous_camera[3], 0.0f);
  EXPECT_EQ(denoise_params(c, &b, p, looking_down, {}, s, false).previous_camera[3], 1.0f);
  EXPECT_EQ(denoise_params(b, nullptr, p, looking_down, {}, s, false).previous_camera[3], 1.0f)
      << "first frame: its own flag twice";
}

TEST(DenoiseParams, TheRasterMatricesCarryTheJitterAndTheDepthMapsBackToTheWorld) {
  const auto p = perspective();
  const auto w = camera_at({0, 1, 4});
  const engine::Vec2 jitter{2 * 0.5f / 1280, -2 * 0.25f / 720};
  const auto now = view_history(p, w, jitter, 1280, 720, 4, 1);
  const Params params = denoise_params(now, nullptr, p, w, jitter, settings(), false);
  const auto raster = engine::Mat4::from_cols_array(params.current_raster_clip_from_world.data());
  const auto plain = engine::Mat4::from_cols_array(params.current_clip_from_world.data());
  const auto back = engine::Mat4::from_cols_array(params.world_from_clip.data());
  const engine::Vec4 point{0.3f, 0.2f, -1.0f, 1};
  const auto r = raster * point, c = plain * point;
  EXPECT_NEAR(r.x / r.w - c.x / c.w, jitter.x, 1e-6f);
  EXPECT_NEAR(r.y / r.w - c.y / c.w, jitter.y, 1e-6f);
  // world_from_clip undoes the jittered projection.
  const auto h = back * r;
  EXPECT_NEAR(h.x / h.w, point.x, 1e-4f);
  EXPECT_NEAR(h.y / h.w, point.y, 1e-4f);
  EXPECT_NEAR(h.z / h.w, point.z, 1e-4f);
}

TEST(DenoisePairs, EvenFramesWriteTheAMembersAndTheChainEndsWhereTheIterationsLeaveIt) {
  EXPECT_EQ(pair_for_frame(1, 2, 0), (TexturePair{1, 2}));
  EXPECT_EQ(pair_for_frame(1, 2, 1), (TexturePair{2, 1}));
  EXPECT_EQ(pair_for_frame(1, 2, 4294967295u), (TexturePair{2, 1}));
  EXPECT_EQ(finalize_input(1), AtrousOutput::IllumCurrent);
  EXPECT_EQ(finalize_input(2), AtrousOutput::Ping);
  EXPECT_EQ(finalize_input(3), AtrousOutput::Pong);
  EXPECT_EQ(finalize_input(6), AtrousOutput::Ping);
  EXPECT_EQ(finalize_input(0), AtrousOutput::IllumCurrent);
  EXPECT_EQ(finalize_input(9), AtrousOutput::Ping);
}

// ---- the plugin in an app

ecs::Entity spawn_camera(RenderTestApp& t, const VarnelDenoiser& d, std::uint32_t w = 64, std::uint32_t h = 36) {
  auto target = t.images().add(engine::Image::new_render_target(w, h, engine::TextureFormat::Rgba8UnormSrgb));
  engine::Camera cam;
  cam.target = engine::RenderTarget::image(target);
  return t.world().spawn(engine::Camera3d{}, std::move(cam), engine::Hdr{}, engine::Tonemapping::None,
                         engine::Exposure{0.0f}, engine::Transform::from_xyz(0, 0, 2.5f), VarnelLighting{},
                         VarnelDenoiser(d));
}

std::optional<ecs::Entity> render_entity(RenderTestApp& t, ecs::Entity camera) {
  return t.app.render_app()->world().resource<engine::RenderEntityMap>().get(camera);
}

TEST(DenoisePlugin, WithoutARenderWorldOnlyTheShaderIsRegistered) {
  engine::App app;
  app.add_plugins(NerithRtPlugin{});
  EXPECT_TRUE(app.is_plugin_added<DenoisePlugin>());
  EXPECT_EQ(app.render_app(), nullptr);
  EXPECT_FALSE(app.world().contains_resource<DenoiseHistoryState>());
  EXPECT_FALSE(app.world().contains_resource<DenoisePipelines>());
  EXPECT_TRUE(gpu::ShaderRegistry::global().contains(kDenoiseShader));
}

TEST(DenoisePlugin, OnTheNullBackEndTheViewGetsItsResourcesAndLosesThemWithTheDenoiser) {
  RenderTestApp t(gpu::Backends::null(), false, true, true);
  auto& render = t.app.render_app()->world();
  // A history state that was there first stays.
  DenoiseHistoryState earlier;
  earlier.views[12345] = DenoiseViewHistory{};
  render.insert_resource(std::move(earlier));
  t.app.add_plugins(NerithRtPlugin{});
  // The Null device lacks the ray-tracing features, so the lighting registers its systems only here.
  varnel::realtime::add_lighting_systems(t.app);
  EXPECT_TRUE(render.resource<DenoiseHistoryState>().views.contains(12345));
  auto d = settings();
  d.atrous_iterations = 9;
  d.reset = true;
  const auto camera = spawn_camera(t, d);
  t.world().resource_mut<engine::FrameCount>().value = 4294967294u;
  t.app.update();
  ASSERT_TRUE(render.contains_resource<DenoisePipelines>());
  // The engine spawns the view's render entity anew every frame.
  const auto view_entity = [&] {
    const auto e = render_entity(t, camera);
    EXPECT_TRUE(e);
    return e.value_or(ecs::Entity{});
  };
  ecs::Entity re = view_entity();
  ASSERT_NE(render.get<VarnelDenoiser>(re), nullptr);
  const auto* first = render.get<DenoiseViewResources>(re);
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(render.get<VarnelDenoiser>(re)->reset) << "the render world sees the request once";
  EXPECT_FALSE(t.world().get<VarnelDenoiser>(camera)->reset) << "and the main world's is cleared";
  EXPECT_EQ(first->size, (std::array<std::uint32_t, 2>{64, 36}));
  EXPECT_EQ(first->atrous_iterations, 6u);
  EXPECT_EQ(first->params_record.temporal[3], 1.0f);
  EXPECT_EQ(first->params_record.previous_clip_from_world, first->params_record.current_clip_from_world);
  EXPECT_FALSE(render.resource<DenoiseHistoryState>().views.contains(12345)) << "a record of no view is dropped";
  const DenoiseViewResources a = *first;
  const std::uint32_t frame_a = render.resource<DenoiseHistoryState>().views.at(camera.bits).frame;

  // The next frame of a still camera: every pair swapped, the scratch textures kept; frame numbers
  // wrap from 4294967295 to 0 as consecutive ones.
  t.app.update();
  re = view_entity();
  ASSERT_NE(render.get<DenoiseViewResources>(re), nullptr);
  const DenoiseViewResources b = *render.get<DenoiseViewResources>(re);
  const std::uint32_t frame_b = render.resource<DenoiseHistoryState>().views.at(camera.bits).frame;
  EXPECT_EQ(frame_b, frame_a + 1u);
  for (const auto& [x, y] :
       {std::pair{a.illum, b.illum}, {a.moments, b.moments}, {a.geo, b.geo}, {a.stable, b.stable}}) {
    EXPECT_EQ(x.current, y.previous);
    EXPECT_EQ(x.previous, y.current);
    EXPECT_NE(x.current, x.previous);
  }
  EXPECT_EQ(a.ping, b.ping);
  EXPECT_EQ(a.pong, b.pong);
  EXPECT_NE(a.params, b.params);
  EXPECT_EQ(b.params_record.previous_clip_from_world, a.params_record.current_clip_from_world);
  EXPECT_FALSE(render.get<VarnelDenoiser>(re)->reset);

  // A resolution override gives textures of its size.
  t.world().insert(camera, engine::MainPassResolutionOverride{32, 18});
  t.app.update();
  re = view_entity();
  ASSERT_NE(render.get<DenoiseViewResources>(re), nullptr);
  const DenoiseViewResources c = *render.get<DenoiseViewResources>(re);
  EXPECT_EQ(c.size, (std::array<std::uint32_t, 2>{32, 18}));
  EXPECT_EQ(c.params_record.size, (Params::Vec{32, 18, 1.0f / 32, 1.0f / 18}));
  EXPECT_EQ(c.params_record.temporal[3], 1.0f);
  EXPECT_NE(c.ping, b.ping);

  // Disabled: the view loses both components and its record.
  t.world().get_mut<VarnelDenoiser>(camera)->enabled = false;
  t.app.update();
  re = view_entity();
  EXPECT_EQ(render.get<VarnelDenoiser>(re), nullptr);
  EXPECT_EQ(render.get<DenoiseViewResources>(re), nullptr);
  EXPECT_FALSE(render.resource<DenoiseHistoryState>().views.contains(camera.bits));
  // Without the lighting it is not denoised either.
  t.world().get_mut<VarnelDenoiser>(camera)->enabled = true;
  t.world().remove<VarnelLighting>(camera);
  t.app.update();
  re = view_entity();
  EXPECT_EQ(render.get<VarnelDenoiser>(re), nullptr);
  EXPECT_EQ(render.get<DenoiseViewResources>(re), nullptr);
  t.expect_no_errors();
}

}  // namespace
