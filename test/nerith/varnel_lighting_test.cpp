// The real-time lighting's settings, camera extraction and per-camera buffers on the Null back-end: the
// plugin refuses there with its warning (the camera stays raster); its systems, registered by hand,
// copy lit cameras into the render world and keep their buffers from frame to frame. On lavapipe (every
// feature served in software) the group registers them.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "engine/core_pipeline/core_pipeline.hpp"
#include "engine/core_pipeline/post.hpp"
#include "render_fixture.hpp"
#include "varnel/plugins.hpp"
#include "varnel/realtime/extract.hpp"
#include "varnel/realtime/frame.hpp"
#include "varnel/realtime/pipelines.hpp"
#include "varnel/realtime/plugin.hpp"
#include "varnel/realtime/resources.hpp"
#include "varnel/realtime/settings.hpp"
#include "varnel/scene/plugin.hpp"
#include "varnel/scene/types.hpp"
#include "varnel_log_capture.hpp"

namespace {

using namespace varnel::realtime;

// The reflected table and the uniform share one order, shifted by one: restir comes first and is
// not uploaded, so numeric field i lands in word i - 1. For example
// world_cache_cell_updates_soft_target is field 8 and word 7. half_resolution has no word of its
// own either. Moving a field in one place without the other breaks this match.
TEST(VarnelLightingSettings, DefaultsReflectionAndTheUniformLayout) {
  const VarnelLighting d;
  EXPECT_EQ(d.confidence_weight_cap, 8.0f);
  EXPECT_EQ(d.primary_di_samples, 8u);
  EXPECT_EQ(d.secondary_di_samples, 4u);
  EXPECT_EQ(d.max_bounces, 3u);
  EXPECT_EQ(d.world_cache_max_temporal_samples, 32.0f);
  EXPECT_EQ(d.world_cache_direct_light_sample_count, 32u);
  EXPECT_EQ(d.world_cache_max_gi_ray_distance, 50.0f);
  EXPECT_EQ(d.world_cache_cell_updates_soft_target, 40000u);
  EXPECT_EQ(d.world_cache_position_base_cell_size, 0.15f);
  EXPECT_EQ(d.world_cache_position_lod_scale, 15.0f);
  EXPECT_FALSE(d.restir);
  EXPECT_FALSE(d.half_resolution);
  // A fresh component asks for a reset, so a newly lit camera starts its first frame with the
  // reset constant at 1; the extraction tests below rely on it.
  EXPECT_TRUE(d.reset);

  // Reflected order: restir first, reset last, with the type names.
  const auto& fields = varnel_lighting_fields();
  EXPECT_EQ(fields[0].name, "restir");
  EXPECT_EQ(fields[0].type_name, "bool");
  EXPECT_EQ(fields[1].name, "confidence_weight_cap");
  EXPECT_EQ(fields[1].type_name, "f32");
  EXPECT_EQ(fields[8].name, "world_cache_cell_updates_soft_target");
  EXPECT_EQ(fields[8].type_name, "u32");
  EXPECT_EQ(fields[11].name, "half_resolution");
  EXPECT_EQ(fields[12].name, "reset");
  const ReflectedStruct r = reflect(d);
  EXPECT_EQ(r.type_path, "varnel::realtime::VarnelLighting");
  ASSERT_EQ(r.fields.size(), 13u);
  for (std::size_t i = 0; i < fields.size(); ++i) EXPECT_EQ(r.fields[i].first, fields[i].name);
  // The reader returns an optional, and an empty one never equals a value, so this also fails if
  // the round trip is rejected as a whole.
  EXPECT_EQ(varnel_lighting_from_reflect(r), d);

  // Only restir given: every other field at its default, reset included; a mistyped field too.
  ReflectedStruct only{std::string(kVarnelLightingTypePath), {{"restir", true}, {"max_bounces", 2.5f}}};
  // max_bounces stays at 3 here: the 2.5f given above is a float where a u32 belongs, so it is
  // dropped rather than converted, and it does not make the whole read fail.
  VarnelLighting want;
  want.restir = true;
  EXPECT_EQ(varnel_lighting_from_reflect(only), want);
  // A value that is not a struct at all gives no settings, in contrast to a struct with missing or
  // mistyped fields, which falls back to defaults.
  EXPECT_EQ(varnel_lighting_from_reflect(ReflectedValue{true}), std::nullopt);
  EXPECT_EQ(pathtracer_from_reflect(ReflectedValue{std::uint32_t{3}}), std::nullopt);
  EXPECT_EQ(pathtracer_from_reflect(reflect(pathtracer::Pathtracer{true}))->reset, true);

  // The uniform: the ten fields in storage order, frame_rng, reset.
  VarnelLighting s;
  // Both values differ from the defaults (3 and true), so the words read below must come from s
  // and not from a default object.
  s.max_bounces = 7;
  s.reset = false;
  const auto bytes = uniform_bytes(lighting_uniforms(s, 743, false));
  // Twelve 32-bit words make 48 bytes, the size the constants buffer is expected to have in the
  // buffer test further down.
  std::uint32_t words[12];
  std::memcpy(words, bytes.data(), sizeof words);
  float f0;
  std::memcpy(&f0, &words[0], 4);
  EXPECT_EQ(f0, 8.0f);
  EXPECT_EQ(words[3], 7u);
  EXPECT_EQ(words[7], 40000u);
  EXPECT_EQ(words[10], 1491130u);  // 743 x 5782582 mod 2^32
  EXPECT_EQ(words[11], 0u);
  EXPECT_EQ(frame_rng(1), 5782582u);
  // The third argument forces a reset even though s.reset is false here; the last check covers the
  // other half, where the setting alone is enough. The prepared constant is thus the OR of the
  // two.
  EXPECT_EQ(lighting_uniforms(s, 1, true).reset, 1u);
  s.reset = true;
  EXPECT_EQ(lighting_uniforms(s, 1, false).reset, 1u);
}

// The ambient radiance the view record carries: linear colour times brightness, and none for a value that
// is not a positive number, so that a bad look value cannot put a NaN into every traced pixel.
TEST(VarnelLightingSettings, TheAmbientRadianceIsTheLinearColourTimesTheBrightness) {
  // NaN fails every ordered comparison, so a guard written as "if the value is <= 0, return zero"
  // would let it pass. That is why it is tried both as a brightness and as a channel.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    LightingAmbient ambient;
    std::array<float, 3> want;
  };
  // The second case shows that sRGB input is linearised first: ((0.5 + 0.055) / 1.055)^2.4 is
  // about 0.21404. The sixth shows that channels are judged one by one: -1 and NaN become 0, while
  // the third still gives 1 x 2 = 2. A default LightingAmbient adds no light.
  const Case cases[] = {
      {{engine::Color::linear_rgba(0.5f, 0.25f, 1.0f), 4.0f}, {2.0f, 1.0f, 4.0f}},
      {{engine::Color::srgb(0.5f, 0.5f, 0.5f), 1.0f}, {0.21404f, 0.21404f, 0.21404f}},
      {{engine::Color::white(), 0.0f}, {0, 0, 0}},
      {{engine::Color::white(), -3.0f}, {0, 0, 0}},
      {{engine::Color::white(), nan}, {0, 0, 0}},
      {{engine::Color::linear_rgba(-1.0f, nan, 1.0f), 2.0f}, {0, 0, 2.0f}},
      {LightingAmbient{}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    const auto got = ambient_radiance(c.ambient);
    // A NaN result cannot slip through here, since its distance from the wanted value is never
    // within the tolerance.
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], c.want[k], 1e-4f) << c.ambient.brightness << " channel " << k;
  }
}

