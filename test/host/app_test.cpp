// The host's app modules on the engine's Null back-end: the main camera, hiding the hero, the interface
// layer upload and the core driver over the fake interface.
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

namespace skarvendel_host::app {
namespace {

using engine::Vec3;

// The hook runs after the headless plugins and the options but before the camera and overlay
// plugins are added, so resources and systems a test puts in are already there when those modules
// are built. The app comes back without having run a frame; tests call update() once before they
// look for the main camera.
std::unique_ptr<engine::App> module_app(const HostOptions& options, std::function<void(engine::App&)> before = {}) {
  auto app = std::make_unique<engine::App>();
  app->add_plugins(host_test::headless_plugins());
  app->insert_resource(options);
  if (before) before(*app);
  app->add_plugins(camera::CameraPlugin{}, ui_overlay::UiOverlayPlugin{});
  return app;
}

// Items are the query's fetched types and filters, as in each<ecs::Entity, ecs::With<Tag>>, and
// must be named by the caller; only the callback's type is deduced.
template <class... Items, class F>
void each(engine::App& app, F&& fn) {
  engine::render::detail::for_each<Items...>(app.world(), std::forward<F>(fn));
}

// Counts with EXPECT rather than ASSERT because ASSERT needs a function that returns void. With no
// match the caller therefore gets a default entity, and with several the last one visited, after
// the failure has been recorded.
ecs::Entity main_camera(engine::App& app) {
  ecs::Entity out{};
  int count = 0;
  each<ecs::Entity, ecs::With<camera::MainCamera>>(app, [&](ecs::Entity e) {
    out = e;
    ++count;
  });
  EXPECT_EQ(count, 1) << "exactly one main camera";
  return out;
}

// Compares axis by axis with an absolute tolerance, so a failure names the axis. The default of
// 1e-4 leaves room for float rounding in positions some tens of units from the origin.
void expect_near(Vec3 a, Vec3 b, float eps = 1e-4f) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

// An offscreen run has no window to draw to, so the camera must target an image that the module
// creates itself. The test follows the handle from the resource to the asset and then to the
// camera's target, which must all be the same image.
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
  const engine::Image* image = world.resource<engine::Assets<engine::Image>>().get(*target.image);
  // Stops here on a missing asset, since the checks below dereference the pointer.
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
  // 9.7 is the exposure of a camera without a look. The look tests further down subtract the
  // scene's exposure from this same value, so a change here moves them too.
  EXPECT_FLOAT_EQ(world.get<engine::Exposure>(cam)->ev100, 9.7f);
  EXPECT_FLOAT_EQ(world.get<engine::AmbientLight>(cam)->brightness, 60.0f);
  EXPECT_EQ(world.get<engine::AmbientLight>(cam)->color, engine::Color::srgb(0.55f, 0.6f, 0.8f));
  EXPECT_EQ(world.get<engine::SpatialListener>(cam)->left_ear, (Vec3{-0.3f, 0, 0}));
  EXPECT_EQ(world.get<engine::SpatialListener>(cam)->right_ear, (Vec3{0.3f, 0, 0}));
  EXPECT_EQ(world.resource<engine::ClearColor>().color, engine::Color::srgba(0.01f, 0.01f, 0.015f, 1.0f));
}

// Without a LookSettings resource the camera module has to fall back to its own numbers. The test
// computes the expected position independently of the rig and then checks the rig's stored values
// as well.
TEST(MainCameraTest, WithoutLookSettingsItOrbitsTheOriginAtTheBuiltInDefaults) {
  auto app = module_app(HostOptions{});
  app->update();
  auto& world = app->world();
  EXPECT_FALSE(world.resource<camera::OffscreenTarget>().image) << "window runs have no offscreen image";
  const ecs::Entity cam = main_camera(*app);
  EXPECT_EQ(world.get<engine::Camera>(cam)->target.kind, engine::RenderTarget::Kind::PrimaryWindow);

  const auto* projection = world.get<engine::Projection>(cam);
  ASSERT_TRUE(projection && projection->is_perspective());
  // 28 degrees is about 0.4887 radians; the projection stores the vertical field of view in
  // radians.
  EXPECT_NEAR(projection->perspective_values.fov_y, 28.0f * 3.14159265f / 180.0f, 1e-6f);
  EXPECT_FLOAT_EQ(projection->perspective_values.near, 6.5f) << "the rig's classic near plane: a quarter of 26";
  EXPECT_FLOAT_EQ(projection->perspective_values.far, 1000.0f);

  // The yaw is a quarter of pi, so x and z come out equal: the eye is at about (14.96, 15.11,
  // 14.96), 26 units from the origin.
  const float yaw = 0.7853982f, pitch = 0.62f, d = 26.0f;
  const auto* t = world.get<engine::Transform>(cam);
  const Vec3 eye{std::sin(yaw) * std::cos(pitch) * d, std::sin(pitch) * d, std::cos(yaw) * std::cos(pitch) * d};
  expect_near(t->translation, eye);
  // The camera looks along its -Z at the origin, with its +Y in the upper half.
  expect_near(t->rotation.rotate({0, 0, -1}), eye * (-1.0f / eye.length()));
  // The view direction alone leaves the rotation about that axis open. An up vector with positive
  // y rules out an upside-down camera, and a right vector with no y part rules out a tilted one.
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
  EXPECT_FALSE(rig.look_at);
  EXPECT_FALSE(rig.free_orbit);
}

// The four camera numbers are pitch, yaw and field of view in degrees and then the height of the
// view in world units. The rig has to turn them into radians and a distance.
TEST(MainCameraTest, LookSettingsGiveTheDefaultsWithClampedAngles) {
  HostOptions o;
  o.orbit = true;
  auto app = module_app(o, [](engine::App& a) {
    look::LookSettings look;
    look.camera = {2.0f, 90.0f, 60.0f, 10.0f};  // pitch below the 5 degree floor
    a.insert_resource(look);
  });
  app->update();
  const auto& rig = app->world().resource<camera::CameraRig>();
  const float deg = 3.14159265f / 180.0f;
  EXPECT_NEAR(rig.yaw, 90.0f * deg, 1e-6f);
  EXPECT_NEAR(rig.pitch, 5.0f * deg, 1e-6f);
  // The distance at which a height of 10 just fills a 60 degree view: half the height over the
  // tangent of half the angle, 5 / tan(30 degrees), about 8.66.
  EXPECT_NEAR(rig.distance, 0.5f * 10.0f / std::tan(30.0f * deg), 1e-4f);
  EXPECT_TRUE(rig.free_orbit);
  const ecs::Entity cam = main_camera(*app);
  EXPECT_NEAR(app->world().get<engine::Projection>(cam)->perspective_values.fov_y, 60.0f * deg, 1e-6f);
}

// The view the hide test wants, written after the rig's own update of the frame.
struct ForcedView {
  bool first_person = false, third_person = false;
  // The same value as the rig's default resolved distance, so a default ForcedView stands for the
  // classic view with nothing hidden.
  float resolved = 2.8f;
};
// Overwrites three fields of the rig and leaves the others as the camera module computed them. It
// has to run after update_camera_rig, or that system could replace the forced values before the
// hiding code reads them.
void force_view(ecs::Res<ForcedView> view, ecs::ResMut<camera::CameraRig> rig) {
  auto& r = rig.get_mut();
  r.first_person = view->first_person;
  r.third_person = view->third_person;
  r.resolved_distance = view->resolved;
}
// Registers the forced view before the camera plugin is added, then runs one frame so the camera
// is set up before a test spawns its hero. Tests change the view by inserting a new ForcedView and
// updating again.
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
  ecs::Entity root, child, grandchild;
  // Links the three things the hiding code needs: a scene entity with the local hero flag, an
  // index from its core id to the root entity, and the parts below that root. The monster comes
  // first in the list, so code that just took the first entity would miss the hero.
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
    scene.entities = {monster, hero};
    w.insert_resource(scene);
    entities::EntityIndex index;
    index.by_core_id[hero.id] = root;
    w.insert_resource(index);
    // A hero that shows its own body in first person takes both the entry in the active set, keyed
    // by the root's bits, and the camera option flag. The flag is set through the world because
    // the local scene has already been handed over.
    if (with_body) {
      camera::FirstPersonShownHeroes bodies;
      bodies.active_heroes.insert(root.bits);
      w.insert_resource(bodies);
      w.resource_mut<SceneState>().camera_options.flags = 2;
    }
  }
  // Reads each part's own component, not the visibility it inherits, in the order root, child,
  // grandchild. All three entities must be alive, because the pointers are dereferenced unchecked.
  std::array<engine::Visibility, 3> values(engine::App& app) const {
    auto& w = app.world();
    return {*w.get<engine::Visibility>(root), *w.get<engine::Visibility>(child),
            *w.get<engine::Visibility>(grandchild)};
  }
};

