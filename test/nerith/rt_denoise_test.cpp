// The denoiser: its history rules and Params (pure), the plugin and the per-view resources on the Null
// back-end (with the lighting's extraction, which the Null device otherwise refuses) and without a
// render world, and its passes on lavapipe with the validation layers on: a white quad lit from above
// by an emissive quad outside the view, read back texture by texture.
#include <gtest/gtest.h>

#include "half_float.hpp"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <tuple>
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
#include "mesh_shapes.hpp"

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
  EXPECT_EQ(a.plane, b.plane);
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

// ---- the passes on lavapipe

namespace {

constexpr std::uint32_t kWidth = 64, kHeight = 36;

// A texture read back as RGBA floats (half or single precision).
struct Texels {
  std::vector<std::array<float, 4>> texels;
  const std::array<float, 4>& at(std::uint32_t x, std::uint32_t y) const { return texels[y * kWidth + x]; }
};
Texels read(gpu::Renderer& r, gpu::TextureId id) {
  Texels out;
  auto bytes = r.read_texture(id);
  EXPECT_TRUE(bytes);
  if (!bytes) return out;
  const std::size_t n = std::size_t{kWidth} * kHeight;
  const bool single = bytes->size() == n * 16;
  EXPECT_TRUE(single || bytes->size() == n * 8) << bytes->size();
  out.texels.resize(n);
  for (std::size_t i = 0; i < n; ++i)
    for (int k = 0; k < 4; ++k) {
      if (single) {
        std::memcpy(&out.texels[i][k], &(*bytes)[i * 16 + k * 4], 4);
      } else {
        std::uint16_t h;
        std::memcpy(&h, &(*bytes)[i * 8 + k * 2], 2);
        out.texels[i][k] = from_half(h);
      }
    }
  return out;
}

engine::Mesh facing_quad() {
  return traced_quad({engine::Vec3{-1, -1, 0}, engine::Vec3{1, -1, 0}, engine::Vec3{1, 1, 0}, engine::Vec3{-1, 1, 0}},
                     {0, 0, 1});
}

const engine::Color kClear = engine::Color::linear_rgba(0.05f, 0.1f, 0.2f);

// How the lit scene is laid: the quad's colour and its turn about y, and whether one pixel of each
// 2 x 2 block is traced a frame.
struct LitScene {
  engine::Color colour = engine::Color::white();
  float turn = 0;
  bool half_resolution = false;
};

// A 2 x 2 quad facing the camera (turned and coloured as `scene` says), filling the middle of the view,
// lit by an emissive quad above the view that faces down; the corners of the view see the clear colour.
std::pair<ecs::Entity, engine::Handle<engine::Image>> spawn_lit_scene(RenderTestApp& t, const VarnelDenoiser& d,
                                                                      const LitScene& scene) {
  const auto mesh = t.meshes().add(facing_quad()), light_mesh = t.meshes().add(facing_quad());
  engine::StandardMaterial white;
  white.base_color = scene.colour;
  engine::StandardMaterial glow;
  glow.base_color = engine::Color::white();
  glow.emissive = engine::Color::linear_rgba(4, 4, 4);
  const auto white_material = t.materials().add(white), glow_material = t.materials().add(glow);
  t.world().spawn(engine::Mesh3d(mesh), varnel::scene::RaytracingMesh3d(mesh),
                  engine::MeshMaterial3d<engine::StandardMaterial>(white_material),
                  engine::Transform{}.with_rotation(engine::Quat::from_axis_angle({0, 1, 0}, scene.turn)));
  engine::Transform above = engine::Transform::from_xyz(0, 1.6f, 1.0f);
  above.rotation = engine::Quat::from_axis_angle({1, 0, 0}, 1.5707963f);
  t.world().spawn(engine::Mesh3d(light_mesh), varnel::scene::RaytracingMesh3d(light_mesh),
                  engine::MeshMaterial3d<engine::StandardMaterial>(glow_material), std::move(above));
  auto target =
      t.images().add(engine::Image::new_render_target(kWidth, kHeight, engine::TextureFormat::Rgba8UnormSrgb));
  engine::Camera cam;
  cam.target = engine::RenderTarget::image(target);
  cam.clear_color = engine::ClearColorConfig::custom(kClear);
  VarnelLighting lighting;
  lighting.max_bounces = 1;
  lighting.half_resolution = scene.half_resolution;
  const auto camera = t.world().spawn(engine::Camera3d{}, std::move(cam), engine::Hdr{}, engine::Tonemapping::None,
                                      engine::Exposure{0.0f}, engine::Transform::from_xyz(0, 0, 2.5f),
                                      std::move(lighting), VarnelDenoiser(d));
  return {camera, target};
}

int level(float linear) {
  return static_cast<int>(std::clamp(engine::Color::linear_to_srgb(linear) * 255.0f + 0.5f, 0.0f, 255.0f));
}

struct LavapipeRun {
  RenderTestApp t{gpu::Backends::vulkan(), false, true, true};
  ecs::Entity camera{};
  engine::Handle<engine::Image> target;
  bool ok = false;
  explicit LavapipeRun(const VarnelDenoiser& d, const LitScene& scene = {}) {
    auto* r = t.renderer();
    if (!r || r->backend() != gpu::Backend::Vulkan) return;
    t.app.add_plugins(NerithRtPlugin{});
    std::tie(camera, target) = spawn_lit_scene(t, d, scene);
    ok = true;
  }
  ecs::World& render() { return t.app.render_app()->world(); }
  gpu::Renderer& renderer() { return *t.renderer(); }
  std::uint32_t denoised() { return render().resource<DenoiseFrameObjects>().denoised_views; }
  // Frames until one is denoised (the pipelines compile in the background first). The lighting
  // reports a missing buffer once while it first binds this scene; only what follows is checked.
  bool until_denoised(int frames = 80) {
    for (int i = 0; i < frames; ++i) {
      renderer().wait_for_pipelines();
      t.app.update();
      if (denoised() == 1) {
        t.errors->clear();
        return true;
      }
    }
    return false;
  }
  // The next frame as the camera's 8-bit sRGB image.
  std::vector<std::uint8_t> next_frame_of_any_kind() {
    auto image = t.capture(target);
    if (!image || !image->data) {
      ADD_FAILURE() << "no capture";
      return std::vector<std::uint8_t>(std::size_t{kWidth} * kHeight * 4);
    }
    return *image->data;
  }
  // The same, denoised.
  std::vector<std::uint8_t> next_frame() {
    auto image = t.capture(target);
    EXPECT_EQ(denoised(), 1u);
    if (!image || !image->data) {
      ADD_FAILURE() << "no capture";
      return {};
    }
    return *image->data;
  }
  const DenoiseViewResources* resources() {
    const auto e = render().resource<engine::RenderEntityMap>().get(camera);
    return e ? render().get<DenoiseViewResources>(*e) : nullptr;
  }
};

bool is_zero(const std::array<float, 4>& v) { return v == std::array<float, 4>{0, 0, 0, 0}; }

TEST(DenoisePasses, OnLavapipeTheFirstFrameStartsTheHistoryTheSecondContinuesItAndTheSkyIsLeftAlone) {
  LavapipeRun run(settings());
  if (!run.ok) GTEST_SKIP() << "no Vulkan adapter";
  auto& r = run.renderer();
  ASSERT_TRUE(run.until_denoised()) << "the denoise pass was never added";
  ASSERT_NE(run.resources(), nullptr);
  const DenoiseViewResources first = *run.resources();
  EXPECT_EQ(first.params_record.temporal[3], 1.0f);
  const Texels geo = read(r, first.geo.current), moments = read(r, first.moments.current);
  const Texels ping = read(r, first.ping), stable = read(r, first.stable.current);
  // Every surface pixel starts its history at length 1.
  std::size_t surface = 0;
  for (std::uint32_t y = 0; y < kHeight; ++y)
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      if (geo.at(x, y)[3] <= 0) continue;
      ++surface;
      EXPECT_EQ(moments.at(x, y)[2], 1.0f) << x << ", " << y;
    }
  EXPECT_GT(surface, std::size_t{kWidth} * kHeight / 4);
  // The corner sees no surface: zero in every texture written there, the clear colour in the view.
  for (const auto* t : {&geo, &moments, &ping, &stable}) EXPECT_TRUE(is_zero(t->at(0, 0)));

