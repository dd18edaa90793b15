// The look in the host app: the cameras it frames and lights, its preset hotkey, and what reaches the
// camera, the ambient occlusion, the contact shadows and the hero's lights when it changes.
#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>
#include <functional>

#include "app/world/audio/audio.hpp"
#include "app/world/camera/camera.hpp"
#include "app/world/entity_index.hpp"
#include "app/world/first_person/body_state.hpp"
#include "app/host/host_plugin.hpp"
#include "app/frame/keys/host_keys.hpp"
#include "app/world/input/input.hpp"
#include "app/frame/brightness_calibration.hpp"
#include "app/look/look_view/look_view.hpp"
#include "engine/core_pipeline/post.hpp"
#include "nerith_look/brightness.hpp"
#include "nerith_look/grade_pass.hpp"
#include "engine/pbr/light.hpp"
#include "engine/pbr/screen_space_occlusion.hpp"
#include "app/frame/look/look_presets.hpp"
#include "app/frame/look/look_settings.hpp"
#include "app/frame/rt_config.hpp"
#include "app/frame/render_mode/render_mode.hpp"
#include "app/frame/scene_state.hpp"
#include "app/tools/script/script.hpp"
#include "app/frame/time_travel/time_travel.hpp"
#include "app/interface/ui_overlay/ui_overlay.hpp"
#include "app/host/program/core_args.hpp"
#include "engine/render/render.hpp"
#include "engine/render/world_query.hpp"
#include "engine/window/window.hpp"
#include "fake_core.hpp"
#include "headless_app.hpp"
#include "log_capture.hpp"
#include "fake_core_app.hpp"
#include "app/frame/log.hpp"
#include "app/host/program/runner.hpp"
#include "varnel/realtime/settings.hpp"
#include "app_modules_fixture.hpp"