// Covers each view mode and both sides of the third person limit, which lies between 0.32 and
// 0.33. The classic row has a resolved distance of 0 and stays visible, so the distance counts
// only in third person.
TEST(HideHeroTest, TheHeroIsHiddenOnlyWhileTheViewIsInsideIt) {
  using V = engine::Visibility;
  struct Case {
    const char* name;
    bool first_person, third_person;
    float resolved;
    bool body;
    bool hidden;
  };
  const Case cases[] = {
      {"classic view", false, false, 0.0f, false, false},
      {"third person at 0.32", false, true, 0.32f, false, true},
      {"third person at 0.33", false, true, 0.33f, false, false},
      {"first person", true, false, 2.8f, false, true},
      {"first person with a body", true, false, 2.8f, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new app for each row, so that visibilities recorded for one hero cannot carry over to the
    // next.
    auto app = hide_app();
    HeroFixture hero(*app, c.body);
    app->world().insert_resource(ForcedView{c.first_person, c.third_person, c.resolved});
    app->update();
    // The three parts start with three different values. A hidden hero must have all of them at
    // Hidden, and a visible one must still have its own mix, which a blanket reset to one value
    // would destroy.
    const auto expected =
        c.hidden ? std::array{V::Hidden, V::Hidden, V::Hidden} : std::array{V::Inherited, V::Hidden, V::Visible};
    EXPECT_EQ(hero.values(*app), expected);
    // Three entries although the child was hidden to begin with: its earlier value is recorded
    // too, which is what lets restoring leave it hidden.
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

  // Removes a part while its old visibility is still on record, so the restore meets an entity
  // that no longer exists.
  app->world().despawn(hero.grandchild);
  app->world().insert_resource(ForcedView{});
  app->update();
  auto& w = app->world();
  // The parts are read one by one here, since values() would dereference the component of the
  // despawned grandchild.
  EXPECT_EQ(*w.get<V>(hero.root), V::Inherited);
  EXPECT_EQ(*w.get<V>(hero.child), V::Hidden) << "a part hidden before stays hidden";
  EXPECT_TRUE(w.resource<camera::CameraHiddenVisibility>().entries.empty());
}

// Builds a frame record around the caller's pixels without copying them, so the vector must
// outlive each use of the record. The rectangle changes from corners to origin and size: {{2, 1},
// {5, 3}} becomes x 2, y 1, width 3, height 2. Version 7 is the one the frame reader accepts.
HostFrame ui_frame(std::vector<std::uint8_t>& pixels, std::uint32_t w, std::uint32_t h, engine::URect dirty) {
  HostFrame f{};
  f.version = 7;
  f.uiWidth = w;
  f.uiHeight = h;
  f.uiPixels = pixels.data();
  f.uiDirtyX = dirty.min.x;
  f.uiDirtyY = dirty.min.y;
  f.uiDirtyWidth = dirty.width();
  f.uiDirtyHeight = dirty.height();
  return f;
}

// Four bytes per pixel, each 7 more than the last, modulo 256. As 7 is odd, a value comes back
// only after 256 bytes; the 128 bytes of an 8 x 4 layer are all different, so a copy from a wrong
// offset shows up.
std::vector<std::uint8_t> numbered(std::uint32_t w, std::uint32_t h, std::uint8_t seed) {
  std::vector<std::uint8_t> px(std::size_t{w} * h * 4);
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>(i * 7 + seed);
  return px;
}

// Each row stages the whole layer first and then one changed rectangle, because the first layer of
// a size goes up whole whatever its rectangle says.
TEST(StageUiLayerTest, CopiesTheChangedRectangleClippedToTheLayer) {
  struct Case {
    const char* name;
    engine::URect dirty;
    engine::URect staged;
  };
  const Case cases[] = {
      {"inside", {{2, 1}, {5, 3}}, {{2, 1}, {5, 3}}},
      {"past the right and bottom edges", {{6, 2}, {20, 9}}, {{6, 2}, {8, 4}}},
      {"outside", {{9, 0}, {12, 2}}, {}},
      {"empty", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto px = numbered(8, 4, 1);
    ui_overlay::UiUpload up;
    ASSERT_TRUE(ui_overlay::stage_ui_layer(up, ui_frame(px, 8, 4, {{0, 0}, {8, 4}})));
    up.pending = false;  // the first, whole layer was taken
    // A rectangle that is empty or lies outside the layer is still accepted and returns true; it
    // just leaves nothing pending. False is for records without usable pixels, as the next test
    // shows.
    ASSERT_TRUE(ui_overlay::stage_ui_layer(up, ui_frame(px, 8, 4, c.dirty)));
    EXPECT_EQ(up.dirty, c.staged);
    EXPECT_EQ(up.pending, c.staged.width() > 0);
    // With nothing staged there are no pixels to compare, and what the buffer then holds is not
    // part of the test.
    if (c.staged.width() == 0) continue;
    ASSERT_EQ(up.rgba.size(), std::size_t{c.staged.width()} * c.staged.height() * 4);
    // The staged pixels are packed at the rectangle's own width while the source keeps rows of 8.
    // For the first case, row 1 starts at byte 1 * 3 * 4 = 12 of the staged buffer and at byte (2
    // * 8 + 2) * 4 = 72 of the layer.
    for (std::uint32_t y = 0; y < c.staged.height(); ++y)
      for (std::uint32_t x = 0; x < c.staged.width() * 4; ++x)
        ASSERT_EQ(up.rgba[y * c.staged.width() * 4 + x], px[((c.staged.min.y + y) * 8 + c.staged.min.x) * 4 + x]);
  }
}

TEST(StageUiLayerTest, NewSizesGoUpWholeAndUntakenUploadsGrow) {
  auto px = numbered(8, 4, 3);
  ui_overlay::UiUpload up;
  ASSERT_TRUE(ui_overlay::stage_ui_layer(up, ui_frame(px, 8, 4, {{1, 1}, {2, 2}})));
  EXPECT_EQ(up.dirty, (engine::URect{{0, 0}, {8, 4}})) << "a layer of a new size is staged whole";
  // Clearing the flag plays the part of the overlay taking the upload. Without it the next
  // rectangle would be joined to the whole layer still waiting.
  up.pending = false;
  ASSERT_TRUE(ui_overlay::stage_ui_layer(up, ui_frame(px, 8, 4, {{1, 1}, {2, 2}})));
  ASSERT_TRUE(ui_overlay::stage_ui_layer(up, ui_frame(px, 8, 4, {{5, 0}, {6, 3}})));
  // The second rectangle arrived before the first was taken, so the staged area is the box around
  // both: from {1, 1}-{2, 2} and {5, 0}-{6, 3} to {1, 0}-{6, 3}. Replacing the first would lose
  // its change.
  EXPECT_EQ(up.dirty, (engine::URect{{1, 0}, {6, 3}}));

  // A record without pixels or with a zero width must be refused before anything is read through
  // the pointer.
  HostFrame broken = ui_frame(px, 8, 4, {});
  broken.uiPixels = nullptr;
  EXPECT_FALSE(ui_overlay::stage_ui_layer(up, broken));
  broken = ui_frame(px, 0, 4, {});
  EXPECT_FALSE(ui_overlay::stage_ui_layer(up, broken));
}

// The display brightness reaches the classic interface layer on the CPU with the look library's curve; a
// new brightness stages the whole layer again, and staged pixels are brightened once.
TEST(StageUiLayerTest, TheDisplayBrightnessIsAppliedOnceToTheStagedPixels) {
  // One grey value everywhere makes the effect easy to read: 64 stays 64 without a brightness and
  // becomes 128 at 1.0.
  std::vector<std::uint8_t> px(8 * 4 * 4, 64);
  ui_overlay::UiUpload up;
  ASSERT_TRUE(ui_overlay::stage_ui_layer(up, ui_frame(px, 8, 4, {{1, 1}, {2, 2}})));
  EXPECT_EQ(up.rgba[0], 64);
  up.pending = false;
  // The same one-pixel rectangle as before, but pixels already uploaded have the old brightness,
  // so the whole layer has to go up again.
  ASSERT_TRUE(ui_overlay::stage_ui_layer(up, ui_frame(px, 8, 4, {{1, 1}, {2, 2}}), 1.0f));
  EXPECT_EQ(up.dirty, (engine::URect{{0, 0}, {8, 4}})) << "a new brightness stages the whole layer";
  // The expected bytes come from the look library itself, applied to a copy, so the overlay is
  // held to the same curve. The check for 128 below adds a fixed number, which a curve that did
  // nothing would fail.
  std::vector<std::uint8_t> expected(px.begin(), px.end());
  nerith_look::apply_brightness_rgba(expected, 1.0f);
  EXPECT_EQ(up.rgba, expected);
  EXPECT_EQ(up.rgba[0], 128);
  // Nothing new to stage while the upload is pending: the pixels stay brightened once.
  ASSERT_TRUE(ui_overlay::stage_ui_layer(up, ui_frame(px, 8, 4, {}), 1.0f));
  EXPECT_EQ(up.rgba, expected);
  // Takes the upload, so the next call shows that the new brightness was remembered and a
  // one-pixel change is once more a one-pixel upload.
  up.pending = false;
  ASSERT_TRUE(ui_overlay::stage_ui_layer(up, ui_frame(px, 8, 4, {{1, 1}, {2, 2}}), 1.0f));
  EXPECT_EQ(up.dirty, (engine::URect{{1, 1}, {2, 2}})) << "the same brightness stages the changed part";
}

// Follows the layer from staging through the upload to the node on screen. The 8 x 4 layer and the
// 64 x 32 view are both two to one, so no bars are expected.
TEST(UiOverlayTest, UploadsIntoOneFullViewImageNodeOnTheMainCamera) {
  HostOptions o;
  o.offscreen = true;
  o.window_width = 64;
  o.window_height = 32;
  auto app = module_app(o);
  // The first frame runs with nothing staged and sets up the camera and the modules' resources
  // that the steps below use.
  app->update();
  auto px = numbered(8, 4, 5);
  auto& w = app->world();
  ui_overlay::stage_ui_layer(w.resource_mut<ui_overlay::UiUpload>(), ui_frame(px, 8, 4, {{0, 0}, {8, 4}}));
  app->update();
  const auto& ov = w.resource<ui_overlay::UiOverlay>();
  ASSERT_TRUE(ov.image && ov.node);
  // The whole layer: 8 x 4 pixels of four bytes, 128 bytes.
  EXPECT_EQ(ov.bytes_last_frame, 8u * 4 * 4);
  const engine::Image* image = w.resource<engine::Assets<engine::Image>>().get(*ov.image);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->format, engine::TextureFormat::Rgba8UnormSrgb);
  EXPECT_EQ(*image->data, px);
  EXPECT_EQ(w.get<engine::UiTargetCamera>(*ov.node)->camera, main_camera(*app));
  EXPECT_EQ(w.get<engine::GlobalZIndex>(*ov.node)->value, ui_overlay::kOverlayZIndex);
  const auto* computed = w.get<engine::ComputedNode>(*ov.node);
  ASSERT_NE(computed, nullptr);
  EXPECT_EQ(computed->size, (engine::Vec2{64, 32})) << "a layer of the view's aspect covers the whole view";

  // A two-pixel change uploads eight bytes and changes only those texels.
  px[(2 * 8 + 3) * 4] = 0xAB;
  // Together with the line above this changes bytes 76 and 83 of the layer, the first and the last
  // of the eight bytes that the two-pixel rectangle covers. An upload that is short at either end
  // would leave one of them stale.
  px[(2 * 8 + 4) * 4 + 3] = 0xCD;
  ui_overlay::stage_ui_layer(w.resource_mut<ui_overlay::UiUpload>(), ui_frame(px, 8, 4, {{3, 2}, {5, 3}}));
  app->update();
  EXPECT_EQ(w.resource<ui_overlay::UiOverlay>().bytes_last_frame, 8u);
  // Comparing the whole image, not just the two pixels, shows that the partial upload left the
  // rest alone. The asset is looked up again instead of using the earlier pointer.
  EXPECT_EQ(*w.resource<engine::Assets<engine::Image>>().get(*ov.image)->data, px);
  app->update();
  EXPECT_EQ(w.resource<ui_overlay::UiOverlay>().bytes_last_frame, 0u) << "nothing changed, nothing uploaded";
}

// The layer keeps its aspect in a view of another one, centred, at a whole scale with integer scaling.
TEST(UiOverlayTest, TheLayerKeepsItsAspectAndScalesWholeWithIntegerScaling) {
  struct Case {
    const char* name;
    std::uint32_t view_w, view_h;
    bool integer;
    engine::Vec2 offset, size;
  };
  // The scale is the smaller of the two ratios to 640 x 480, and the rest is split evenly. At 1920
  // x 1080 that is min(3, 2.25) = 2.25, so 1440 x 1080 with bars of 240. Whole scaling drops it to
  // 2: 1280 x 960, with 320 at the sides and 60 above and below.
  const Case cases[] = {
      {"a 960 x 480 view: bars left and right", 960, 480, false, {160, 0}, {640, 480}},
      {"a 1920 x 1080 view, fitted: scale 2.25", 1920, 1080, false, {240, 0}, {1440, 1080}},
      {"a 1920 x 1080 view, integer: scale 2", 1920, 1080, true, {320, 60}, {1280, 960}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostOptions o;
    o.offscreen = true;
    o.window_width = c.view_w;
    o.window_height = c.view_h;
    auto app = module_app(o, [&](engine::App& a) {
      // In this setting 0 selects whole scales and 1 the fitted scale, the reverse of the table's
      // flag.
      a.insert_resource(render_mode::ClassicScaling{static_cast<std::uint8_t>(c.integer ? 0 : 1)});
    });
    app->update();
    std::vector<std::uint8_t> px(640 * 480 * 4, 7);
    auto& w = app->world();
    ui_overlay::stage_ui_layer(w.resource_mut<ui_overlay::UiUpload>(), ui_frame(px, 640, 480, {{0, 0}, {640, 480}}));
    app->update();
    app->update();
    const auto& ov = w.resource<ui_overlay::UiOverlay>();
    ASSERT_TRUE(ov.node);
    const auto* computed = w.get<engine::ComputedNode>(*ov.node);
    ASSERT_NE(computed, nullptr);
    EXPECT_EQ(computed->size, c.size);
    EXPECT_EQ(computed->rect().min, c.offset);
  }
}

TEST(ScreenshotTest, RequestsOfOneFrameEachWriteTheirFileAndUnknownFormatsNone) {
  // The process id in the name keeps test processes that run at the same time out of each other's
  // folder. The folder is removed first as well, because ids are reused and an old picture would
  // let the test pass.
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
                     // The Local counter belongs to this system and lasts between frames, so the
                     // requests are made once, on its second run.
                     if (++*frame != 2) return;
                     ASSERT_TRUE(target->image);
                     camera::queue_screenshot_save(commands, target->image, (dir / "a.png").string());
                     // An extension in capitals must be recognised like one in small letters.
                     camera::queue_screenshot_save(commands, target->image, (dir / "b.PNG").string());
                     camera::queue_screenshot_save(commands, target->image, (dir / "c.xyz").string());
                   });
  // Three more frames follow the one with the requests, so that the captures can be read back and
  // written before the files are looked for.
  for (int i = 0; i < 5; ++i) app->update();
  EXPECT_TRUE(std::filesystem::exists(dir / "a.png"));
  EXPECT_TRUE(std::filesystem::exists(dir / "b.PNG"));
  EXPECT_FALSE(std::filesystem::exists(dir / "c.xyz"));
  std::filesystem::remove_all(dir);
}

// In a window run the offscreen target is empty, and the same call must then ask for the window's
// picture. The folder in the path does not exist, so no file is left behind.
TEST(ScreenshotTest, WindowRunsRequestThePrimaryWindow) {
  auto app = module_app(HostOptions{});
  auto kinds = std::make_shared<std::vector<engine::Screenshot::Kind>>();
  app->add_systems(engine::Update,
                   [](ecs::Commands commands, ecs::Res<camera::OffscreenTarget> target, ecs::Local<int> frame) {
                     if (++*frame == 2)
                       camera::queue_screenshot_save(commands, target->image, "/nonexistent-dir/shot.png");
                   });
  // Runs in PostUpdate to see the request entities that Update queued through commands. The vector
  // is shared because the system keeps its own copy of the lambda for as long as the app lives.
  app->add_systems(engine::PostUpdate, [kinds](ecs::Query<const engine::Screenshot&> shots) {
    for (const engine::Screenshot& shot : shots) kinds->push_back(shot.kind);
  });
  for (int i = 0; i < 3; ++i) app->update();
  // One entry after three frames: the request was seen in a single PostUpdate and did not linger
  // into another.
  EXPECT_EQ(*kinds, std::vector{engine::Screenshot::Kind::PrimaryWindow});
}

TEST(HostClockTest, WholeMillisecondsWithTheFractionCarriedAndStallsCapped) {
  HostClock clock;
  std::vector<std::int32_t> steps;
  // 16.7 gives 16 and carries 0.7; 17.4 gives 17 and carries 0.4; 17.1 gives 17 and carries 0.1.
  // Dropping the fraction would make the game run slow by up to a millisecond a frame.
  for (int i = 0; i < 3; ++i) steps.push_back(host_clock_step(clock, 16.7));
  EXPECT_EQ(steps, (std::vector<std::int32_t>{16, 17, 17}));  // 50.1 ms in all, 0.1 carried
  EXPECT_NEAR(clock.carry_ms, 0.1, 1e-9);
  EXPECT_EQ(host_clock_step(clock, 499.9), 500) << "a slow frame is handed over whole";
  // A minute's stall becomes one second. The excess is not carried, or the frames after the stall
  // would each be handed the maximum until it was used up.
  EXPECT_EQ(host_clock_step(clock, 60000.0), 1000);
  EXPECT_EQ(clock.carry_ms, 0.0) << "a capped frame drops its excess";
  // A negative time and a NaN both count as no time. The two steps after them show that the carry
  // is still a usable number: 0.4 gives 0, and 0.4 + 0.7 gives 1.
  EXPECT_EQ(host_clock_step(clock, -5.0), 0);
  EXPECT_EQ(host_clock_step(clock, std::nan("")), 0);
  EXPECT_EQ(host_clock_step(clock, 0.4), 0);
  EXPECT_EQ(host_clock_step(clock, 0.7), 1);
}

// The fake core keeps its state in one global object, reached through fake_core::state(). Tests
// set what the core should report there, build the app, and then read from the same object what
// the host did.
class HostAppTest : public FakeCoreAppTest {
 protected:
  // Hides the base fixture's function of the same name and adds a game argument pair, which the
  // first test finds again in the core's argv.
  static HostOptions offscreen() {
    HostOptions o = FakeCoreAppTest::offscreen();
    o.game_args = {"--data-dir", "/d"};
    return o;
  }
};

// Follows one run from assembly to shutdown: arguments and sizes go in, four ticks run, the
// frame's sounds reach the audio module, and the core is stopped once.
TEST_F(HostAppTest, TicksTheCoreUntilItEndsThenExitsWithSuccessAndStopsIt) {
  fake_core::state().end_after_ticks = 4;
  HostSoundEvent sounds[2]{};
  sounds[0].id = 7;
  sounds[1].id = 0x10001;
  // The fake's frame points at this local array, so the array has to stay alive for as long as the
  // app ticks.
  fake_core::state().frame.soundEvents = sounds;
  fake_core::state().frame.soundEventCount = 2;
  auto app = build_host_app(offscreen(), "/nowhere");
  ASSERT_TRUE(app) << app.error().message;
  auto& s = fake_core::state();
  EXPECT_EQ(s.width, 8);
  EXPECT_EQ(s.height, 4);
  // The first entry is not checked; the two game arguments come after it, which makes at least
  // three. The assertion guards the index below.
  ASSERT_GE(s.argv.size(), 3u);
  EXPECT_EQ(s.argv[1], "--data-dir");
  const engine::AppExit exit = (*app)->run();
  EXPECT_EQ(exit, engine::AppExit::success());
  EXPECT_EQ(s.tick_calls, 4);
  auto& w = (*app)->world();
  EXPECT_EQ(w.resource<SceneState>().tick, 4u);
  EXPECT_TRUE(w.resource<CoreDriver>().ended);
  const auto& record = w.resource<CoreFrameRecord>();
  EXPECT_TRUE(w.resource<SceneState>().pending_sounds.empty()) << "the audio module takes each frame's events";
  // The frame offers the same two events on each tick, so two handles after several ticks show
  // that a sound is looked up once per id.
  EXPECT_EQ(w.resource<audio::SoundCache>().handles.size(), 2u) << "both sounds were looked up";
  EXPECT_EQ(record.presentation_generation, 3u) << "the fourth tick ended the game instead of presenting";
  EXPECT_EQ(record.current_tick, 4u);
  EXPECT_TRUE(w.resource<ui_overlay::UiOverlay>().image);
  for (auto ms : s.elapsed) EXPECT_LE(ms, kMaxTickMs);
  EXPECT_EQ(s.shutdown_calls, 1) << "the app's exit stops the core in its last schedule";
  EXPECT_FALSE(core::game_core_running());
  // Destroys the app inside the result object. The count must stay at 1, because run() has already
  // stopped the core and the destructor must not stop it a second time.
  app->reset();
  EXPECT_EQ(s.shutdown_calls, 1);
}

// The manual clock makes each frame exactly 500 ms long, whatever the real time. That is below the
// cap of one second, so the core must get it undivided and unshortened.
TEST_F(HostAppTest, AHostAtTwoFramesASecondHandsTheCoreEachFramesWholeTime) {
  auto app = build_host_app(offscreen(), "/nowhere");
  ASSERT_TRUE(app) << app.error().message;
  (*app)->insert_resource(engine::TimeUpdateStrategy::manual(std::chrono::milliseconds(500)));
  for (int i = 0; i < 3; ++i) (*app)->update();
  EXPECT_EQ(fake_core::state().elapsed, (std::vector<std::int32_t>{500, 500, 500}))
      << "the core's own catch-up keeps the game at its speed: 10 ticks of 50 ms per frame";
}

TEST_F(HostAppTest, OnTheWayToAnExactTickTheCoreGetsNoMoreTimeThanTheTicksLeft) {
  // Half-second frames would let the core run ten ticks before it hands back, past a stop or a step's end
  // three ticks on: the first frames get 150 ms, 100 ms and 50 ms, the fourth (the stop met) none.
  for (const bool stop : {true, false}) {
    SCOPED_TRACE(stop ? "a script's armed stop" : "a stepping timeline");
    // Both passes use the same global fake, so the elapsed times of the first would otherwise be
    // counted in the second.
    fake_core::reset();
    auto app = build_host_app(offscreen(), "/nowhere");
    ASSERT_TRUE(app) << app.error().message;
    auto& w = (*app)->world();
    (*app)->insert_resource(engine::TimeUpdateStrategy::manual(std::chrono::milliseconds(500)));
    if (stop) {
      // A script's stop is armed at tick 3 while the timeline keeps its defaults, so the limit can
      // come only from the target.
      script::ScriptTickTarget target;
      target.armed = true;
      target.target = 3;
      w.insert_resource(target);
      w.insert_resource(time_travel::CoreTimeline{});
    } else {
      // The other way to the same limit: a paused timeline that may still run up to tick 3.
      time_travel::CoreTimeline timeline;
      timeline.paused = true;
      timeline.step_until = 3;
      w.insert_resource(timeline);
    }
    for (int i = 0; i < 4; ++i) (*app)->update();
    // Four updates but three entries: at the target the core is not ticked, not even with a time
    // of 0. The steps shrink by 50 ms because one more tick is done after each frame.
    EXPECT_EQ(fake_core::state().elapsed, (std::vector<std::int32_t>{150, 100, 50}));
  }
}

// The rows fit left x 50 - 1 - backlog. With three ticks left and 120 ms owed that is 149 - 120 =
// 29. At 149 owed it is 0, which is still a valid step; at 150 it is negative and the result is
// empty, which tells the caller to drop the owed time.
TEST(ExactStopStep, TheTimeOwedAlreadyCountsAndTooMuchOfItIsDropped) {
  struct Row {
    std::uint32_t left;
    std::int32_t backlog;
    std::optional<std::int32_t> most;
  };
  // 50 ms ticks: a core 1 ms short of its next tick runs `left` ticks in left x 50 ms; one owed 120 ms runs
  // three in 29 ms; one owed as many ticks as are left or more cannot stop in time.
  const Row rows[] = {{3, -1, 150}, {3, -50, 199},          {3, 120, 29},          {1, 0, 49},
                      {3, 149, 0},  {3, 150, std::nullopt}, {1, 400, std::nullopt}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.backlog);
    EXPECT_EQ(exact_stop_step(row.left, 50, row.backlog), row.most);
  }
}