  // The still camera's next frame: the history continues, every pair swapped.
  const auto image = run.next_frame();
  ASSERT_EQ(image.size(), std::size_t{kWidth} * kHeight * 4);
  EXPECT_NEAR(image[0], level(0.05f), 1);
  EXPECT_NEAR(image[1], level(0.1f), 1);
  EXPECT_NEAR(image[2], level(0.2f), 1);
  const std::uint8_t* middle = &image[(kHeight / 2 * kWidth + kWidth / 2) * 4];
  EXPECT_GT(middle[0], 0) << "the middle is lit";
  ASSERT_NE(run.resources(), nullptr);
  const DenoiseViewResources second = *run.resources();
  EXPECT_EQ(second.params_record.temporal[3], 0.0f);
  for (const auto& [a, b] : {std::pair{first.illum, second.illum},
                             {first.moments, second.moments},
                             {first.geo, second.geo},
                             {first.stable, second.stable}}) {
    EXPECT_EQ(a.current, b.previous);
    EXPECT_EQ(a.previous, b.current);
  }
  const Texels moments2 = read(r, second.moments.current), geo2 = read(r, second.geo.current);
  std::size_t continued = 0, surface2 = 0;
  for (std::uint32_t y = 0; y < kHeight; ++y)
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      if (geo2.at(x, y)[3] <= 0) continue;
      ++surface2;
      continued += moments2.at(x, y)[2] == 2.0f;
    }
  EXPECT_EQ(surface2, surface);
  EXPECT_EQ(continued, surface2) << "a still camera keeps every surface pixel's history";
  run.t.expect_no_errors();
}