TEST(VarnelLightingSettings, TheComponentBringsTheFourCameraMarkers) {
  ecs::World w;
  const auto e = w.spawn(VarnelLighting{});
  EXPECT_TRUE(w.has<engine::Hdr>(e));
  EXPECT_TRUE(w.has<engine::DeferredPrepass>(e));
  EXPECT_TRUE(w.has<engine::DepthPrepass>(e));
  EXPECT_TRUE(w.has<engine::MotionVectorPrepass>(e));
  // This marker is not tied to the component itself: sync_restir_history_buffers adds it when
  // restir is on, and restir is off by default.
  EXPECT_FALSE(w.has<engine::DepthPrepassDoubleBuffer>(e));
}

TEST(VarnelLightingPlugin, WithoutADeviceItWarnsAndTheCameraStaysRaster) {
  varnel_test::LogCapture log;
  RenderTestApp t(gpu::Backends::null());
  t.app.add_plugins(varnel::scene::RaytracingScenePlugin{}, VarnelLightingPlugin{});
  engine::Camera cam;
  // An image target gives the camera a size without a window, so a missing size cannot be the
  // reason that nothing is prepared.
  cam.target = engine::RenderTarget::image(
      t.images().add(engine::Image::new_render_target(32, 32, engine::TextureFormat::Rgba8UnormSrgb)));
  VarnelLighting lit;
  // With restir off the history markers would be absent anyway; turning it on makes their absence
  // below evidence that the lighting systems did not run.
  lit.restir = true;
  const auto camera = t.world().spawn(engine::Camera3d{}, std::move(cam), VarnelLighting(lit));
  t.app.update();
  // The second frame shows that the warning is given once and not repeated per frame.
  t.app.update();
  EXPECT_EQ(log.count(std::string(kMissingFeaturesWarning) +
                      "RAY_QUERY | TEXTURE_BINDING_ARRAY | BUFFER_BINDING_ARRAY | NON_UNIFORM_INDEXING | "
                      "PARTIALLY_BOUND_BINDING_ARRAY."),
            1u)
      << log.text.str();
  // Nothing read the settings: the reset stays set, no history markers, nothing in the render world.
  EXPECT_TRUE(t.world().get<VarnelLighting>(camera)->reset);
  EXPECT_FALSE(t.world().has<engine::DeferredPrepassDoubleBuffer>(camera));
  auto& render = t.app.render_app()->world();
  EXPECT_FALSE(render.contains_resource<VarnelLightingViews>());
  const auto r = render.resource<engine::RenderEntityMap>().get(camera);
  ASSERT_TRUE(r);
  // The camera still reaches the render world as an ordinary one, and without this marker the
  // engine's own deferred lighting is not told to skip it.
  EXPECT_FALSE(render.has<engine::SkipDeferredLighting>(*r));
  // Build ran all the same: the library is there and opaque materials default to deferred.
  EXPECT_TRUE(gpu::ShaderRegistry::global().contains("embedded://varnel/realtime/gbuffer_utils.glsl"));
  EXPECT_EQ(t.world().resource<engine::DefaultOpaqueRendererMethod>().method, engine::OpaqueRendererMethod::Deferred);
}

