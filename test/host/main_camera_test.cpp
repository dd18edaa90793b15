// The host's camera module on the engine's Null back-end: the main camera's target and orbit, hiding the
// hero while the view is inside it, screenshots, and the free orbit's debug hotkey.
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

// Compares each axis with an absolute tolerance. EXPECT rather than ASSERT lets one call report
// all the axes that differ.
void expect_near(Vec3 a, Vec3 b, float eps = 1e-4f) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

// Runs one frame with a 96 by 54 window size and follows the image handle from the OffscreenTarget
// resource to the asset and on to the camera, so all three have to agree.
TEST(MainCameraTest, OffscreenRunsRenderIntoAnImageOfTheWindowSize) {
  HostOptions o;
  o.offscreen = true;
  o.window_width = 96;
  o.window_height = 54;
  auto app = module_app(o);
  app->update();
  auto& world = app->world();
  const auto& target = world.resource<camera::OffscreenTarget>();
  ASSERT_TRUE(target.image);
  // The lookup gives a pointer that may be null, so the ASSERT below has to come before the size
  // and format are read through it.
  const engine::Image* image = world.resource<engine::Assets<engine::Image>>().get(*target.image);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->width(), 96u);
  EXPECT_EQ(image->height(), 54u);
  EXPECT_EQ(image->format, engine::TextureFormat::Rgba8UnormSrgb);
  EXPECT_TRUE(image->usage.contains(engine::TextureUsages::RENDER_ATTACHMENT));

  const ecs::Entity cam = main_camera(*app);
  const auto* camera = world.get<engine::Camera>(cam);
  ASSERT_NE(camera, nullptr);
  EXPECT_EQ(camera->target, engine::RenderTarget::image(*target.image, 1.0f));
  EXPECT_EQ(world.get<engine::Name>(cam)->value, "Main camera");
  EXPECT_FLOAT_EQ(world.get<engine::Exposure>(cam)->ev100, 9.7f);
  EXPECT_FLOAT_EQ(world.get<engine::AmbientLight>(cam)->brightness, 60.0f);
  EXPECT_EQ(world.get<engine::AmbientLight>(cam)->color, engine::Color::srgb(0.55f, 0.6f, 0.8f));
  EXPECT_EQ(world.get<engine::SpatialListener>(cam)->left_ear, (Vec3{-0.3f, 0, 0}));
  EXPECT_EQ(world.get<engine::SpatialListener>(cam)->right_ear, (Vec3{0.3f, 0, 0}));
  EXPECT_EQ(world.resource<engine::ClearColor>().color, engine::Color::srgba(0.01f, 0.01f, 0.015f, 1.0f));
}

// Default options with no LookSettings inserted, so the numbers below come from the rig itself. A
// changed default has to be changed here too.
TEST(MainCameraTest, WithoutLookSettingsItOrbitsTheOriginAtTheBuiltInDefaults) {
  auto app = module_app(HostOptions{});
  app->update();
  auto& world = app->world();
  EXPECT_FALSE(world.resource<camera::OffscreenTarget>().image) << "window runs have no offscreen image";
  const ecs::Entity cam = main_camera(*app);
  EXPECT_EQ(world.get<engine::Camera>(cam)->target.kind, engine::RenderTarget::Kind::PrimaryWindow);

  const auto* projection = world.get<engine::Projection>(cam);
  ASSERT_TRUE(projection && projection->is_perspective());
  EXPECT_NEAR(projection->perspective_values.fov_y, 28.0f * 3.14159265f / 180.0f, 1e-6f);
  EXPECT_FLOAT_EQ(projection->perspective_values.near, 6.5f) << "the rig's classic near plane: a quarter of 26";
  EXPECT_FLOAT_EQ(projection->perspective_values.far, 1000.0f);

  // Yaw turns from +Z towards +X and pitch lifts the eye off the ground plane. With these values
  // the eye sits at about (14.96, 15.11, 14.96), which is 26 units from the origin.
  const float yaw = 0.7853982f, pitch = 0.62f, d = 26.0f;
  const auto* t = world.get<engine::Transform>(cam);
  const Vec3 eye{std::sin(yaw) * std::cos(pitch) * d, std::sin(pitch) * d, std::cos(yaw) * std::cos(pitch) * d};
  expect_near(t->translation, eye);
  // The camera looks along its -Z at the origin, with its +Y in the upper half.
  expect_near(t->rotation.rotate({0, 0, -1}), eye * (-1.0f / eye.length()));
  // The forward check alone leaves the roll about the view axis open. An up axis pointing upwards
  // rules out an upside-down camera, and the level right axis below rules out any tilt.
  EXPECT_GT(t->rotation.rotate({0, 1, 0}).y, 0.0f);
  EXPECT_NEAR(t->rotation.rotate({1, 0, 0}).y, 0.0f, 1e-5f) << "no roll";

  const auto& rig = world.resource<camera::CameraRig>();
  EXPECT_FLOAT_EQ(rig.yaw, yaw);
  EXPECT_FLOAT_EQ(rig.pitch, pitch);
  EXPECT_FLOAT_EQ(rig.distance, d);
  EXPECT_FLOAT_EQ(rig.heading, 0.7853982f);
  EXPECT_FLOAT_EQ(rig.look_pitch, -0.12f);
  EXPECT_FLOAT_EQ(rig.third_person_pitch, -0.28f);
  EXPECT_FLOAT_EQ(rig.resolved_distance, 2.8f);
  // No explicit point to look at is set, which goes with the view direction checked above: it
  // passes through the origin.
  EXPECT_FALSE(rig.look_at);
  EXPECT_FALSE(rig.free_orbit);
}