// Debug view 4 shows the input of the stabilisation times the albedo: the last a-trous output.
TEST(DenoisePasses, OnLavapipeTheFinalizePassReadsTheLastAtrousOutput) {
  auto d = settings();
  d.debug_view = 4;
  LavapipeRun run(d);
  if (!run.ok) GTEST_SKIP() << "no Vulkan adapter";
  auto& r = run.renderer();
  ASSERT_TRUE(run.until_denoised());
  // White base colour, reflectance 0.5 (stored as 128 / 255), not metallic.
  const float reflectance = 128.0f / 255.0f, albedo = 1.0f + 0.16f * reflectance * reflectance;
  for (auto [n, expected] : {std::pair{1u, AtrousOutput::IllumCurrent},
                             {2u, AtrousOutput::Ping},
                             {3u, AtrousOutput::Pong},
                             {6u, AtrousOutput::Ping}}) {
    SCOPED_TRACE(n);
    run.t.world().get_mut<VarnelDenoiser>(run.camera)->atrous_iterations = n;
    const auto view = run.next_frame();
    ASSERT_EQ(view.size(), std::size_t{kWidth} * kHeight * 4);
    ASSERT_NE(run.resources(), nullptr);
    const DenoiseViewResources res = *run.resources();
    ASSERT_EQ(res.atrous_iterations, n);
    const Texels geo = read(r, res.geo.current);
    const std::pair<AtrousOutput, Texels> candidates[] = {{AtrousOutput::IllumCurrent, read(r, res.illum.current)},
                                                          {AtrousOutput::Ping, read(r, res.ping)},
                                                          {AtrousOutput::Pong, read(r, res.pong)}};
    for (const auto& [which, source] : candidates) {
      std::size_t surface = 0, matching = 0;
      for (std::uint32_t y = 0; y < kHeight; ++y)
        for (std::uint32_t x = 0; x < kWidth; ++x) {
          if (geo.at(x, y)[3] <= 0) continue;
          ++surface;
          bool same = true;
          for (int k = 0; k < 3; ++k)
            same = same && std::abs(int(view[(y * kWidth + x) * 4 + k]) - level(source.at(x, y)[k] * albedo)) <= 1;
          matching += same;
        }
      ASSERT_GT(surface, 0u);
      if (which == expected)
        EXPECT_EQ(matching, surface) << "the view is the last a-trous output times the albedo";
      else
        EXPECT_LT(matching, surface) << "another texture in the chain would do as well: no check";
    }
  }
  run.t.expect_no_errors();
}