TEST(VarnelLightingPlugin, OnLavapipeTheGroupRegistersTheLightingSystems) {
  varnel_test::LogCapture log;
  RenderTestApp t(gpu::Backends::vulkan());
  auto* r = t.renderer();
  // The back-end is checked as well as the pointer, because the renderer obtained may be running
  // on something other than Vulkan.
  if (!r || r->backend() != gpu::Backend::Vulkan) GTEST_SKIP() << "no Vulkan adapter";
  t.app.add_plugins(varnel::VarnelPlugins::group());
  t.app.update();
  EXPECT_EQ(log.text.str().find("VarnelLightingPlugin not loaded"), std::string::npos) << log.text.str();
  std::vector<std::string> names;
  // Names are gathered from the extract schedule first and then from the render schedule, each in
  // its resolved run order, so the list below fixes both which systems exist and their sequence:
  // the resources are prepared before the previous frame's scene is requested.
  for (const auto& label : {engine::ExtractSchedule, engine::Render})
    for (auto& name : t.app.render_app()->world().schedules().get(label)->order())
      if (name.starts_with("varnel::realtime::")) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"varnel::realtime::extract_lighting_cameras",
                                             "varnel::realtime::prepare_varnel_lighting_resources",
                                             "varnel::realtime::request_previous_frame_scene_data"}));
  EXPECT_TRUE(t.app.render_app()->world().contains_resource<VarnelLightingViews>());
  // The start-up made all eleven pipelines, the ReSTIR pair with them.
  const auto& pipelines = t.app.render_app()->world().resource<VarnelLightingPipelines>();
  // The set is empty until it has been made, so this must stop the test before the dereference
  // below.
  ASSERT_TRUE(pipelines.plain);
  const auto& p = *pipelines.plain;
  for (auto id : {p.decay_world_cache, p.compact_world_cache_single_block, p.compact_world_cache_blocks,
                  p.compact_world_cache_write_active_cells, p.sample_di, p.sample_gi, p.blend_new_samples,
                  p.presample_light_tiles, p.initial_and_shade, p.initial_and_temporal, p.spatial_and_shade})
    EXPECT_NE(id, 0u);
  // The stored choice must agree with what the device reports, as it decides both the kind of
  // binding 5 and the MOTION_VECTORS_READ_WRITE define.
  EXPECT_EQ(pipelines.motion_vectors_read_write, motion_vectors_read_write(*r));
}