TEST_F(HostAppTest, ACoreThatOwesTicksPastAnExactStopDropsThemFirst) {
  fake_core::reset();
  // The backlog is set before the app is built: 400 ms owed against three ticks of 50 ms, more
  // than an exact stop can allow.
  fake_core::state().tick_backlog_ms = 400;
  auto app = build_host_app(offscreen(), "/nowhere");
  ASSERT_TRUE(app) << app.error().message;
  auto& w = (*app)->world();
  (*app)->insert_resource(engine::TimeUpdateStrategy::manual(std::chrono::milliseconds(500)));
  script::ScriptTickTarget target;
  target.armed = true;
  target.target = 3;
  w.insert_resource(target);
  w.insert_resource(time_travel::CoreTimeline{});
  (*app)->update();
  // The owed time is dropped once, before the first step. The step is then worked out from a
  // backlog of 0: 3 x 50 - 1 = 149.
  EXPECT_EQ(fake_core::state().backlog_drops, 1);
  ASSERT_FALSE(fake_core::state().elapsed.empty());
  EXPECT_EQ(fake_core::state().elapsed.front(), 149) << "three ticks from a clock that owes none";
}

// Checks the order within a frame: the core's tick, then the staging, then the upload. If the
// overlay ran before the driver, the byte counts here would lag one frame behind.
TEST_F(HostAppTest, TheOverlayUploadsTheLayerOfTheTickOfTheSameFrame) {
  auto app = build_host_app(offscreen(), "/nowhere");
  ASSERT_TRUE(app) << app.error().message;
  auto& w = (*app)->world();
  (*app)->update();
  ASSERT_TRUE(w.resource<CoreFrame>().view) << "the driver publishes the tick's record";
  // The view refers to the core's own record and not to a copy, so the two addresses must be
  // equal.
  EXPECT_EQ(w.resource<CoreFrame>().view->frame, &fake_core::state().frame);
  EXPECT_EQ(w.resource<ui_overlay::UiOverlay>().bytes_last_frame, 8u * 4 * 4) << "staged after the driver's tick";

  // The arguments are x, y, width and height, so the upload is 3 x 2 pixels of four bytes, 24
  // bytes.
  fake_core::set_ui_dirty(2, 1, 3, 2);
  (*app)->update();
  EXPECT_EQ(w.resource<ui_overlay::UiOverlay>().bytes_last_frame, 3u * 2 * 4);
  // An empty rectangle must bring the count back to 0 and not leave the previous frame's 24.
  fake_core::set_ui_dirty(0, 0, 0, 0);
  (*app)->update();
  EXPECT_EQ(w.resource<ui_overlay::UiOverlay>().bytes_last_frame, 0u);
}

