// The loading screen and what it counts: the load-timing summary, the asset readiness census with its
// exchange with the render world, the gate that opens on the third ready frame (or by Enter after a
// failure or 30 s), and the core driver that waits while it holds a level.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "app/frame/brightness_calibration.hpp"
#include "app/world/input/input.hpp"
#include "app/frame/load_timing.hpp"
#include "app/interface/loading/loading.hpp"
#include "app/interface/loading/readiness.hpp"
#include "app/frame/scene_state.hpp"
#include "app/assets/v2a_env/captured_level.hpp"
#include "engine/input/input.hpp"
#include "engine/pbr/draw_records.hpp"
#include "engine/pbr/light.hpp"
#include "engine/render/render.hpp"
#include "engine/render/world_query.hpp"
#include "engine/window/window.hpp"
#include "engine/scene/scene.hpp"
#include "engine/text/text.hpp"
#include "fake_core.hpp"
#include "gpu/null_backend.hpp"
#include "fake_core_app.hpp"
#include "headless_app.hpp"
#include "log_capture.hpp"

namespace skarvendel_host::app::loading {
namespace {

// Input queued while a level is held: a press of A, a release of B, text and the view key T's request.
void queue_held_input(input::PendingInput& in) {
  in.record.keys[0] = HostKeyEntry{'a', 0, 1, 0};
  in.record.keys[1] = HostKeyEntry{'b', 0, 0, 0};
  in.record.keyCount = 2;
  in.record.text[0] = 'a';
  in.record.buttonsPressed = input::kButtonLeft;
  in.record.buttonsReleased = input::kButtonRight;
  in.record.options |= input::kOptionCycleView;
}
// What of it reaches the core: the release of B, the right button's release and T; the press, the text and
// the left button's press are gone.
void expect_held_input_kept(const HostInputRecord& r) {
  ASSERT_EQ(r.keyCount, 1u) << "the press is dropped, the release kept";
  EXPECT_EQ(r.keys[0].key, 'b');
  EXPECT_EQ(r.keys[0].pressed, 0);
  EXPECT_EQ(r.text[0], '\0');
  EXPECT_EQ(r.buttonsPressed, 0u);
  EXPECT_EQ(r.buttonsReleased, input::kButtonRight);
  EXPECT_EQ(r.options & input::kOptionCycleView, input::kOptionCycleView) << "T is not lost";
}

// The switch is read once per process: on before any test.
const bool kLoadTimingOn = [] {
  ::setenv("SKARVENDEL_LOAD_TIMING", "1", 1);
  return load_timing_enabled();
}();

TEST(LoadTiming, TheSwitchAndTheSummary) {
  ASSERT_TRUE(kLoadTimingOn);
  const std::pair<const char*, bool> switches[] = {{nullptr, false}, {"0", false}, {"", true},     {"off", true},
                                                   {"1", true},      {"00", true}, {"\xff", false}};
  for (const auto& [value, on] : switches) EXPECT_EQ(load_timing_switch(value), on) << (value ? value : "(unset)");

  (void)take_load_timing_summary();
  record_load_timing("a", 1.5);
  record_load_timing("b", 0.04);
  record_load_timing("a", 2.0);
  add_load_note("note one");
  EXPECT_EQ(take_load_timing_summary(), "a=3.5ms(x2) b=0.0ms note one");
  EXPECT_EQ(take_load_timing_summary(), "") << "drained";

  auto held = LoadClock::now() - std::chrono::milliseconds(5);
  const auto before = held;
  record_load_lap(held, "lap");
  EXPECT_GT(held, before);
  const auto laps = take_load_timings();
  ASSERT_EQ(laps.size(), 1u);
  EXPECT_GE(laps[0].milliseconds, 5.0);
}

TEST(LoadTiming, NewPipelinesAreNotedOnceEachWithTheirLabels) {
  std::size_t seen = 0;
  EXPECT_EQ(new_pipelines_note({"x"}, seen), "new_pipelines=1 [x x1]");
  EXPECT_EQ(new_pipelines_note({"x", "p", "", "p"}, seen), "new_pipelines=3 [p x2, ? x1]");
  EXPECT_EQ(seen, 4u);
  EXPECT_FALSE(new_pipelines_note({"x", "p", "", "p"}, seen));
  EXPECT_FALSE(new_pipelines_note({"x"}, seen)) << "fewer than seen: nothing new";
  EXPECT_EQ(seen, 1u);
}

TEST(LoadTiming, StageMarksMeasureTheMainSchedules) {
  engine::App app;
  app.add_plugins(host_test::headless_plugins());
  add_load_timing_marks(app);
  (void)take_load_timing_summary();
  app.update();
  app.update();
  const std::string summary = take_load_timing_summary();
  for (const char* name : {"s_first=", "s_pre_update=", "s_fixed=", "s_update=", "s_spawn_scene=", "s_post_update=",
                           "s_last=", "render_prepare_assets=", "render_until_draw=", "render_frame="})
    EXPECT_NE(summary.find(name), std::string::npos) << name << " in " << summary;
}

// A headless app with the loading plugin on the Null back-end and a manual clock, the state it reads and a
// SceneState it plays.
class LoadingScreenTest : public ::testing::Test {
 protected:
  void SetUp() override { setenv("SKARVENDEL_GPU_BACKEND", "null", 1); }
  void TearDown() override {
    app.reset();
    unsetenv("SKARVENDEL_GPU_BACKEND");
  }
  void build() {
    app = std::make_unique<engine::App>();
    app->add_plugins(host_test::headless_plugins());
    engine::ManualTimePlugin clock;
    clock.step = std::chrono::milliseconds(100);
    app->add_plugins(std::move(clock));
    app->init_resource<SceneState>();
    app->init_resource<input::PendingInput>();
    app->add_plugins(LoadingPlugin{});
  }
  void play(std::uint8_t level, std::uint8_t type = 1) {
    auto& s = app->world().resource_mut<SceneState>();
    s.in_game = 1;
    s.level_number = level;
    s.level_type = type;
  }
  const LoadingScreenState& state() { return app->world().resource<LoadingScreenState>(); }
  std::string status_text() {
    const auto& s = state();
    if (!s.status_text) return "(none)";
    const auto* t = app->world().get<engine::Text>(*s.status_text);
    return t ? t->text : "(no text)";
  }
  // Enter goes down in the next frame and up in the one after.
  void press_enter() { enter(true); }
  void release_enter() { enter(false); }
  void enter(bool down) {
    ecs::Entity window{};
    engine::render::detail::for_each<ecs::Entity, ecs::With<engine::PrimaryWindow>>(app->world(),
                                                                                    [&](ecs::Entity e) { window = e; });
    app->world().write_message(engine::KeyboardInput{engine::KeyCode::Enter, std::nullopt, down, false, window});
  }
  // Frames until the gate opens; the number of frames it took, or -1.
  int frames_until_open(int limit = 20) {
    for (int i = 1; i <= limit; ++i) {
      app->update();
      if (!state().showing) return i;
    }
    return -1;
  }
  std::unique_ptr<engine::App> app;
};

TEST_F(LoadingScreenTest, TheGateOpensOnTheThirdReadyFrameAndOncePerLevel) {
  build();
  app->update();
  EXPECT_FALSE(state().root) << "nothing to show outside a level";
  play(1);
  queue_held_input(app->world().resource_mut<input::PendingInput>());
  {
    LogCapture log;
    const int frames = frames_until_open();
    EXPECT_GE(frames, 3) << "three stable frames at least";
    EXPECT_NE(frames, -1);
    EXPECT_TRUE(log.contains("load-timing: level (1, 1) gate opened after"));
    EXPECT_TRUE(log.contains("3D loading finished: 0/0 models, 0/0 meshes,")) << log.text();
  }
  expect_held_input_kept(app->world().resource<input::PendingInput>().record);
  EXPECT_FALSE(state().root) << "the screen is gone";
  for (int i = 0; i < 5; ++i) app->update();
  EXPECT_FALSE(state().showing) << "the same level is not held again";

  // Leaving the level and coming back holds it anew.
  app->world().resource_mut<SceneState>().in_game = 0;
  app->update();
  play(1);
  app->update();
  EXPECT_TRUE(state().showing);
  EXPECT_TRUE(state().root);
}

// With every asset ready, the gate still holds while the view drawn behind the screen makes pipelines or
// draws a shadow map for the first time, and opens on the third frame without either; work that goes on
// for kSettleSeconds opens it all the same, and the log says so. The maps are the renderer's own (a spot
// light's), and the gate learns of them without the renderer's draw records.
TEST_F(LoadingScreenTest, TheGateWaitsForTheViewsFirstFramesWork) {
  build();
  auto* null = dynamic_cast<gpu::NullRenderer*>(engine::app_renderer(*app));
  ASSERT_NE(null, nullptr);
  auto& render = app->render_app()->world();
  const auto spawn_lamp = [&] {
    return app->world().spawn(
        engine::SpotLight{.color = engine::Color::white(), .intensity = 1e5f, .range = 20.0f, .shadows_enabled = true},
        engine::Transform::from_xyz(0, 3, 0));
  };
  const auto lamp_in_frame = [&](ecs::Entity lamp) {
    const auto& views = render.resource<engine::ShadowViewsDrawn>().views;
    return std::any_of(views.begin(), views.end(), [&](const auto& v) { return v.light == lamp; });
  };
  null->set_compiling({1});
  play(1);
  for (int frame = 0; frame < 10; ++frame) {
    app->update();
    ASSERT_TRUE(state().showing) << "frame " << frame << " with a pipeline being compiled";
  }
  null->set_compiling({});
  const int after = frames_until_open();
  EXPECT_GE(after, 3);
  EXPECT_LE(after, 5) << "the render world's answer comes a frame or two late";

  // A new shadow map in every frame (at 100 ms a frame: a new lamp each frame) holds the next level for
  // kSettleSeconds.
  ecs::Entity lamp = spawn_lamp();
  play(2);
  LogCapture log;
  int frames = 0;
  do {
    app->update();
    ++frames;
    ASSERT_TRUE(lamp_in_frame(lamp)) << "frame " << frames << ": the lamp's map is drawn";
    app->world().despawn(lamp);
    lamp = spawn_lamp();
  } while (state().showing && frames < 100);
  EXPECT_FALSE(state().showing);
  EXPECT_GE(frames, static_cast<int>(kSettleSeconds * 10)) << "held for kSettleSeconds from the first ready frame";
  EXPECT_LE(frames, static_cast<int>(kSettleSeconds * 10) + 4);
  EXPECT_TRUE(log.contains("the view's first frames' GPU work went on for 3 s")) << log.text();

  // A map kept from frame to frame is no new work once drawn: the next level opens on the third frame
  // after the one that drew it.
  play(3);
  const int kept = frames_until_open();
  EXPECT_TRUE(lamp_in_frame(lamp));
  EXPECT_GE(kept, 4);
  EXPECT_LE(kept, 6);
  EXPECT_FALSE(render.contains_resource<engine::PbrDrawRecords>()) << "nobody here reads the draw records";
}

// Uploads are capped at 32 MiB a frame only while the level goes on loading behind the open gate; the
// budget is written only when its value changes.
TEST_F(LoadingScreenTest, TheUploadBudgetIsCappedWhileLoadingGoesOnInTheBackground) {
  build();
  auto budget = [&] { return app->world().resource<engine::RenderAssetUploadBudget>(); };
  auto changed_tick = [&] { return app->world().resource_slot<engine::RenderAssetUploadBudget>()->ticks.changed; };
  app->update();
  EXPECT_EQ(budget(), engine::RenderAssetUploadBudget::unlimited());
  play(1);
  app->world().insert_resource(v2a_env::SceneStream{.near_pending = 0, .pending = 5, .shown = 0});
  app->update();
  ASSERT_TRUE(state().showing);
  EXPECT_EQ(budget(), engine::RenderAssetUploadBudget::unlimited()) << "the screen holds the level: no cap";
  ASSERT_NE(frames_until_open(), -1);
  EXPECT_EQ(budget(), engine::RenderAssetUploadBudget::bytes(32u << 20)) << "loading in the background";
  const auto tick = changed_tick();
  for (int i = 0; i < 3; ++i) app->update();
  EXPECT_EQ(changed_tick(), tick) << "an unchanged budget is not written";
  app->world().resource_mut<v2a_env::SceneStream>().pending = 0;
  app->update();
  EXPECT_EQ(budget(), engine::RenderAssetUploadBudget::unlimited()) << "nothing pending";
}

TEST_F(LoadingScreenTest, AFailedModelLeavesOnlyEnterAndThirtySecondsOffersIt) {
  build();
  play(2);
  // A model whose path was rejected: the default handle with nothing stored.
  app->world().spawn(engine::SceneRoot{});
  app->world().spawn(engine::SceneRoot{});
  EXPECT_EQ(frames_until_open(8), -1);
  EXPECT_NE(status_text().find("Could not load: a model whose path was rejected (see the log)\nPress Enter"),
            std::string::npos)
      << status_text();
  EXPECT_NE(status_text().find("0/2 models ready"), std::string::npos) << status_text();
  {
    LogCapture log;
    press_enter();
    app->update();
    EXPECT_FALSE(state().showing);
    EXPECT_TRUE(log.contains(
        "3D loading continued before every asset was ready: [\"a model whose path was rejected (see the log)\"]"))
        << log.text();
  }
}

TEST_F(LoadingScreenTest, ContinueModeAfterThirtySeconds) {
  build();
  play(3);
  // A model that never finishes: a scene handle whose asset is never stored, tracked by nobody.
  auto& scenes = app->world().resource_mut<engine::Assets<engine::Scene>>();
  const auto waiting = scenes.reserve_handle();
  app->world().spawn(engine::SceneRoot{waiting});
  for (int i = 0; i < 250; ++i) app->update();  // 25 s of the manual clock
  EXPECT_TRUE(state().showing);
  press_enter();
  app->update();
  EXPECT_TRUE(state().showing) << "Enter does nothing before 30 s";
  release_enter();
  for (int i = 0; i < 60; ++i) app->update();
  EXPECT_NE(status_text().find("Still loading. Press Enter to continue loading in the background."), std::string::npos)
      << status_text();
  press_enter();
  app->update();
  EXPECT_FALSE(state().showing);
}

TEST_F(LoadingScreenTest, TheBrightnessCalibrationAndTheOneLineMessages) {
  build();
  app->insert_resource([] {
    brightness::BrightnessCalibrationState s;
    s.open = true;
    return s;
  }());
  play(1);
  app->update();
  EXPECT_FALSE(state().showing);
  EXPECT_FALSE(state().root);
  app->world().resource_mut<brightness::BrightnessCalibrationState>().open = false;
  app->update();
  EXPECT_TRUE(state().showing) << "held as a new level once the calibration closes";

  // Outside a level: the core waiting for its world, then the front end launching.
  auto& scene = app->world().resource_mut<SceneState>();
  scene.in_game = 0;
  scene.core_loading = 1;
  app->update();
  EXPECT_TRUE(state().outside_visible);
  EXPECT_EQ(status_text(), "Synchronizing with host...");
  const auto root = state().root;
  // Straight into a level: the interface is reused and its text becomes the progress.
  play(4);
  app->world().resource_mut<SceneState>().core_loading = 0;
  app->update();
  EXPECT_EQ(state().root, root);
  EXPECT_NE(status_text().find("Loading 3D artwork"), std::string::npos) << status_text();
}

TEST_F(LoadingScreenTest, TheRenderWorldsAnswerMakesTheCountComplete) {
  build();
  play(1);
  // A mesh the main world draws: ready once the render world prepared it.
  auto mesh = app->world().resource_mut<engine::Assets<engine::Mesh>>().add(
      engine::Mesh(engine::PrimitiveTopology::TriangleList)
          .with_inserted_attribute(engine::Mesh::ATTRIBUTE_POSITION,
                                   std::vector<engine::Vec3>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}));
  app->world().spawn(engine::Mesh3d{mesh});
  EXPECT_NE(frames_until_open(), -1);
  const auto& record = *app->world().resource<SharedGpuReadiness>().record;
  EXPECT_TRUE(record.render_present);
  EXPECT_FALSE(record.active) << "the render world counts only while the screen counts";
  EXPECT_EQ(record.meshes_ready, 1u);
}

TEST(Census, ScenesModelsAndTheExchange) {
  setenv("SKARVENDEL_GPU_BACKEND", "null", 1);
  engine::App app;
  app.add_plugins(host_test::headless_plugins());
  app.update();
  auto& world = app.world();
  // One scene with a textured mesh, shown by two entities; the first one spawned.
  auto image = world.resource_mut<engine::Assets<engine::Image>>().add(
      engine::Image::new_fill(2, 2, engine::Rgba8{}, engine::TextureFormat::Rgba8UnormSrgb));
  engine::StandardMaterial textured;
  textured.base_color_texture = image;
  auto material = world.resource_mut<engine::Assets<engine::StandardMaterial>>().add(std::move(textured));
  auto mesh = world.resource_mut<engine::Assets<engine::Mesh>>().add(engine::Mesh{});
  engine::Scene scene;
  scene.world->spawn(engine::Mesh3d{mesh}, engine::MeshMaterial3d<engine::StandardMaterial>{material});
  auto scene_handle = world.resource_mut<engine::Assets<engine::Scene>>().add(std::move(scene));
  const ecs::Entity a = world.spawn(engine::SceneRoot{scene_handle});
  world.spawn(engine::SceneRoot{scene_handle});
  world.insert(a, ReadyWorld{scene_handle.id()});

  Census c = take_census(world);
  EXPECT_EQ(c.models_total, 2u);
  EXPECT_EQ(c.models_ready, 1u) << "stored directly, so loaded; only the spawned one is ready";
  EXPECT_EQ(c.meshes.size(), 1u) << "the shared scene's mesh once";
  EXPECT_TRUE(c.textures.contains(image.id()));
  EXPECT_TRUE(c.failures.empty());

  GpuReadiness record;
  record.render_present = true;
  GpuAnswer first = exchange_gpu_readiness(record, c);
  EXPECT_TRUE(first.sets_changed);
  EXPECT_FALSE(first.complete) << "no answer yet";
  // The render world answers the request, then the sets change before the next answer.
  record.answered = record.request;
  record.meshes_ready = 1;
  record.textures_ready = c.textures.size();
  EXPECT_TRUE(exchange_gpu_readiness(record, c).complete);
  auto other = world.resource_mut<engine::Assets<engine::Mesh>>().add(engine::Mesh{});
  world.spawn(engine::Mesh3d{other});
  c = take_census(world);
  const GpuAnswer changed = exchange_gpu_readiness(record, c);
  EXPECT_TRUE(changed.sets_changed);
  EXPECT_FALSE(changed.complete) << "the old answer belongs to the old sets";
  EXPECT_EQ(changed.meshes_ready, 1u);

  GpuReadiness alone;
  const GpuAnswer without = exchange_gpu_readiness(alone, c);
  EXPECT_TRUE(without.complete) << "without a render world";
  EXPECT_EQ(without.meshes_ready, c.meshes.size());
  unsetenv("SKARVENDEL_GPU_BACKEND");
}

// The core driver over the fake core: no tick while the screen holds a single-player level, and its first
// tick after gets the releases and the view key queued meanwhile; a multiplayer game ticks on with them.
class LoadingHoldTest : public FakeCoreAppTest {};

TEST_F(LoadingHoldTest, TheCoreWaitsWhileTheScreenHoldsTheLevel) {
  auto& app = build(offscreen());
  app.update();
  auto& s = fake_core::state();
  s.tick_result.running = 1;
  app.update();  // the tick that enters the level
  const int ticks = s.tick_calls;
  queue_held_input(app.world().resource_mut<input::PendingInput>());
  app.update();
  EXPECT_EQ(s.tick_calls, ticks) << "held: not ticked";
  EXPECT_TRUE(app.world().resource<LoadingScreenState>().showing);
  int held = 0;
  while (app.world().resource<LoadingScreenState>().showing && held < 20) {
    app.update();
    ++held;
  }
  EXPECT_EQ(s.tick_calls, ticks) << "no tick until the gate opened";
  app.update();
  EXPECT_EQ(s.tick_calls, ticks + 1) << "the game goes on in the frame after";
  expect_held_input_kept(s.inputs.back());

  // Another level of a multiplayer game: ticked with empty input.
  s.game_status = HostGameStatus{HostGameStatusVersion, HostGameFlagMultiplayer, 100, 100};
  s.frame.levelNumber = 5;
  app.update();
  const int before = s.tick_calls;
  queue_held_input(app.world().resource_mut<input::PendingInput>());
  app.update();
  EXPECT_TRUE(app.world().resource<LoadingScreenState>().showing);
  EXPECT_EQ(s.tick_calls, before + 1);
  expect_held_input_kept(s.inputs.back());
}

}  // namespace
}  // namespace skarvendel_host::app::loading