// An app whose lighting systems are registered as on a capable device, on the Null back-end.
struct LitApp {
  RenderTestApp t{gpu::Backends::null()};
  ecs::Entity camera;
  LitApp(std::uint32_t w, std::uint32_t h, VarnelLighting settings = {}) {
    // Calling this directly goes round the plugin's feature check, which would refuse on the Null
    // back-end and leave nothing to test.
    add_lighting_systems(t.app);
    engine::Camera cam;
    cam.target = engine::RenderTarget::image(
        t.images().add(engine::Image::new_render_target(w, h, engine::TextureFormat::Rgba8UnormSrgb)));
    camera = t.world().spawn(engine::Camera3d{}, std::move(cam), VarnelLighting(settings));
  }
  ecs::World& render() { return t.app.render_app()->world(); }
  // Null when the camera has no entry, as when it is inactive or unlit. Tests call this again
  // after each update instead of keeping the pointer, since an update can drop or replace the
  // entry.
  const LightingView* view() { return render().resource<VarnelLightingViews>().get(camera); }
  // A running total of buffer sets made, not the number alive, so an unchanged total across a
  // frame proves that the old set was reused.
  std::uint64_t sets() { return render().resource<VarnelLightingViews>().sets_created; }
  std::optional<ecs::Entity> render_entity() { return render().resource<engine::RenderEntityMap>().get(camera); }
};