// The mean over the lit pixels of each pixel's variance (in 8-bit sRGB levels, all three channels)
// across `frames` consecutive frames of a still camera; pixels that stay the clear colour are left out.
struct Spread {
  double variance = 0, mean = 0, saturated = 0;  // saturated: the share of lit pixel values at 255
};
Spread temporal_variance(LavapipeRun& run, int frames) {
  std::vector<std::vector<std::uint8_t>> images;
  for (int i = 0; i < frames; ++i) images.push_back(run.next_frame_of_any_kind());
  const std::size_t n = std::size_t{kWidth} * kHeight;
  double sum = 0, level_sum = 0, saturated = 0;
  std::size_t counted = 0;
  for (std::size_t p = 0; p < n; ++p) {
    if (std::abs(int(images[0][p * 4 + 2]) - level(0.2f)) <= 1 && std::abs(int(images[0][p * 4]) - level(0.05f)) <= 1)
      continue;
    for (int k = 0; k < 3; ++k) {
      double mean = 0, sq = 0;
      for (const auto& image : images) {
        mean += image[p * 4 + k];
        saturated += image[p * 4 + k] == 255;
        sq += double(image[p * 4 + k]) * image[p * 4 + k];
      }
      mean /= frames;
      level_sum += mean;
      sum += sq / frames - mean * mean;
    }
    ++counted;
  }
  EXPECT_GT(counted, n / 4);
  if (!counted) return {};
  return {sum / double(counted * 3), level_sum / double(counted * 3), saturated / double(counted * 3 * frames)};
}

// A still lit scene, with and without the denoiser: over 8 frames after the history settled, the
// denoised image varies less than half as much as the noisy one, at the same mean brightness.
TEST(DenoisePasses, OnLavapipeTheDenoisedStillImageVariesLessOverEightFramesThanTheNoisyOne) {
  auto variance_of = [](bool denoise) -> std::optional<Spread> {
    auto d = settings();
    d.enabled = denoise;
    LavapipeRun run(d);
    if (!run.ok) return std::nullopt;
    // Made when the app finishes its plugins, in the first update.
    const auto lit_views = [&] {
      return run.render().resource<varnel::realtime::VarnelLightingFrameObjects>().lit_views;
    };
    bool ready = false;
    for (int i = 0; i < 80 && !ready; ++i) {
      run.renderer().wait_for_pipelines();
      run.t.app.update();
      ready = lit_views() == 1 && (!denoise || run.denoised() == 1);
    }
    EXPECT_TRUE(ready);
    if (!ready) return Spread{};
    run.t.errors->clear();
    // The history settles first.
    for (int i = 0; i < 8; ++i) run.t.app.update();
    const Spread v = temporal_variance(run, 8);
    EXPECT_EQ(lit_views(), 1u);
    EXPECT_EQ(run.denoised(), denoise ? 1u : 0u);
    run.t.expect_no_errors();
    return v;
  };
  const auto noisy = variance_of(false);
  if (!noisy) GTEST_SKIP() << "no Vulkan adapter";
  const auto denoised = variance_of(true);
  ASSERT_TRUE(denoised);
  EXPECT_GT(noisy->variance, 0.0) << "the lighting's image does not change from frame to frame";
  EXPECT_LT(denoised->variance, 0.5 * noisy->variance);
  // Not a clipped image: the lit pixels lie inside the 8-bit range and the two images agree on average.
  for (const Spread* s : {&*noisy, &*denoised}) {
    EXPECT_GT(s->mean, 10.0);
    EXPECT_LT(s->saturated, 0.05);
  }
  EXPECT_NEAR(denoised->mean, noisy->mean, 0.25 * noisy->mean);
  std::printf(
      "over 8 frames: noisy variance %.3f mean %.1f saturated %.3f, denoised variance %.3f mean %.1f saturated %.3f\n",
      noisy->variance, noisy->mean, noisy->saturated, denoised->variance, denoised->mean, denoised->saturated);
}