// The settings go in through the setup callback, ahead of the first update, so the rig takes its
// defaults from them and not from the built-in numbers.
TEST(MainCameraTest, LookSettingsGiveTheDefaultsWithClampedAngles) {
  HostOptions o;
  o.orbit = true;
  auto app = module_app(o, [](engine::App& a) {
    look::LookSettings look;
    // The order is pitch, yaw and vertical field of view in degrees, then the height the view
    // should span at the target. The pitch of 2 comes out as 5 degrees.
    look.camera = {2.0f, 90.0f, 60.0f, 10.0f};  // pitch below the 5 degree floor
    a.insert_resource(look);
  });
  app->update();
  const auto& rig = app->world().resource<camera::CameraRig>();
  const float deg = 3.14159265f / 180.0f;
  EXPECT_NEAR(rig.yaw, 90.0f * deg, 1e-6f);
  EXPECT_NEAR(rig.pitch, 5.0f * deg, 1e-6f);
  // Half the view height over the tangent of half the field of view: 5 / tan(30 degrees) gives
  // about 8.66 units.
  EXPECT_NEAR(rig.distance, 0.5f * 10.0f / std::tan(30.0f * deg), 1e-4f);
  EXPECT_TRUE(rig.free_orbit);
  const ecs::Entity cam = main_camera(*app);
  EXPECT_NEAR(app->world().get<engine::Projection>(cam)->perspective_values.fov_y, 60.0f * deg, 1e-6f);
}

// The view the hide test wants, written after the rig's own update of the frame.
struct ForcedView {
  // With both flags false the rig is in its classic view, which is also what a default ForcedView
  // asks for.
  bool first_person = false, third_person = false;
  float resolved = 2.8f;
};
// Overwrites just the three rig fields that the hide cases vary. It depends on running after
// update_camera_rig, as registered in hide_app; otherwise the rig's own update could replace the
// forced values in the same frame.
void force_view(ecs::Res<ForcedView> view, ecs::ResMut<camera::CameraRig> rig) {
  auto& r = rig.get_mut();
  r.first_person = view->first_person;
  r.third_person = view->third_person;
  r.resolved_distance = view->resolved;
}
// The first update runs with the default ForcedView and no hero, so startup work is done before a
// test adds a HeroFixture and asks for another view.
std::unique_ptr<engine::App> hide_app() {
  auto app = module_app(HostOptions{}, [](engine::App& a) {
    a.init_resource<ForcedView>();
    a.add_systems(engine::Update, ecs::system(&force_view).after(&camera::update_camera_rig));
  });
  app->update();
  return app;
}