// Extraction copies the settings with reset still set, then clears it in the main world; the next
// frame therefore copies false. The steps below build on each other, and the totals of sets count
// from the first frame.
TEST(VarnelLightingExtraction, ResetIsAOneFramePulseAndAnInactiveCameraKeepsNothing) {
  LitApp a(16, 8);
  a.t.app.update();
  // Frame 1: the render world saw reset true, the main world reads false.
  ASSERT_TRUE(a.view());
  EXPECT_TRUE(a.view()->settings.reset);
  EXPECT_FALSE(a.t.world().get<VarnelLighting>(a.camera)->reset);
  ASSERT_TRUE(a.view()->uniforms);
  EXPECT_EQ(a.view()->uniforms->reset, 1u);
  // The first update is frame 1 and not 0; frame 0 would multiply to a seed of 0.
  EXPECT_EQ(a.view()->uniforms->frame_rng, 5782582u);
  auto r = a.render_entity();
  ASSERT_TRUE(r);
  EXPECT_TRUE(a.render().has<engine::SkipDeferredLighting>(*r));
  // The settings are held twice in the render world, on the render entity and in the per-camera
  // view, and the two copies must agree.
  EXPECT_EQ(*a.render().get<VarnelLighting>(*r), a.view()->settings);

  a.t.app.update();
  EXPECT_FALSE(a.view()->settings.reset);
  EXPECT_EQ(a.view()->uniforms->reset, 0u);
  EXPECT_EQ(a.view()->uniforms->frame_rng, frame_rng(2));

  // A reset set on the running camera lasts one frame; the main world's copy reads changed every frame.
  a.t.world().get_mut<VarnelLighting>(a.camera)->reset = true;
  a.t.app.update();
  EXPECT_EQ(a.view()->uniforms->reset, 1u);
  a.t.app.update();
  EXPECT_EQ(a.view()->uniforms->reset, 0u);
  // A requested reset only changes the constant: after four frames, two of them with reset, the
  // first set of buffers is still in use.
  EXPECT_EQ(a.sets(), 1u);

  // Inactive: no copy, no buffers, no marker (it has no render entity in this engine at all).
  a.t.world().get_mut<engine::Camera>(a.camera)->is_active = false;
  a.t.app.update();
  EXPECT_EQ(a.view(), nullptr);
  EXPECT_FALSE(a.render_entity());
  a.t.world().get_mut<engine::Camera>(a.camera)->is_active = true;
  a.t.app.update();
  ASSERT_TRUE(a.view());
  EXPECT_EQ(a.sets(), 2u);  // made anew, with the reset constant
  // The main world's reset was cleared several frames ago, so this 1 comes from the new set alone:
  // fresh buffers hold no history to reuse.
  EXPECT_EQ(a.view()->uniforms->reset, 1u);

  // The settings taken away: the copy, the buffers and the marker go.
  a.t.world().remove<VarnelLighting>(a.camera);
  a.t.app.update();
  EXPECT_EQ(a.view(), nullptr);
  // The render entity must be looked up again, because the one from the first frame went away
  // while the camera was inactive. Without the settings the camera is still active, so it does
  // have one.
  r = a.render_entity();
  ASSERT_TRUE(r);
  // If the marker stayed behind, the camera would have neither the traced lighting nor the
  // engine's deferred lighting.
  EXPECT_FALSE(a.render().has<engine::SkipDeferredLighting>(*r));
  EXPECT_FALSE(a.render().has<VarnelLighting>(*r));
}