// The camera's view ray through pixel (x, y): the engine's default 45-degree perspective at the view's
// aspect, looking down -z from (0, 0, 2.5).
engine::Vec3 view_ray(std::uint32_t x, std::uint32_t y) {
  const float t = std::tan(0.785398163f / 2), aspect = float(kWidth) / float(kHeight);
  return {((x + 0.5f) / kWidth * 2 - 1) * t * aspect, (1 - (y + 0.5f) / kHeight * 2) * t, -1};
}

// Debug views 1 to 3 on the quad, tinted and turned: the G-buffer's albedo (base colour plus the
// dielectric's 0.16 x reflectance squared), its normal as n / 2 + 1 / 2, and the distance from the
// camera over 64, each against its value from the scene at every pixel the quad covers (where the ray
// meets the quad's plane inside its square).
TEST(DenoisePasses, OnLavapipeTheDebugViewsShowTheAlbedoTheNormalAndTheDistance) {
  const engine::Color tint = engine::Color::linear_rgba(0.6f, 0.35f, 0.2f);
  const float turn = 0.5f;
  const engine::Vec3 normal{std::sin(turn), 0, std::cos(turn)};
  const engine::Vec3 eye{0, 0, 2.5f};
  const float reflectance = 128.0f / 255.0f, specular = 0.16f * reflectance * reflectance;
  for (std::uint32_t view : {1u, 2u, 3u}) {
    SCOPED_TRACE(view);
    auto d = settings();
    d.debug_view = view;
    LavapipeRun run(d, {.colour = tint, .turn = turn});
    if (!run.ok) GTEST_SKIP() << "no Vulkan adapter";
    ASSERT_TRUE(run.until_denoised());
    const auto image = run.next_frame();
    ASSERT_EQ(image.size(), std::size_t{kWidth} * kHeight * 4);
    std::size_t covered = 0, off = 0;
    for (std::uint32_t y = 0; y < kHeight; ++y)
      for (std::uint32_t x = 0; x < kWidth; ++x) {
        const engine::Vec3 r = view_ray(x, y);
        const float t = -(eye.dot(normal)) / r.dot(normal);
        const engine::Vec3 p = eye + r * t;
        // The quad's own coordinates: along its turned x axis and up.
        const float u = p.x * std::cos(turn) - p.z * std::sin(turn);
        if (!(t > 0) || std::abs(u) > 0.97f || std::abs(p.y) > 0.97f) continue;  // a pixel short of its edges
        ++covered;
        std::array<float, 3> want{};
        if (view == 1)
          want = {tint.r + specular, tint.g + specular, tint.b + specular};
        else if (view == 2)
          want = {normal.x * 0.5f + 0.5f, normal.y * 0.5f + 0.5f, normal.z * 0.5f + 0.5f};
        else
          want.fill((p - eye).length() / 64.0f);
        bool bad = false;
        for (int k = 0; k < 3; ++k) bad |= std::abs(int(image[(y * kWidth + x) * 4 + k]) - level(want[k])) > 3;
        off += bad;
      }
    EXPECT_GT(covered, std::size_t{kWidth} * kHeight / 5);
    EXPECT_EQ(off, 0u) << off << " of " << covered << " pixels of the quad show another value";
    run.t.expect_no_errors();
  }
}