// Collects the lines of one module's logger.
struct LogLines {
  // A ring that holds the last 64 messages, so count() sees no more than those.
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64);
  std::shared_ptr<spdlog::logger> logger;
  // Adds the sink to the module's logger, and the destructor takes off whichever sink is last.
  // Objects on the same logger must therefore end in the reverse order of their creation, and
  // nothing else may add a sink to it in between.
  explicit LogLines(std::string_view module) : logger(module_logger(module)) { logger->sinks().push_back(sink); }
  ~LogLines() { logger->sinks().pop_back(); }
  // Counts lines, not occurrences: a line that has the text twice counts once. The text may be
  // just a part of the formatted line.
  int count(std::string_view text) const {
    int n = 0;
    for (const auto& line : sink->last_formatted())
      if (line.find(text) != std::string::npos) ++n;
    return n;
  }
};

// A data error after the first frame ends the game with status 1: the host names the error (offscreen:
// in the log alone) and exits 1.
TEST_F(HostAppTest, AGameEndedByAnErrorIsLoggedAndTheHostExitsWithItsStatus) {
  // The fake's ending is set before the app is built: after two ticks it stops with a status and a
  // message, and both have to reach the outside, one as the exit code and one in the log.
  fake_core::state().end_after_ticks = 2;
  fake_core::state().exit_status = 1;
  fake_core::state().end_error = "Error: Unable to load data from file levels\\towndata\\town.til";
  auto app = build_host_app(offscreen(), "/nowhere");
  ASSERT_TRUE(app) << app.error().message;
  LogLines log("skarvendel_host::app");
  const engine::AppExit exit = (*app)->run();
  EXPECT_EQ(exit, engine::AppExit::error(1));
  EXPECT_EQ(log.count("the game stopped: Error: Unable to load data from file levels\\towndata\\town.til"), 1);
}