TEST(VarnelLightingResources, BuffersAreKeptAtOneSizeAndMadeAnewOnAChange) {
  VarnelLighting s;
  s.restir = true;
  LitApp a(1920, 1080, s);
  // The override wins over the 1920 x 1080 target, so the sizes below are worked out from 1280 x
  // 720.
  a.t.world().insert(a.camera, engine::MainPassResolutionOverride{1280, 720});
  a.t.app.update();
  ASSERT_TRUE(a.view() && a.view()->resources);
  const auto& set = *a.view()->resources;
  EXPECT_EQ(set.view_size, (ViewSize{1280, 720}));
  ASSERT_TRUE(set.reservoirs);
  // Each of the two reservoir buffers takes 48 bytes a pixel: 1280 x 720 = 921600 pixels, times 48
  // = 44236800.
  EXPECT_EQ(set.reservoirs->first.size(), 44236800u);
  EXPECT_EQ(set.reservoirs->second.size(), 44236800u);
  EXPECT_EQ(set.world_cache.size(), 88084496u);
  EXPECT_EQ(set.light_tile_samples.size(), 1048576u);
  EXPECT_EQ(set.light_tile_resolved_samples.size(), 3145728u);
  EXPECT_EQ(set.constants.size(), 48u);
  // Three 32-bit group counts, x, y and z, as an indirect dispatch reads them.
  EXPECT_EQ(set.world_cache_active_cells_dispatch.size(), 12u);
  EXPECT_TRUE(a.render().contains_resource<varnel::scene::RaytracingSceneNeedsPreviousFrameData>());
  // The history markers follow restir: G-buffer and depth copies on.
  EXPECT_TRUE(a.t.world().has<engine::DeferredPrepassDoubleBuffer>(a.camera));
  EXPECT_TRUE(a.t.world().has<engine::DepthPrepassDoubleBuffer>(a.camera));

  // The id is copied out before the next update because set refers into the view, which that
  // update may change; the checks after it go through view() again.
  const gpu::BufferId cache = set.world_cache.id();
  a.t.app.update();
  EXPECT_EQ(a.sets(), 1u);  // the second frame at one size makes no buffer
  // The same id shows that this very buffer survived, which the history gathered in it depends on.
  EXPECT_EQ(a.view()->resources->world_cache.id(), cache);
  EXPECT_EQ(a.view()->uniforms->reset, 0u);

  // The override removed: a new set at the target's size.
  a.t.world().remove<engine::MainPassResolutionOverride>(a.camera);
  a.t.app.update();
  EXPECT_EQ(a.sets(), 2u);
  EXPECT_EQ(a.view()->resources->view_size, (ViewSize{1920, 1080}));
  // No one asked for this reset: it follows from the new set, as after the camera's return in the
  // extraction test.
  EXPECT_EQ(a.view()->uniforms->reset, 1u);

  // restir off: same size, a set without reservoirs, markers removed, no previous-frame scene asked for.
  a.t.world().get_mut<VarnelLighting>(a.camera)->restir = false;
  a.t.app.update();
  // A set is reused only if both the size and the restir choice match. Here the size is still 1920
  // x 1080, and the change of restir alone brings the third set.
  EXPECT_EQ(a.sets(), 3u);
  EXPECT_FALSE(a.view()->resources->reservoirs);
  EXPECT_EQ(a.view()->uniforms->reset, 1u);
  EXPECT_FALSE(a.render().contains_resource<varnel::scene::RaytracingSceneNeedsPreviousFrameData>());
  EXPECT_FALSE(a.t.world().has<engine::DeferredPrepassDoubleBuffer>(a.camera));
  EXPECT_FALSE(a.t.world().has<engine::DepthPrepassDoubleBuffer>(a.camera));
}

TEST(VarnelLightingExtraction, ALitCameraWithoutARenderEntityStopsTheExtraction) {
  // main is declared first and so destroyed last, which keeps the pointer held by MainWorld valid
  // for as long as render exists.
  ecs::World main, render;
  render.insert_resource(engine::MainWorld{&main});
  // The empty map means that neither camera below has a render entity.
  render.insert_resource(engine::RenderEntityMap{});
  const auto unlit = main.spawn(engine::Camera{});
  // An unlit camera may lack a render entity: extraction has only leftovers to remove from it, and
  // there are none.
  EXPECT_NO_THROW(extract_lighting_cameras(render));  // nothing to remove, nothing changes
  EXPECT_FALSE(main.has<VarnelLighting>(unlit));
  main.spawn(engine::Camera{}, VarnelLighting{});
  try {
    extract_lighting_cameras(render);
    // Without this line a call that throws nothing would let the test pass.
    ADD_FAILURE() << "no error";
  } catch (const std::logic_error& e) {
    EXPECT_EQ(std::string(e.what()), kCameraNotSyncedError);
  }
}