// The camera pans sideways by about 2.5 pixels a frame: every surface pixel keeps and grows its history,
// the strip along the quad's leading edge too, whose pixels showed the clear colour in the frame before
// (so a history read at the same pixel would have restarted them): the reprojection finds where each
// point was. The denoised image keeps the still one's brightness.
TEST(DenoisePasses, OnLavapipeAPanningCameraKeepsTheHistoryOfWhatItStillSees) {
  LavapipeRun run(settings());
  if (!run.ok) GTEST_SKIP() << "no Vulkan adapter";
  ASSERT_TRUE(run.until_denoised());
  for (int i = 0; i < 8; ++i) run.next_frame();
  const auto mean_level = [](const std::vector<std::uint8_t>& image) {
    double sum = 0;
    std::size_t n = 0;
    for (std::size_t p = 0; p < std::size_t{kWidth} * kHeight; ++p)
      if (std::abs(int(image[p * 4 + 2]) - level(0.2f)) > 1) sum += image[p * 4], ++n;
    return n ? sum / double(n) : 0.0;
  };
  const double still = mean_level(run.next_frame());
  constexpr int kMoves = 8;
  std::vector<std::uint8_t> moved;
  for (int i = 0; i < kMoves; ++i) {
    run.t.world().get_mut<engine::Transform>(run.camera)->translation.x += 0.15f;
    moved = run.next_frame();
  }
  ASSERT_NE(run.resources(), nullptr);
  auto& r = run.renderer();
  const Texels geo = read(r, run.resources()->geo.current), moments = read(r, run.resources()->moments.current);
  std::size_t surface = 0, kept = 0, restarted = 0;
  for (std::uint32_t y = 0; y < kHeight; ++y)
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      if (geo.at(x, y)[3] <= 0) continue;
      ++surface;
      kept += moments.at(x, y)[2] >= float(kMoves);
      restarted += moments.at(x, y)[2] == 1.0f;
    }
  std::printf("panning: %zu surface pixels, %zu kept their history through the %d moves, %zu started anew\n", surface,
              kept, kMoves, restarted);
  EXPECT_GT(kept, surface * 98 / 100) << "the reprojection lost what the camera still sees";
  EXPECT_LT(restarted, surface / 100);
  EXPECT_NEAR(mean_level(moved), still, 0.05 * still);
  run.t.expect_no_errors();
}

// After a reset the still scene's denoised image comes closer, frame by frame, to the mean of 64
// frames of the same lighting without the denoiser: its error over the lit pixels (root mean square, in
// linear light, the mean over several resets) falls with each of the first six frames but the fourth,
// rises in none of the twelve by more than 2 % (it settles where the spatial filter's blur and the mean's
// own noise leave it) and ends at under 70 % of the first frame's. The fourth frame, whose history of 4
// takes the moments' variance in place of the smoother spatial estimate, may lie up to 5 % above the
// third.
TEST(DenoisePasses, OnLavapipeTheDenoisedStillImageConvergesFrameByFrame) {
  std::vector<double> truth;
  {
    auto d = settings();
    d.enabled = false;
    LavapipeRun run(d);
    if (!run.ok) GTEST_SKIP() << "no Vulkan adapter";
    run.t.app.update();
    for (int i = 0; i < 80 && run.render().resource<varnel::realtime::VarnelLightingFrameObjects>().lit_views != 1;
         ++i) {
      run.renderer().wait_for_pipelines();
      run.t.app.update();
    }
    for (int i = 0; i < 8; ++i) run.t.app.update();
    run.t.errors->clear();
    truth.assign(std::size_t{kWidth} * kHeight * 3, 0.0);
    constexpr int kFrames = 64;
    for (int f = 0; f < kFrames; ++f) {
      const auto image = run.next_frame_of_any_kind();
      for (std::size_t i = 0; i < truth.size(); ++i)
        truth[i] += engine::Color::srgb_to_linear(image[i / 3 * 4 + i % 3] / 255.0f) / kFrames;
    }
    run.t.expect_no_errors();
  }
  LavapipeRun run(settings());
  ASSERT_TRUE(run.ok);
  ASSERT_TRUE(run.until_denoised());
  for (int i = 0; i < 8; ++i) run.next_frame();
  // The error of one noise sequence wavers by a few percent once it nears its floor: each frame's error
  // is the mean over several resets, each followed by 12 frames.
  constexpr int kResets = 8, kAfterReset = 12;
  std::vector<double> errors(kAfterReset, 0.0);
  for (int reset = 0; reset < kResets; ++reset) {
    run.t.world().get_mut<VarnelDenoiser>(run.camera)->reset = true;
    for (int f = 0; f < kAfterReset; ++f) {
      const auto image = run.next_frame();
      ASSERT_EQ(image.size(), std::size_t{kWidth} * kHeight * 4);
      double sum = 0;
      std::size_t n = 0;
      for (std::size_t p = 0; p < std::size_t{kWidth} * kHeight; ++p) {
        if (std::abs(int(image[p * 4 + 2]) - level(0.2f)) <= 1 && std::abs(int(image[p * 4]) - level(0.05f)) <= 1)
          continue;  // the clear colour
        for (int k = 0; k < 3; ++k) {
          const double e = engine::Color::srgb_to_linear(image[p * 4 + k] / 255.0f) - truth[p * 3 + k];
          sum += e * e;
        }
        ++n;
      }
      ASSERT_GT(n, std::size_t{kWidth} * kHeight / 4);
      errors[f] += std::sqrt(sum / double(n * 3)) / kResets;
    }
  }
  std::printf("the denoised error frame by frame after a reset (mean of %d):", kResets);
  for (double e : errors) std::printf(" %.4f", e);
  std::printf("\n");
  ASSERT_TRUE(run.resources());
  for (std::size_t f = 1; f < errors.size(); ++f) {
    if (f == 3) {
      EXPECT_LE(errors[f], 1.05 * errors[f - 1]) << "frame " << f;
      continue;
    }
    if (f < 6) {
      EXPECT_LT(errors[f], errors[f - 1]) << "frame " << f;
    }
    EXPECT_LE(errors[f], 1.02 * errors[f - 1]) << "frame " << f;
  }
  EXPECT_LT(errors.back(), 0.7 * errors.front());
  run.t.expect_no_errors();
}