// A hero of three parts (root inherited, a hidden child, a visible grandchild) in the scene.
struct HeroFixture {
  // The three parts start with three different visibilities, so a restore that wrote one common
  // value to the whole tree would show up in the tests.
  ecs::Entity root, child, grandchild;
  explicit HeroFixture(engine::App& app, bool with_body = false) {
    auto& w = app.world();
    root = w.spawn(engine::Visibility::Inherited);
    child = w.spawn(engine::Visibility::Hidden, engine::ChildOf{root});
    grandchild = w.spawn(engine::Visibility::Visible, engine::ChildOf{child});
    SceneState scene;
    HostEntity monster{};
    monster.id = 0x01000001;
    monster.kind = 1;
    HostEntity hero{};
    hero.id = 0x00000001;
    hero.flags = HostEntityFlagLocalHero;
    // The monster comes first and has no entry in the index, so taking the first entity in place
    // of the one flagged as local hero would not find the root.
    scene.entities = {monster, hero};
    w.insert_resource(scene);
    entities::EntityIndex index;
    index.by_core_id[hero.id] = root;
    w.insert_resource(index);
    if (with_body) {
      camera::FirstPersonShownHeroes bodies;
      // Shown bodies are keyed by the bits of the ECS entity, not by the core id that the entity
      // index uses.
      bodies.active_heroes.insert(root.bits);
      w.insert_resource(bodies);
      // The scene is already in the world at this point, so the flags are changed on the resource
      // and not on the local variable.
      w.resource_mut<SceneState>().camera_options.flags = 2;
    }
  }
  // Reads through the component pointers unchecked, so all three parts must still be alive. The
  // restore test reads the parts one by one once it has despawned the grandchild.
  std::array<engine::Visibility, 3> values(engine::App& app) const {
    auto& w = app.world();
    return {*w.get<engine::Visibility>(root), *w.get<engine::Visibility>(child),
            *w.get<engine::Visibility>(grandchild)};
  }
};