namespace skarvendel_host::app {
namespace {

using engine::Vec3;

using namespace app_modules_fixture;

// Ctrl+K from the engine's keyboard or from the input record's key events (a script holds Control with one
// event and taps K with the next) switches to the other preset, keeping rt_active.
// The look frames and lights the world's view: a second 3D camera that draws a picture of its own (the
// front end's stage) takes the look's passes but keeps its own projection, ambient light and exposure, for
// which its scene is set (the world view's near plane, some 20 units out under the default look, would
// clip the whole stage away).
TEST(LookCamerasTest, TheLookFramesAndLightsTheMainCameraAndTheStageKeepsItsOwn) {
  engine::App app;
  auto& world = app.world();
  world.insert_resource(look::look_settings_default());
  world.insert_resource(SceneState{});
  world.insert_resource(look_view::LookApplyState{});
  const engine::Projection stage_projection = engine::Projection::perspective(0.767945f, 1.0f, 0.1f, 1000.0f);
  const engine::AmbientLight stage_ambient{engine::Color::srgb(0.46f, 0.53f, 0.72f), 190.0f};
  const ecs::Entity view = world.spawn(camera::MainCamera{}, engine::Camera3d{}, engine::Camera{},
                                       engine::Projection::perspective(0.5f, 1.0f, 0.1f, 1000.0f),
                                       engine::AmbientLight{engine::Color::white(), 60.0f}, engine::Exposure{9.7f});
  const ecs::Entity stage = world.spawn(engine::Camera3d{}, engine::Camera{}, engine::Projection(stage_projection),
                                        engine::AmbientLight(stage_ambient), engine::Exposure{9.7f});
  look_view::apply_look_to_cameras(world);
  look_view::apply_scene_lighting(world);

  const float fov = 10.0f * 3.14159265f / 180.0f;
  EXPECT_NEAR(world.get<engine::Projection>(view)->perspective_values.fov_y, fov, 1e-6f);
  EXPECT_GT(world.get<engine::Projection>(view)->perspective_values.near, 10.0f);
  const look::SceneLook& dungeon = look::look_settings_default().dungeon;
  EXPECT_FLOAT_EQ(world.get<engine::AmbientLight>(view)->brightness, dungeon.ambient);
  EXPECT_FLOAT_EQ(world.get<engine::Exposure>(view)->ev100, 9.7f - dungeon.exposure);

  EXPECT_EQ(world.get<engine::Projection>(stage)->perspective_values, stage_projection.perspective_values);
  EXPECT_EQ(*world.get<engine::AmbientLight>(stage), stage_ambient);
  EXPECT_FLOAT_EQ(world.get<engine::Exposure>(stage)->ev100, 9.7f);
  for (const ecs::Entity e : {view, stage}) {
    EXPECT_EQ(*world.get<engine::Tonemapping>(e), engine::Tonemapping::KhronosPbrNeutral);
    EXPECT_TRUE(world.has<engine::Hdr>(e));
    EXPECT_TRUE(world.has<engine::Bloom>(e));
  }

  // The ray-traced lighting's ambient is the raster view's in a dungeon, ray tracing or not (the raster
  // view's own goes to 0 while tracing), and none in the town, even with a town look whose raster view has
  // one (its environment fill at 0).
  using varnel::realtime::LightingAmbient;
  const auto c = dungeon.ambient_color;
  const LightingAmbient dungeon_ambient{engine::Color::srgb(c[0], c[1], c[2]), dungeon.ambient};
  EXPECT_EQ(*world.get<LightingAmbient>(view), dungeon_ambient);
  EXPECT_FALSE(world.has<LightingAmbient>(stage));
  world.resource_mut<look::LookSettings>().rt_active = true;
  look_view::apply_scene_lighting(world);
  EXPECT_EQ(world.get<engine::AmbientLight>(view)->brightness, 0.0f);
  EXPECT_EQ(*world.get<LightingAmbient>(view), dungeon_ambient);
  world.resource_mut<look::LookSettings>().town.ambient_env_fill = 0;
  world.resource_mut<SceneState>().in_game = 1;
  look_view::apply_scene_lighting(world);
  EXPECT_EQ(world.get<LightingAmbient>(view)->brightness, 0.0f);
  world.resource_mut<look::LookSettings>().rt_active = false;
  look_view::apply_scene_lighting(world);
  EXPECT_FLOAT_EQ(world.get<engine::AmbientLight>(view)->brightness, look::look_settings_default().town.ambient);
  EXPECT_EQ(world.get<LightingAmbient>(view)->brightness, 0.0f);
}

TEST(LookHotkeysTest, CtrlKSwitchesPresetFromTheKeyboardOrTheInputRecord) {
  const auto ctrl = static_cast<std::int32_t>(*keys::keycode_to_sdl(engine::KeyCode::ControlLeft));
  const auto k = static_cast<std::int32_t>(*keys::keycode_to_sdl(engine::KeyCode::KeyK));
  struct Case {
    const char* what;
    std::vector<HostKeyEntry> keys;
    bool held_before, pressed, held_after;
  };
  const Case cases[] = {
      {"K alone", {{k, 0, 1, 0}}, false, false, false},
      {"Control then K", {{ctrl, 0x0040, 1, 0}, {k, 0, 1, 0}}, false, true, true},
      {"K while Control is held from before", {{k, 0, 1, 0}}, true, true, true},
      {"K with the Control modifier", {{k, 0x0080, 1, 0}}, false, true, false},
      {"a repeated K", {{k, 0x0040, 1, 1}}, true, false, true},
      {"K released", {{k, 0x0040, 0, 0}}, true, false, true},
      {"Control released first", {{ctrl, 0, 0, 0}, {k, 0, 1, 0}}, true, false, false},
  };
  for (const auto& c : cases) {
    input::PendingInput pending;
    for (const auto& key : c.keys) pending.record.keys[pending.record.keyCount++] = key;
    bool held = c.held_before;
    EXPECT_EQ(look_view::ctrl_k_pressed(nullptr, pending.record, held), c.pressed) << c.what;
    EXPECT_EQ(held, c.held_after) << c.what;
  }
  engine::ButtonInput<engine::KeyCode> keyboard;
  keyboard.press(engine::KeyCode::ControlRight);
  keyboard.press(engine::KeyCode::KeyK);
  bool held = false;
  EXPECT_TRUE(look_view::ctrl_k_pressed(&keyboard, input::PendingInput{}.record, held));

  look::LookSettings settings = look::look_settings_default();
  settings.rt_active = true;
  look_view::switch_look_preset(settings);
  look::LookSettings legacy = look::look_settings_legacy();
  legacy.rt_active = true;
  EXPECT_EQ(settings, legacy);
  look_view::switch_look_preset(settings);
  look::LookSettings v2a = look::look_settings_default();
  v2a.rt_active = true;
  EXPECT_EQ(settings, v2a);
}

// The look on the 3D camera (Null back-end): applied on the first frame, then only when the look changes;
// an unchanged look writes nothing for 100 frames.
TEST(LookApplyAppTest, TheLookReachesTheCameraOnChangeOnly) {
  auto app = module_app(HostOptions{}, [](engine::App& a) {
    a.init_resource<SceneState>();
    a.add_plugins(look_view::LookPlugin{look::look_settings_default()});
  });
  app->update();
  auto& world = app->world();
  const ecs::Entity cam = main_camera(*app);
  EXPECT_EQ(*world.get<engine::Tonemapping>(cam), engine::Tonemapping::KhronosPbrNeutral);
  EXPECT_TRUE(world.has<engine::SmaaSettings>(cam));
  EXPECT_TRUE(world.has<engine::Hdr>(cam));
  EXPECT_FLOAT_EQ(world.get<engine::ContrastAdaptiveSharpening>(cam)->sharpening_strength, 0.55f);
  EXPECT_FLOAT_EQ(world.get<engine::Bloom>(cam)->intensity, 0.095f);
  // The dungeon's distance fog, its colour read as sRGB; no vignette at strength 0.
  ASSERT_TRUE(world.has<engine::DistanceFog>(cam));
  const auto& fog = *world.get<engine::DistanceFog>(cam);
  EXPECT_EQ(fog.color, engine::Color::srgba(0.08f, 0.095f, 0.11f, 0.04f));
  EXPECT_FLOAT_EQ(fog.start, 81.152855f);
  EXPECT_FLOAT_EQ(fog.end, 108.152855f);
  EXPECT_FALSE(world.has<engine::Vignette>(cam));
  const auto& perspective = world.get<engine::Projection>(cam)->perspective_values;
  EXPECT_FLOAT_EQ(perspective.far, 6.75f / std::tan(5 * 0.017453292f) * 6 + 200);
  EXPECT_FLOAT_EQ(world.get<engine::Exposure>(cam)->ev100, 9.7f - 0.6f) << "the dungeon scene outside a game";
  ASSERT_TRUE(world.has<nerith_look::LookGrade>(cam)) << "the v2a dungeon grade is on";
  EXPECT_EQ(world.get<nerith_look::LookGrade>(cam)->params[0], 1.06f);
  const auto& state = world.resource<look_view::LookApplyState>();
  EXPECT_EQ(state.camera_applications, 1u);
  const auto written = *world.cell<engine::Tonemapping>(cam).ticks.changed_at;
  const auto lit = *world.cell<engine::Exposure>(cam).ticks.changed_at;
  const auto grade_focus = world.get<nerith_look::LookGrade>(cam)->focus;
  for (int i = 0; i < 100; ++i) app->update();
  EXPECT_EQ(state.camera_applications, 1u);
  EXPECT_EQ(state.lighting_applications, 1u);
  EXPECT_EQ(*world.cell<engine::Tonemapping>(cam).ticks.changed_at, written);
  EXPECT_EQ(*world.cell<engine::Exposure>(cam).ticks.changed_at, lit);
  EXPECT_EQ(world.get<nerith_look::LookGrade>(cam)->focus, grade_focus) << "a still view keeps its focus";

  auto& settings = world.resource_mut<look::LookSettings>();
  settings.antialiasing = look::AntiAliasing::Fxaa;
  settings.bloom.intensity = 0;
  settings.camera.fov = 0;
  settings.dungeon.exposure = 0;
  settings.dungeon.grade.enabled = false;
  settings.dungeon.fog.enabled = false;
  settings.vignette = 0.4f;
  app->update();
  EXPECT_FALSE(world.has<nerith_look::LookGrade>(cam)) << "a grade switched off leaves the camera";
  EXPECT_FALSE(world.has<engine::DistanceFog>(cam)) << "a fog switched off leaves the camera";
  ASSERT_TRUE(world.has<engine::Vignette>(cam));
  EXPECT_EQ(*world.get<engine::Vignette>(cam), (engine::Vignette{.color = engine::Color::black(),
                                                                 .intensity = 0.4f,
                                                                 .radius = 0.9f,
                                                                 .smoothness = 3.0f,
                                                                 .roundness = 1.0f,
                                                                 .center = {0.5f, 0.5f},
                                                                 .edge_compensation = 1.0f}));
  EXPECT_EQ(state.camera_applications, 2u);
  EXPECT_FALSE(world.has<engine::SmaaSettings>(cam)) << "SMAA to FXAA leaves only FXAA";
  EXPECT_TRUE(world.has<engine::Fxaa>(cam));
  EXPECT_FALSE(world.has<engine::Bloom>(cam));
  EXPECT_FLOAT_EQ(world.get<engine::Projection>(cam)->perspective_values.fov_y, 0.017453292f);
  EXPECT_FLOAT_EQ(world.get<engine::Exposure>(cam)->ev100, 9.7f);
  // The calibration screen's neutral look has neither fog nor vignette.
  world.resource_mut<look::LookSettings>().dungeon.fog.enabled = true;
  brightness::BrightnessCalibrationState calibration;
  calibration.open = true;
  world.insert_resource(std::move(calibration));
  app->update();
  EXPECT_EQ(state.camera_applications, 3u);
  EXPECT_FALSE(world.has<engine::DistanceFog>(cam));
  EXPECT_FALSE(world.has<engine::Vignette>(cam));
  world.resource_mut<brightness::BrightnessCalibrationState>().open = false;
  app->update();
  EXPECT_TRUE(world.has<engine::DistanceFog>(cam)) << "the look comes back once the screen closes";
  EXPECT_TRUE(world.has<engine::Vignette>(cam));

  // The look's four lights; outside a game the hero lights are hidden and the character lights dark.
  int hero = 0, glint = 0, dark = 0;
  each<ecs::Entity, ecs::With<look::HeroLight>>(
      *app, [&](ecs::Entity e) { hero += *world.get<engine::Visibility>(e) == engine::Visibility::Hidden; });
  each<ecs::Entity, ecs::With<look_view::HeroGlintLight>>(
      *app, [&](ecs::Entity e) { glint += *world.get<engine::Visibility>(e) == engine::Visibility::Hidden; });
  each<ecs::Entity, ecs::With<engine::DirectionalLight>>(*app, [&](ecs::Entity e) {
    if (world.has<look_view::FillLight>(e) || world.has<look_view::RimLight>(e))
      dark += world.get<engine::DirectionalLight>(e)->illuminance == 0.0f;
  });
  EXPECT_EQ(hero, 1);
  EXPECT_EQ(glint, 1);
  EXPECT_EQ(dark, 2);
}

// Ambient occlusion and contact shadows follow the look (Null back-end): absent with both presets, set
// from the look's quality and radius when asked for, turned off with MSAA (with the normal prepass) and
// by the calibration screen.
TEST(LookApplyAppTest, AmbientOcclusionAndContactShadowsFollowTheLook) {
  auto app = module_app(HostOptions{}, [](engine::App& a) {
    a.init_resource<SceneState>();
    a.add_plugins(look_view::LookPlugin{look::look_settings_default()});
  });
  app->update();
  auto& world = app->world();
  const ecs::Entity cam = main_camera(*app);
  EXPECT_FALSE(world.has<engine::ScreenSpaceAmbientOcclusion>(cam));
  EXPECT_FALSE(world.has<engine::NormalPrepass>(cam));
  EXPECT_FALSE(world.has<engine::ContactShadows>(cam));

  auto& settings = world.resource_mut<look::LookSettings>();
  settings.ssao = true;
  settings.ssao_quality = "ultra";
  settings.ssao_radius = 0.7f;
  settings.contact_shadows = true;
  app->update();
  ASSERT_TRUE(world.has<engine::ScreenSpaceAmbientOcclusion>(cam));
  EXPECT_EQ(
      *world.get<engine::ScreenSpaceAmbientOcclusion>(cam),
      (engine::ScreenSpaceAmbientOcclusion{.quality_level = engine::ScreenSpaceAmbientOcclusionQualityLevel::Ultra,
                                           .radius = 0.7f,
                                           .constant_object_thickness = 0.25f}));
  EXPECT_TRUE(world.has<engine::NormalPrepass>(cam));
  EXPECT_TRUE(world.has<engine::DepthPrepass>(cam));
  ASSERT_TRUE(world.has<engine::ContactShadows>(cam));
  EXPECT_EQ(*world.get<engine::ContactShadows>(cam),
            (engine::ContactShadows{.linear_steps = 16, .thickness = 0.1f, .length = 0.3f}));

  world.resource_mut<look::LookSettings>().ssao_quality = "Low";
  app->update();
  EXPECT_EQ(world.get<engine::ScreenSpaceAmbientOcclusion>(cam)->quality_level,
            engine::ScreenSpaceAmbientOcclusionQualityLevel::Medium)
      << "the quality is compared exactly";

  world.resource_mut<look::LookSettings>().antialiasing = look::AntiAliasing::Msaa;
  app->update();
  EXPECT_FALSE(world.has<engine::ScreenSpaceAmbientOcclusion>(cam)) << "no ambient occlusion with MSAA";
  EXPECT_FALSE(world.has<engine::NormalPrepass>(cam)) << "nor its normal prepass";
  EXPECT_TRUE(world.has<engine::DepthPrepass>(cam)) << "the outlines' depth prepass stays";
  EXPECT_TRUE(world.has<engine::ContactShadows>(cam));

  brightness::BrightnessCalibrationState calibration;
  calibration.open = true;
  world.insert_resource(std::move(calibration));
  app->update();
  EXPECT_FALSE(world.has<engine::ContactShadows>(cam)) << "the calibration screen's neutral look";
}

// The hero and glint lights follow the local hero in a game; under ray tracing the glint hides and the
// hero light casts no shadow; a crowded Survivors run is logged once when it starts.
TEST(LookApplyAppTest, HeroLightsFollowTheHeroAndRayTracingHidesTheGlint) {
  auto app = module_app(HostOptions{}, [](engine::App& a) {
    SceneState scene;
    scene.in_game = 1;
    scene.level_type = 1;
    HostEntity hero{};
    hero.kind = 0;
    hero.flags = HostEntityFlagLocalHero;
    hero.x = 10;
    hero.z = 20;
    scene.entities.push_back(hero);
    a.insert_resource(std::move(scene));
    a.add_plugins(look_view::LookPlugin{look::look_settings_default()});
  });
  app->update();
  auto& world = app->world();
  const auto lights = [&](auto tag) {
    std::vector<ecs::Entity> out;
    each<ecs::Entity, ecs::With<decltype(tag)>>(*app, [&](ecs::Entity e) { out.push_back(e); });
    EXPECT_EQ(out.size(), 1u);
    return out.at(0);
  };
  const ecs::Entity hero = lights(look::HeroLight{}), glint = lights(look_view::HeroGlintLight{});
  EXPECT_EQ(*world.get<engine::Visibility>(hero), engine::Visibility::Inherited);
  EXPECT_EQ(*world.get<engine::Visibility>(glint), engine::Visibility::Inherited) << "the v2a dungeon has a glint";
  const auto dungeon = look::look_settings_default().dungeon.hero_light;
  EXPECT_FLOAT_EQ(world.get<engine::Transform>(hero)->translation.y, dungeon.height) << "a jump to the far target";
  EXPECT_FLOAT_EQ(world.get<engine::PointLight>(hero)->intensity, dungeon.intensity);

  // Ray tracing applied (the ray-tracing mode sets the look's flag).
  world.resource_mut<look::LookSettings>().rt_active = true;
  world.get_mut<engine::PointLight>(hero)->shadows_enabled = true;
  app->update();
  EXPECT_TRUE(world.resource<look::LookSettings>().rt_active);
  EXPECT_EQ(*world.get<engine::Visibility>(glint), engine::Visibility::Hidden);
  EXPECT_FALSE(world.get<engine::PointLight>(hero)->shadows_enabled);

  // Outside a game the hero light is off.
  world.resource_mut<SceneState>().in_game = 0;
  app->update();
  EXPECT_EQ(*world.get<engine::Visibility>(hero), engine::Visibility::Hidden);
}

}  // namespace
}  // namespace skarvendel_host::app