// The still lit scene traced one pixel of each 2 x 2 block a frame, against every pixel a frame: once the
// history has settled, the denoised image has no holes (no lit pixel left at the clear colour or black)
// and, averaged over 8 frames, lies within a few levels of the full-resolution one.
TEST(DenoisePasses, OnLavapipeHalfResolutionTracingIsFilledInToTheFullResolutionImage) {
  const auto settled_mean = [](bool half) -> std::optional<std::vector<double>> {
    LavapipeRun run(settings(), {.half_resolution = half});
    if (!run.ok) return std::nullopt;
    EXPECT_TRUE(run.until_denoised());
    for (int i = 0; i < 16; ++i) run.t.app.update();
    std::vector<double> mean(std::size_t{kWidth} * kHeight * 3);
    for (int f = 0; f < 8; ++f) {
      const auto image = run.next_frame();
      EXPECT_EQ(image.size(), std::size_t{kWidth} * kHeight * 4);
      if (image.size() != std::size_t{kWidth} * kHeight * 4) return mean;
      for (std::size_t p = 0; p < std::size_t{kWidth} * kHeight; ++p)
        for (int k = 0; k < 3; ++k) mean[p * 3 + k] += image[p * 4 + k] / 8.0;
    }
    run.t.expect_no_errors();
    return mean;
  };
  const auto full = settled_mean(false);
  if (!full) GTEST_SKIP() << "no Vulkan adapter";
  const auto half = settled_mean(true);
  ASSERT_TRUE(half);
  std::size_t lit = 0, holes = 0, apart = 0;
  double full_sum = 0, half_sum = 0;
  for (std::size_t p = 0; p < std::size_t{kWidth} * kHeight; ++p) {
    const double* f = &(*full)[p * 3];
    const double* h = &(*half)[p * 3];
    if (std::abs(f[0] - level(0.05f)) <= 1 && std::abs(f[2] - level(0.2f)) <= 1) continue;  // the clear colour
    ++lit;
    holes += (std::abs(h[0] - level(0.05f)) <= 1 && std::abs(h[2] - level(0.2f)) <= 1) || h[0] + h[1] + h[2] < 3;
    double most = 0;
    for (int k = 0; k < 3; ++k) most = std::max(most, std::abs(f[k] - h[k]));
    apart += most > 12;
    full_sum += f[0] + f[1] + f[2];
    half_sum += h[0] + h[1] + h[2];
  }
  ASSERT_GT(lit, std::size_t{kWidth} * kHeight / 4);
  EXPECT_EQ(holes, 0u);
  EXPECT_LE(apart * 20, lit) << apart << " of " << lit << " lit pixels differ by more than 12 levels";
  EXPECT_NEAR(half_sum / lit, full_sum / lit, 0.05 * full_sum / lit);
  std::printf("half against full resolution: %zu of %zu lit pixels more than 12 levels apart; mean %.1f against %.1f\n",
              apart, lit, half_sum / lit / 3, full_sum / lit / 3);
}

}  // namespace