TEST(HideHeroTest, TheHeroIsHiddenOnlyWhileTheViewIsInsideIt) {
  using V = engine::Visibility;
  struct Case {
    const char* name;
    bool first_person, third_person;
    float resolved;
    bool body;
    bool hidden;
  };
  // The third-person rows bracket the distance limit between 0.32 and 0.33. The classic row has
  // distance 0 and stays visible, and first person hides at 2.8, so the distance counts in third
  // person alone.
  const Case cases[] = {
      {"classic view", false, false, 0.0f, false, false},
      {"third person at 0.32", false, true, 0.32f, false, true},
      {"third person at 0.33", false, true, 0.33f, false, false},
      {"first person", true, false, 2.8f, false, true},
      {"first person with a body", true, false, 2.8f, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new app per case keeps visibilities recorded by one case out of the next.
    auto app = hide_app();
    HeroFixture hero(*app, c.body);
    app->world().insert_resource(ForcedView{c.first_person, c.third_person, c.resolved});
    app->update();
    const auto expected =
        c.hidden ? std::array{V::Hidden, V::Hidden, V::Hidden} : std::array{V::Inherited, V::Hidden, V::Visible};
    EXPECT_EQ(hero.values(*app), expected);
    // A hidden hero records all three parts, including the child that was already hidden, because
    // its old value is needed for the restore.
    EXPECT_EQ(app->world().resource<camera::CameraHiddenVisibility>().entries.size(), c.hidden ? 3u : 0u);
  }
}

TEST(HideHeroTest, RestoringPutsBackTheRecordedValuesAndSkipsDespawnedParts) {
  using V = engine::Visibility;
  auto app = hide_app();
  HeroFixture hero(*app);
  app->world().insert_resource(ForcedView{true, false, 2.8f});
  app->update();
  ASSERT_EQ(hero.values(*app), (std::array{V::Hidden, V::Hidden, V::Hidden}));

  // The grandchild goes while its recorded visibility is still pending, so the restore meets an
  // entry whose entity no longer exists.
  app->world().despawn(hero.grandchild);
  // A default ForcedView has both flags false, which ends the hiding and triggers the restore in
  // the next update.
  app->world().insert_resource(ForcedView{});
  app->update();
  auto& w = app->world();
  EXPECT_EQ(*w.get<V>(hero.root), V::Inherited);
  EXPECT_EQ(*w.get<V>(hero.child), V::Hidden) << "a part hidden before stays hidden";
  EXPECT_TRUE(w.resource<camera::CameraHiddenVisibility>().entries.empty());
}

TEST(ScreenshotTest, RequestsOfOneFrameEachWriteTheirFileAndUnknownFormatsNone) {
  // The process id keeps test processes running at the same time out of each other's directory,
  // and clearing it first stops old files from satisfying the checks.
  const auto dir = std::filesystem::temp_directory_path() / ("skarvendel-host-shots-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  HostOptions o;
  o.offscreen = true;
  o.window_width = 16;
  o.window_height = 8;
  auto app = module_app(o);
  app->add_systems(engine::Update,
                   [dir](ecs::Commands commands, ecs::Res<camera::OffscreenTarget> target, ecs::Local<int> frame) {
                     // The local counter starts at zero and lives across runs of the system, so
                     // the requests are queued once, in the second frame.
                     if (++*frame != 2) return;
                     // A failed ASSERT returns from this lambda only, not from the test. The file
                     // checks at the end would then fail as well.
                     ASSERT_TRUE(target->image);
                     camera::queue_screenshot_save(commands, target->image, (dir / "a.png").string());
                     // The upper-case extension has to be accepted like the lower-case one.
                     camera::queue_screenshot_save(commands, target->image, (dir / "b.PNG").string());
                     camera::queue_screenshot_save(commands, target->image, (dir / "c.xyz").string());
                   });
  // The requests go out in the second update; the remaining ones give the capture and the file
  // writing time to finish.
  for (int i = 0; i < 5; ++i) app->update();
  EXPECT_TRUE(std::filesystem::exists(dir / "a.png"));
  EXPECT_TRUE(std::filesystem::exists(dir / "b.PNG"));
  EXPECT_FALSE(std::filesystem::exists(dir / "c.xyz"));
  std::filesystem::remove_all(dir);
}

TEST(ScreenshotTest, WindowRunsRequestThePrimaryWindow) {
  auto app = module_app(HostOptions{});
  // Shared ownership lets the system's copy of the pointer and the test body use the same list.
  auto kinds = std::make_shared<std::vector<engine::Screenshot::Kind>>();
  app->add_systems(engine::Update,
                   [](ecs::Commands commands, ecs::Res<camera::OffscreenTarget> target, ecs::Local<int> frame) {
                     if (++*frame == 2)
                       camera::queue_screenshot_save(commands, target->image, "/nonexistent-dir/shot.png");
                   });
  // Runs after Update, when the queued request has become an entity. A request still alive in the
  // third frame would be listed twice, and the final comparison allows exactly one.
  app->add_systems(engine::PostUpdate, [kinds](ecs::Query<const engine::Screenshot&> shots) {
    for (const engine::Screenshot& shot : shots) kinds->push_back(shot.kind);
  });
  for (int i = 0; i < 3; ++i) app->update();
  EXPECT_EQ(*kinds, std::vector{engine::Screenshot::Kind::PrimaryWindow});
}

// Ctrl+O as the input record reports it (Ctrl held from an earlier frame), or as the keyboard holds it.
TEST(DebugHotkeys, ControlOTogglesTheFreeOrbitAndOAloneDoesNothing) {
  using engine::KeyCode;
  // A bare world with just the resources the hotkeys work on; debug_hotkeys is called directly,
  // without an app or a schedule.
  ecs::World world;
  world.init_resource<DebugHotkeyState>();
  world.init_resource<input::PendingInput>();
  world.init_resource<camera::CameraRig>();
  // Each call plays one frame: it replaces the key events, runs the hotkeys and returns the orbit
  // state. Only changes are listed, so Ctrl being held has to be remembered between calls.
  const auto frame = [&](std::initializer_list<std::pair<KeyCode, bool>> keys) {
    auto& pending = world.resource_mut<input::PendingInput>();
    pending.record.keyCount = 0;
    for (auto [key, down] : keys)
      pending.record.keys[pending.record.keyCount++] =
          HostKeyEntry{static_cast<std::int32_t>(*keys::keycode_to_sdl(key)), 0, std::uint8_t(down ? 1 : 0), 0};
    debug_hotkeys(world);
    return world.resource<camera::CameraRig>().free_orbit;
  };
  LogCapture log;
  EXPECT_FALSE(frame({{KeyCode::KeyO, true}})) << "O without Ctrl";
  frame({{KeyCode::ControlLeft, true}});
  EXPECT_TRUE(frame({{KeyCode::KeyO, true}}));
  EXPECT_TRUE(log.contains("free orbit on"));
  EXPECT_TRUE(frame({{KeyCode::KeyO, false}})) << "the release changes nothing";
  // No new Ctrl event is sent here; the press from two calls earlier still counts, and the second
  // O turns the orbit off again.
  EXPECT_FALSE(frame({{KeyCode::KeyO, true}}));
  EXPECT_TRUE(log.contains("free orbit off"));
  frame({{KeyCode::ControlLeft, false}});
  EXPECT_FALSE(frame({{KeyCode::KeyO, true}})) << "Ctrl released";

  // With the input record gone, the hotkeys have to fall back on the keyboard resource. The orbit
  // is off at this point, so the final check sees a real toggle, this time with the right Ctrl
  // key.
  world.remove_resource<input::PendingInput>();
  world.init_resource<engine::ButtonInput<KeyCode>>();
  auto& keyboard = world.resource_mut<engine::ButtonInput<KeyCode>>();
  keyboard.press(KeyCode::ControlRight);
  keyboard.press(KeyCode::KeyO);
  debug_hotkeys(world);
  EXPECT_TRUE(world.resource<camera::CameraRig>().free_orbit) << "from the keyboard, without an input record";
}

}  // namespace
}  // namespace skarvendel_host::app