TEST(VarnelLightingResources, ThePreviousFrameSceneIsAskedForWhileOneLitCameraUsesRestir) {
  ecs::World render;
  // The views resource does not exist yet at this point, so the system has to cope with its
  // absence and not just with an empty map.
  request_previous_frame_scene_data(render);  // no lit camera at all
  EXPECT_FALSE(render.contains_resource<varnel::scene::RaytracingSceneNeedsPreviousFrameData>());
  VarnelLightingViews views;
  // Indexing creates the three entries, and only camera 2 has restir on, so the system must look
  // for any match among them and not judge by a single camera.
  for (std::uint64_t camera = 1; camera <= 3; ++camera) views.views[camera].settings.restir = camera == 2;
  render.insert_resource(std::move(views));
  request_previous_frame_scene_data(render);
  EXPECT_TRUE(render.contains_resource<varnel::scene::RaytracingSceneNeedsPreviousFrameData>());
  render.resource_mut<VarnelLightingViews>().views[2].settings.restir = false;
  request_previous_frame_scene_data(render);
  // The request is withdrawn once no camera needs it, and not merely left unset: the resource
  // inserted by the previous call has to be removed.
  EXPECT_FALSE(render.contains_resource<varnel::scene::RaytracingSceneNeedsPreviousFrameData>());
}

TEST(VarnelLightingHistory, ACameraWithOneMarkerGetsOnlyTheMissingOne) {
  ecs::World w;
  VarnelLighting s;
  s.restir = true;
  // The camera starts with half of the pair, so a check that took one marker as proof of both
  // would leave the G-buffer copy missing.
  const auto e = w.spawn(VarnelLighting(s), engine::DepthPrepassDoubleBuffer{});
  sync_restir_history_buffers(w);
  EXPECT_TRUE(w.has<engine::DeferredPrepassDoubleBuffer>(e));
  EXPECT_TRUE(w.has<engine::DepthPrepassDoubleBuffer>(e));
  w.get_mut<VarnelLighting>(e)->restir = false;
  sync_restir_history_buffers(w);
  EXPECT_FALSE(w.has<engine::DeferredPrepassDoubleBuffer>(e));
  // Turning restir off removes both markers, even the depth one that was put on by hand at spawn:
  // the sync does not remember who added it.
  EXPECT_FALSE(w.has<engine::DepthPrepassDoubleBuffer>(e));
}

TEST(VarnelLightingResources, ALitCameraWithoutATargetSizeGetsNoSetAndNoConstants) {
  RenderTestApp t(gpu::Backends::null());
  add_lighting_systems(t.app);
  // The primary window's camera, in an app without a window: its target has no size.
  const auto camera = t.world().spawn(engine::Camera3d{}, engine::Camera{}, VarnelLighting{});
  t.app.update();
  // A second frame confirms that the camera is skipped each time and that no set appears late.
  t.app.update();
  const auto* view = t.app.render_app()->world().resource<VarnelLightingViews>().get(camera);
  // The entry exists because extraction copies the settings whatever the target; it is the
  // preparation that skips a camera without a size and leaves both optionals empty.
  ASSERT_TRUE(view);
  EXPECT_FALSE(view->resources);
  EXPECT_FALSE(view->uniforms);
  EXPECT_EQ(t.app.render_app()->world().resource<VarnelLightingViews>().sets_created, 0u);
}