// Tells lasting defects from new ones. A defect is logged when it appears and not again until the
// record has been well formed or has a different defect.
TEST_F(HostAppTest, AMalformedRecordIsLoggedOnceWhileItLasts) {
  auto app = build_host_app(offscreen(), "/nowhere");
  ASSERT_TRUE(app) << app.error().message;
  LogLines log("skarvendel_host::app");
  // A reference into the fake, so each change below is what the core reports on the next tick.
  auto& frame = fake_core::state().frame;
  frame.entityCount = 3;  // without a list
  for (int i = 0; i < 3; ++i) (*app)->update();
  EXPECT_EQ(log.count("malformed frame record: entities: a count of 3 without a list"), 1);
  ASSERT_TRUE((*app)->world().resource<CoreFrame>().view) << "the rest of the record is still read";
  EXPECT_TRUE((*app)->world().resource<CoreFrame>().view->entities.empty());
  // A good frame ends the first defect, so the same kind may be logged again further down.
  frame.entityCount = 0;
  (*app)->update();
  frame.version = 8;
  (*app)->update();
  (*app)->update();
  EXPECT_EQ(log.count("malformed frame record: frame record version 8, expected 7"), 1);
  // A wrong version leaves no view at all, as no field of such a record can be relied on. The
  // missing list above cost just the entities.
  EXPECT_FALSE((*app)->world().resource<CoreFrame>().view);

  // A lasting defect whose numbers change every frame is still one kind of defect: logged once.
  frame.version = 7;
  // The count is part of the message, so its text differs on each of the ten frames. Comparing
  // whole messages would log ten lines; the one line expected has the first count, 10.
  for (std::uint32_t count = 10; count < 20; ++count) {
    frame.entityCount = count;
    (*app)->update();
  }
  EXPECT_EQ(log.count("malformed frame record: entities: a count of 10 without a list"), 1);
  EXPECT_EQ(log.count("without a list"), 2) << "once now, once for the first time above";
  frame.entityCount = 0;
}