TEST(VarnelLightingPipelines, ElevenPipelinesWithTheirDefinitionsAndLayouts) {
  for (const bool read_write : {false, true}) {
    SCOPED_TRACE(read_write ? "read-write motion vectors" : "sampled motion vectors");
    // The first argument chooses the ReSTIR layout, which has bindings 10 to 14 on top of the ten
    // base ones; the second affects the motion vectors at binding 5.
    const auto base = lighting_bind_group_layout(false, read_write),
               restir = lighting_bind_group_layout(true, read_write);
    ASSERT_EQ(base.size(), 10u);
    ASSERT_EQ(restir.size(), 15u);
    // Binding numbers run from 0 without gaps, which is what lets the checks below use a binding
    // number as an index.
    for (std::uint32_t b = 0; b < restir.size(); ++b) EXPECT_EQ(restir[b].binding, b);
    EXPECT_EQ(base[5].kind, read_write ? gpu::BindingKind::StorageImage : gpu::BindingKind::SampledImage);
    EXPECT_EQ(base[0].kind, gpu::BindingKind::StorageImage);
    EXPECT_EQ(base[9].kind, gpu::BindingKind::UniformBuffer);
    EXPECT_EQ(restir[12].kind, gpu::BindingKind::StorageBuffer);
    EXPECT_EQ(restir[14].kind, gpu::BindingKind::StorageBuffer);  // the ReSTIR counters

    const auto specs = lighting_pipeline_specs(read_write);
    ASSERT_EQ(specs.size(), 11u);
    auto has = [](const LightingPipelineSpec& s, std::string_view name) {
      for (const auto& [k, v] : s.defines)
        if (k == name) return true;
      return false;
    };
    for (const auto& s : specs) {
      SCOPED_TRACE(std::string(s.label));
      EXPECT_TRUE(s.label.starts_with("varnel_lighting_") && s.label.ends_with("_pipeline"));
      EXPECT_EQ(s.defines.front(), (std::pair<std::string, std::string>{"WORLD_CACHE_SIZE", "1048576u"}));
      // This and the checks below compare two booleans, so they fail both when a define is missing
      // where it is needed and when it appears in a pipeline that should not have it.
      EXPECT_EQ(has(s, "MOTION_VECTORS_READ_WRITE"), read_write);
      const bool compaction = s.module.ends_with("world_cache_compact.comp");
      EXPECT_EQ(has(s, "WORLD_CACHE_NON_ATOMIC_LIFE_BUFFER"), compaction);
      // The pipelines from the compaction module are also the ones that need the extra dispatch
      // group, so the two properties must change together.
      EXPECT_EQ(s.dispatch_group, compaction);
      EXPECT_EQ(has(s, "WORLD_CACHE_QUERY_ATOMIC_MAX_LIFETIME"), s.entry == "sample_gi");
      EXPECT_EQ(has(s, "RESTIR"), s.restir_layout);
      EXPECT_EQ(has(s, "SPATIAL_MERGE"), s.entry == "spatial_and_shade");
    }
    EXPECT_EQ(specs[8].label, "varnel_lighting_initial_and_temporal_pipeline");
    EXPECT_EQ(specs[10].label, "varnel_lighting_initial_and_shade_pipeline");
    // initial_and_shade is the path without reservoirs, so it uses the ten-binding layout although
    // it comes after the ReSTIR pipelines in the list.
    EXPECT_FALSE(specs[10].restir_layout);
  }
}

TEST(VarnelLightingResources, ViewSizeAndTheMotionVectorBinding) {
  EXPECT_EQ(lighting_view_size(0, 0, std::nullopt), std::nullopt);  // no target yet: skipped
  // An override replaces the size of an existing target but cannot stand in for a missing one: 8 x
  // 8 is ignored while the target is 0 x 0.
  EXPECT_EQ(lighting_view_size(0, 0, engine::MainPassResolutionOverride{8, 8}), std::nullopt);
  EXPECT_EQ(lighting_view_size(64, 32, std::nullopt), (ViewSize{64, 32}));
  // Without read-write rg16float storage: binding 5 sampled and no MOTION_VECTORS_READ_WRITE.
  EXPECT_EQ(motion_vectors_binding_kind(false), gpu::BindingKind::SampledImage);
  EXPECT_EQ(motion_vectors_binding_kind(true), gpu::BindingKind::StorageImage);
  const auto plain = lighting_shader_defines(false);
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_EQ(plain[0], (std::pair<std::string, std::string>{"WORLD_CACHE_SIZE", "1048576u"}));
  // The define is appended after WORLD_CACHE_SIZE, which keeps that one at the front, where the
  // pipeline test looks for it.
  EXPECT_EQ(lighting_shader_defines(true).back().first, "MOTION_VECTORS_READ_WRITE");
}

}  // namespace