// Sets everything the driver reads besides the frame record, then changes the mode and a flag to
// see which parts are dropped or picked up. The local structures are handed to the fake by pointer
// and must outlive the updates.
TEST_F(HostAppTest, AfterEachTickTheDriverFollowsTheCoresModeLevelAndRollingOrigin) {
  auto& s = fake_core::state();
  s.render_mode = 2;
  HostHdFrame hd{};
  hd.serial = 5;
  s.hd_frame = &hd;
  HostPlayerAnimation poses[1] = {{0x00000001, 1, {}, 0.5f, -1.0f, {}, "town_stand;stand"}};
  HostSpriteAtlasFrame atlas{};
  atlas.animations = poses;
  atlas.animationCount = 1;
  s.atlas_frame = &atlas;
  s.frame.levelRevision = 3;
  s.survivors[4] = 0x01;  // a run, without the rolling map
  s.survivors[3368] = 12;
  s.survivors[3384] = 9;
  auto app = build_host_app(offscreen(), "/nowhere");
  ASSERT_TRUE(app) << app.error().message;
  auto& w = (*app)->world();
  (*app)->update();
  EXPECT_EQ(w.resource<render_mode::RenderMode>().mode, 2);
  ASSERT_TRUE(w.resource<CoreFrame>().hd);
  EXPECT_EQ(w.resource<CoreFrame>().hd->header[0], 5u);
  // One string from the core holds several clip names with semicolons between them; the table
  // splits it and is keyed by the entity's id, 1 here.
  EXPECT_EQ(w.resource<CorePoseTable>().poses.at(1).clips, (std::vector<std::string>{"town_stand", "stand"}));
  EXPECT_EQ(w.resource<SceneState>().level_revision, 3u);
  EXPECT_FALSE(w.resource<SceneState>().rolling_origin) << "no origin while the map flag is clear";
  EXPECT_EQ(w.resource<SceneState>().sector_seed, 0u);

  // Adds the bit 0x10 to the run's 0x01. The bytes for the origin and the seed have been there
  // since before the first update, so it is this bit alone that makes the driver use them.
  s.survivors[4] = 0x11;
  // The fake still offers its HD frame, so the empty view below comes from the mode and not from
  // missing data.
  s.render_mode = 0;
  (*app)->update();
  EXPECT_EQ(w.resource<SceneState>().rolling_origin, (RollingOrigin{12, 0}));
  EXPECT_EQ(w.resource<SceneState>().sector_seed, 9u);
  EXPECT_FALSE(w.resource<CoreFrame>().hd) << "the HD frame is read only in the HD 2D mode";
}

TEST_F(HostAppTest, TheCoresMessageGoesToTheClipboard) {
  auto app = build_host_app(offscreen(), "/nowhere");
  ASSERT_TRUE(app) << app.error().message;
  LogLines log("skarvendel_host::app");
  // Set after assembly, so the next update is the first to see it. That update must both fill the
  // clipboard and write one log line.
  fake_core::state().message = "skarvendel://join/0123";
  (*app)->update();
  EXPECT_EQ(engine::clipboard_text(), "skarvendel://join/0123");
  EXPECT_EQ(log.count("copied the lobby invite link to the clipboard"), 1);
  (*app)->update();
  EXPECT_EQ(log.count("copied the lobby invite link"), 1) << "the core hands it over once";
}

// The core's reason must come back word for word as the assembly's error, with no core left
// running. The second half checks the text shown to the player for different reasons.
TEST_F(HostAppTest, AFailedStartIsTheErrorOfTheAssembly) {
  fake_core::state().init_result = false;
  fake_core::state().last_error = "Data File Error: Unable to open main data archive (VHORDAT.MPQ).";
  auto app = build_host_app(offscreen(), "/nowhere");
  ASSERT_FALSE(app);
  EXPECT_EQ(app.error().message, "Data File Error: Unable to open main data archive (VHORDAT.MPQ).");
  EXPECT_FALSE(core::game_core_running());
  // The advice to choose the data folder only where the reason is the data folder.
  const struct {
    const char* reason;
    bool data_hint;
  } cases[] = {
      {"Data File Error: Unable to open main data archive (VHORDAT.MPQ).", true},
      {"Error: Invalid value x for level in txtdata\\items\\items.tsv at row 3 and column 2", false},
      {"Save Folder Error: The save folder does not exist:\n/saves", false},
      {"unrecognized option '--bogus'\nOptions:\n    -h, --help", false},
  };
  for (const auto& c : cases) {
    const std::string text = start_failure_text(c.reason);
    // Searching backwards from position 0 can match only at the start, so this tests that the text
    // begins with the heading and the full reason. Advice may follow it.
    EXPECT_EQ(text.rfind("Skarvendel could not start.\n\n" + std::string(c.reason), 0), 0u) << text;
    // The word "launcher" stands for the advice, which must appear for the missing archive and be
    // absent from the other three.
    EXPECT_EQ(text.find("launcher") != std::string::npos, c.data_hint) << text;
  }
}

// The start-up look: the resolved options' look as the resource, and a look that cannot be built is the
// assembly's error before the core starts.
TEST_F(HostAppTest, TheStartUpLookComesFromTheOptionsAndAFaultStopsTheStart) {
  HostOptions options = offscreen();
  // A single setting on top of the default look; all the others must stay at their defaults, which
  // is why the whole structure is compared.
  options.look_sets = {"camera.fov=40"};
  auto app = build_host_app(options, "/nowhere");
  ASSERT_TRUE(app) << app.error().message;
  look::LookSettings expected = look::look_settings_default();
  expected.camera.fov = 40;
  EXPECT_EQ((*app)->world().resource<look::LookSettings>(), expected);
  // Ends the first app before the second is built. Both use the one global core, and the last
  // check needs to see that it is not running.
  app->reset();

  // Starts again from fresh options, so the earlier setting plays no part in the failure.
  options = offscreen();
  options.look_file = "/nowhere/look.toml";
  auto failed = build_host_app(options, "/nowhere");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "look settings: /nowhere/look.toml: No such file or directory");
  EXPECT_FALSE(core::game_core_running());
}

// Ctrl+K from the engine's keyboard or from the input record's key events (a script holds Control with one
// event and taps K with the next) switches to the other preset, keeping rt_active.
// The look frames and lights the world's view: a second 3D camera that draws a picture of its own (the
// front end's stage) takes the look's passes but keeps its own projection, ambient light and exposure, for
// which its scene is set (the world view's near plane, some 20 units out under the default look, would
// clip the whole stage away).
TEST(LookCamerasTest, TheLookFramesAndLightsTheMainCameraAndTheStageKeepsItsOwn) {
  // A bare app without plugins: the two look functions are called directly on the world, so the
  // three resources they work with are inserted by hand and nothing runs between the calls.
  engine::App app;
  auto& world = app.world();
  world.insert_resource(look::look_settings_default());
  world.insert_resource(SceneState{});
  world.insert_resource(look_view::LookApplyState{});
  const engine::Projection stage_projection = engine::Projection::perspective(0.767945f, 1.0f, 0.1f, 1000.0f);
  const engine::AmbientLight stage_ambient{engine::Color::srgb(0.46f, 0.53f, 0.72f), 190.0f};
  // The two cameras differ in the MainCamera tag and in their starting values. The tag is what
  // decides whether the look may replace the projection, ambient light and exposure.
  const ecs::Entity view = world.spawn(camera::MainCamera{}, engine::Camera3d{}, engine::Camera{},
                                       engine::Projection::perspective(0.5f, 1.0f, 0.1f, 1000.0f),
                                       engine::AmbientLight{engine::Color::white(), 60.0f}, engine::Exposure{9.7f});
  const ecs::Entity stage = world.spawn(engine::Camera3d{}, engine::Camera{}, engine::Projection(stage_projection),
                                        engine::AmbientLight(stage_ambient), engine::Exposure{9.7f});
  look_view::apply_look_to_cameras(world);
  look_view::apply_scene_lighting(world);

  // The default look's field of view, 10 degrees, in place of the 0.5 radians the camera was
  // spawned with.
  const float fov = 10.0f * 3.14159265f / 180.0f;
  EXPECT_NEAR(world.get<engine::Projection>(view)->perspective_values.fov_y, fov, 1e-6f);
  EXPECT_GT(world.get<engine::Projection>(view)->perspective_values.near, 10.0f);
  const look::SceneLook& dungeon = look::look_settings_default().dungeon;
  EXPECT_FLOAT_EQ(world.get<engine::AmbientLight>(view)->brightness, dungeon.ambient);
  // A scene's exposure is subtracted from the base of 9.7, so a positive value lowers ev100 and
  // brightens the picture.
  EXPECT_FLOAT_EQ(world.get<engine::Exposure>(view)->ev100, 9.7f - dungeon.exposure);

  EXPECT_EQ(world.get<engine::Projection>(stage)->perspective_values, stage_projection.perspective_values);
  EXPECT_EQ(*world.get<engine::AmbientLight>(stage), stage_ambient);
  EXPECT_FLOAT_EQ(world.get<engine::Exposure>(stage)->ev100, 9.7f);
  // The passes that shape the final picture go to both cameras, so the stage and the world are
  // tonemapped alike.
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
  // The functions run outside a schedule here, so each change to the settings needs another call
  // before it shows.
  world.resource_mut<look::LookSettings>().rt_active = true;
  look_view::apply_scene_lighting(world);
  EXPECT_EQ(world.get<engine::AmbientLight>(view)->brightness, 0.0f);
  EXPECT_EQ(*world.get<LightingAmbient>(view), dungeon_ambient);
  // Removes the town's environment fill so that its raster view has an ambient light of its own.
  // Otherwise a traced ambient of 0 would prove nothing.
  world.resource_mut<look::LookSettings>().town.ambient_env_fill = 0;
  // Being in a game at the default level type selects the town; the state before it, outside a
  // game, used the dungeon's look.
  world.resource_mut<SceneState>().in_game = 1;
  look_view::apply_scene_lighting(world);
  EXPECT_EQ(world.get<LightingAmbient>(view)->brightness, 0.0f);
  world.resource_mut<look::LookSettings>().rt_active = false;
  look_view::apply_scene_lighting(world);
  EXPECT_FLOAT_EQ(world.get<engine::AmbientLight>(view)->brightness, look::look_settings_default().town.ambient);
  EXPECT_EQ(world.get<LightingAmbient>(view)->brightness, 0.0f);
}

TEST(LookHotkeysTest, CtrlKSwitchesPresetFromTheKeyboardOrTheInputRecord) {
  // The record holds SDL key codes, so the engine's keys are translated first. The lookup returns
  // an optional, which has a value for both keys.
  const auto ctrl = static_cast<std::int32_t>(*keys::keycode_to_sdl(engine::KeyCode::ControlLeft));
  const auto k = static_cast<std::int32_t>(*keys::keycode_to_sdl(engine::KeyCode::KeyK));
  struct Case {
    const char* what;
    std::vector<HostKeyEntry> keys;
    // Whether Control was down before the events, whether the shortcut fired, and whether Control
    // counts as down afterwards.
    bool held_before, pressed, held_after;
  };
  // Each event holds the key, the modifiers, down or up, and the repeat flag. The events are read
  // in order, so Control released before K does not fire. The modifier on K's own event is enough
  // to fire, but it does not make Control count as held afterwards.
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
    // Passed by reference: read as the state from earlier frames and written back with the state
    // after these events.
    bool held = c.held_before;
    EXPECT_EQ(look_view::ctrl_k_pressed(nullptr, pending.record, held), c.pressed) << c.what;
    EXPECT_EQ(held, c.held_after) << c.what;
  }
  // The second source, with an empty record: both keys are pressed in the engine's keyboard, here
  // with the right Control key.
  engine::ButtonInput<engine::KeyCode> keyboard;
  keyboard.press(engine::KeyCode::ControlRight);
  keyboard.press(engine::KeyCode::KeyK);
  bool held = false;
  EXPECT_TRUE(look_view::ctrl_k_pressed(&keyboard, input::PendingInput{}.record, held));

  // Switching goes from the default to the legacy look and back. The ray tracing flag is set
  // first, so copying a whole preset over the settings would clear it and fail both comparisons.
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
  // The plugin is added in the hook, together with a default scene, so the first update already
  // applies the look outside a game.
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
  // These agree with the camera's distance, 6.75 / tan(5 degrees) = 77.152855, plus 4 for the
  // start and plus 31 for the end. The far plane below is six times that distance plus 200, about
  // 663.
  EXPECT_FLOAT_EQ(fog.start, 81.152855f);
  EXPECT_FLOAT_EQ(fog.end, 108.152855f);
  EXPECT_FALSE(world.has<engine::Vignette>(cam));
  const auto& perspective = world.get<engine::Projection>(cam)->perspective_values;
  EXPECT_FLOAT_EQ(perspective.far, 6.75f / std::tan(5 * 0.017453292f) * 6 + 200);
  EXPECT_FLOAT_EQ(world.get<engine::Exposure>(cam)->ev100, 9.7f - 0.6f) << "the dungeon scene outside a game";
  ASSERT_TRUE(world.has<nerith_look::LookGrade>(cam)) << "the v2a dungeon grade is on";
  EXPECT_EQ(world.get<nerith_look::LookGrade>(cam)->params[0], 1.06f);
  // A reference to the live resource, so the counters read later are the current ones.
  const auto& state = world.resource<look_view::LookApplyState>();
  EXPECT_EQ(state.camera_applications, 1u);
  // Change ticks also catch a write of an equal value, which comparing the components would miss.
  const auto written = *world.cell<engine::Tonemapping>(cam).ticks.changed_at;
  const auto lit = *world.cell<engine::Exposure>(cam).ticks.changed_at;
  const auto grade_focus = world.get<nerith_look::LookGrade>(cam)->focus;
  for (int i = 0; i < 100; ++i) app->update();
  EXPECT_EQ(state.camera_applications, 1u);
  EXPECT_EQ(state.lighting_applications, 1u);
  EXPECT_EQ(*world.cell<engine::Tonemapping>(cam).ticks.changed_at, written);
  EXPECT_EQ(*world.cell<engine::Exposure>(cam).ticks.changed_at, lit);
  EXPECT_EQ(world.get<nerith_look::LookGrade>(cam)->focus, grade_focus) << "a still view keeps its focus";

  // Seven settings change before one update, so the counter must rise by one and not by seven.
  // Each component that the new values switch off has to be removed, not just set to zero.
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
  // A field of view of 0 is raised to 1 degree, 0.017453292 radians, which keeps the projection
  // and the distance worked out from it finite.
  EXPECT_FLOAT_EQ(world.get<engine::Projection>(cam)->perspective_values.fov_y, 0.017453292f);
  EXPECT_FLOAT_EQ(world.get<engine::Exposure>(cam)->ev100, 9.7f);
  // The calibration screen's neutral look has neither fog nor vignette.
  world.resource_mut<look::LookSettings>().dungeon.fog.enabled = true;
  // Fog is switched on again just above and the vignette still has its strength, so their absence
  // below can come only from the open screen.
  brightness::BrightnessCalibrationState calibration;
  calibration.open = true;
  world.insert_resource(std::move(calibration));
  app->update();
  EXPECT_EQ(state.camera_applications, 3u);
  EXPECT_FALSE(world.has<engine::DistanceFog>(cam));
  EXPECT_FALSE(world.has<engine::Vignette>(cam));
  // The settings were not touched while the screen was open, so closing it is enough to bring both
  // effects back.
  world.resource_mut<brightness::BrightnessCalibrationState>().open = false;
  app->update();
  EXPECT_TRUE(world.has<engine::DistanceFog>(cam)) << "the look comes back once the screen closes";
  EXPECT_TRUE(world.has<engine::Vignette>(cam));

  // The look's four lights; outside a game the hero lights are hidden and the character lights dark.
  int hero = 0, glint = 0, dark = 0;
  // Adds 1 for a hidden light and 0 for a visible one, so the expected 1 means that one such light
  // exists and is hidden.
  each<ecs::Entity, ecs::With<look::HeroLight>>(
      *app, [&](ecs::Entity e) { hero += *world.get<engine::Visibility>(e) == engine::Visibility::Hidden; });
  each<ecs::Entity, ecs::With<look_view::HeroGlintLight>>(
      *app, [&](ecs::Entity e) { glint += *world.get<engine::Visibility>(e) == engine::Visibility::Hidden; });
  each<ecs::Entity, ecs::With<engine::DirectionalLight>>(*app, [&](ecs::Entity e) {
    // Fill and rim lights are picked out by their tags, because other directional lights may be
    // lit.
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
  // Radius and quality differ from what the camera shows later, so the checks can tell that the
  // values come from the settings.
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

  // The capital letter matters: the name matches no known quality and the result is Medium.
  world.resource_mut<look::LookSettings>().ssao_quality = "Low";
  app->update();
  EXPECT_EQ(world.get<engine::ScreenSpaceAmbientOcclusion>(cam)->quality_level,
            engine::ScreenSpaceAmbientOcclusionQualityLevel::Medium)
      << "the quality is compared exactly";

  // The ambient occlusion setting stays on, so its removal below comes from the choice of
  // antialiasing alone.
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
  // The scene is in the world before the look plugin, so the first frame is already in a game, at
  // a dungeon level, with a local hero to follow.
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
  // The argument is there just for its type, which picks the tag to query. A missing light makes
  // at(0) throw, which ends the test, where out[0] would read past the end; ASSERT is not possible
  // in a lambda that returns a value.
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
  // Read after a single frame, so the light must already be at its full height and not on its way
  // there.
  EXPECT_FLOAT_EQ(world.get<engine::Transform>(hero)->translation.y, dungeon.height) << "a jump to the far target";
  EXPECT_FLOAT_EQ(world.get<engine::PointLight>(hero)->intensity, dungeon.intensity);

  // Ray tracing applied (the ray-tracing mode sets the look's flag).
  world.resource_mut<look::LookSettings>().rt_active = true;
  // Switched on by hand, so that the value read after the update must have been written by the
  // look and is not just what the light had before.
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

// Ctrl+O as the input record reports it (Ctrl held from an earlier frame), or as the keyboard holds it.
TEST(DebugHotkeys, ControlOTogglesTheFreeOrbitAndOAloneDoesNothing) {
  using engine::KeyCode;
  // A bare world with the three resources the function uses; each call of debug_hotkeys stands for
  // one frame.
  ecs::World world;
  world.init_resource<DebugHotkeyState>();
  world.init_resource<input::PendingInput>();
  world.init_resource<camera::CameraRig>();
  // Replaces the record's events with this frame's, runs the hotkeys once and returns the orbit
  // flag. The count goes back to 0 first, or old key presses would be read again. The events have
  // no modifiers, so Control has to be remembered from its own event in an earlier frame.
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
  // Control is still held from two frames before, so a second press of O toggles back without a
  // new Control event.
  EXPECT_FALSE(frame({{KeyCode::KeyO, true}}));
  EXPECT_TRUE(log.contains("free orbit off"));
  frame({{KeyCode::ControlLeft, false}});
  EXPECT_FALSE(frame({{KeyCode::KeyO, true}})) << "Ctrl released";

  // Without the record the function has to turn to the engine's keyboard. The orbit is off at this
  // point, so a toggle shows as true.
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
