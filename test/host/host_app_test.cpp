// The core driver over the fake interface: the host clock, the core's ticks and exact stops, its errors and
// malformed records in the log, the driver following the core, and the start-up look.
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

TEST(HostClockTest, WholeMillisecondsWithTheFractionCarriedAndStallsCapped) {
  HostClock clock;
  std::vector<std::int32_t> steps;
  // Three frames of 16.7 ms: the first gives 16 and carries 0.7, then 17.4 gives 17 and carries
  // 0.4, then 17.1 gives 17 and carries 0.1. Cutting each frame down by itself would lose 0.7 ms a
  // frame.
  for (int i = 0; i < 3; ++i) steps.push_back(host_clock_step(clock, 16.7));
  EXPECT_EQ(steps, (std::vector<std::int32_t>{16, 17, 17}));  // 50.1 ms in all, 0.1 carried
  EXPECT_NEAR(clock.carry_ms, 0.1, 1e-9);
  // The carried 0.1 ms makes the 499.9 up to 500, still under the 1000 ms cap that the next frame
  // runs into.
  EXPECT_EQ(host_clock_step(clock, 499.9), 500) << "a slow frame is handed over whole";
  EXPECT_EQ(host_clock_step(clock, 60000.0), 1000);
  EXPECT_EQ(clock.carry_ms, 0.0) << "a capped frame drops its excess";
  // A negative or NaN frame counts as no time and must not spoil the carry: 0.4 ms then gives 0,
  // and 0.4 + 0.7 = 1.1 gives the 1 expected last. A NaN kept in the carry would spoil the sums
  // after it.
  EXPECT_EQ(host_clock_step(clock, -5.0), 0);
  EXPECT_EQ(host_clock_step(clock, std::nan("")), 0);
  EXPECT_EQ(host_clock_step(clock, 0.4), 0);
  EXPECT_EQ(host_clock_step(clock, 0.7), 1);
}

class HostAppTest : public FakeCoreAppTest {
 protected:
  // Hides the base fixture's function of the same name, so an unqualified offscreen() in these
  // tests also passes the two data folder arguments on to the core.
  static HostOptions offscreen() {
    HostOptions o = FakeCoreAppTest::offscreen();
    o.game_args = {"--data-dir", "/d"};
    return o;
  }
};

TEST_F(HostAppTest, TicksTheCoreUntilItEndsThenExitsWithSuccessAndStopsIt) {
  fake_core::state().end_after_ticks = 4;
  // The fake's frame record points at this array, so it is declared before the app and outlives
  // it.
  HostSoundEvent sounds[2]{};
  sounds[0].id = 7;
  sounds[1].id = 0x10001;
  fake_core::state().frame.soundEvents = sounds;
  fake_core::state().frame.soundEventCount = 2;
  auto app = build_host_app(offscreen(), "/nowhere");
  ASSERT_TRUE(app) << app.error().message;
  auto& s = fake_core::state();
  // Checked before run(): the core already has its size and arguments when build_host_app returns.
  // The options' arguments begin at index 1, so two of them make at least three entries.
  EXPECT_EQ(s.width, 8);
  EXPECT_EQ(s.height, 4);
  ASSERT_GE(s.argv.size(), 3u);
  EXPECT_EQ(s.argv[1], "--data-dir");
  // run() returns once the host exits, here after the core's fourth tick. The world stays readable
  // afterwards, so the checks below see what the last frame left.
  const engine::AppExit exit = (*app)->run();
  EXPECT_EQ(exit, engine::AppExit::success());
  EXPECT_EQ(s.tick_calls, 4);
  auto& w = (*app)->world();
  EXPECT_EQ(w.resource<SceneState>().tick, 4u);
  EXPECT_TRUE(w.resource<CoreDriver>().ended);
  const auto& record = w.resource<CoreFrameRecord>();
  EXPECT_TRUE(w.resource<SceneState>().pending_sounds.empty()) << "the audio module takes each frame's events";
  EXPECT_EQ(w.resource<audio::SoundCache>().handles.size(), 2u) << "both sounds were looked up";
  EXPECT_EQ(record.presentation_generation, 3u) << "the fourth tick ended the game instead of presenting";
  EXPECT_EQ(record.current_tick, 4u);
  EXPECT_TRUE(w.resource<ui_overlay::UiOverlay>().image);
  for (auto ms : s.elapsed) EXPECT_LE(ms, kMaxTickMs);
  EXPECT_EQ(s.shutdown_calls, 1) << "the app's exit stops the core in its last schedule";
  EXPECT_FALSE(core::game_core_running());
  // Destroying the app must not stop the core a second time. `w` and `record` refer into the app's
  // world and may not be used after this; `s` belongs to the fake and may.
  app->reset();
  EXPECT_EQ(s.shutdown_calls, 1);
}

TEST_F(HostAppTest, AHostAtTwoFramesASecondHandsTheCoreEachFramesWholeTime) {
  auto app = build_host_app(offscreen(), "/nowhere");
  ASSERT_TRUE(app) << app.error().message;
  (*app)->insert_resource(engine::TimeUpdateStrategy::manual(std::chrono::milliseconds(500)));
  // Frames of 500 ms stay below the host clock's cap of 1000 ms, so they reach the core uncut, in
  // one call per frame.
  for (int i = 0; i < 3; ++i) (*app)->update();
  EXPECT_EQ(fake_core::state().elapsed, (std::vector<std::int32_t>{500, 500, 500}))
      << "the core's own catch-up keeps the game at its speed: 10 ticks of 50 ms per frame";
}

TEST_F(HostAppTest, OnTheWayToAnExactTickTheCoreGetsNoMoreTimeThanTheTicksLeft) {
  // Half-second frames would let the core run ten ticks before it hands back, past a stop or a step's end
  // three ticks on: the first frames get 150 ms, 100 ms and 50 ms, the fourth (the stop met) none.
  for (const bool stop : {true, false}) {
    SCOPED_TRACE(stop ? "a script's armed stop" : "a stepping timeline");
    // The second pass would otherwise find the first one's ticks and elapsed times still in the
    // fake. The first pass's app is already gone here, as it is local to the loop body.
    fake_core::reset();
    auto app = build_host_app(offscreen(), "/nowhere");
    ASSERT_TRUE(app) << app.error().message;
    auto& w = (*app)->world();
    (*app)->insert_resource(engine::TimeUpdateStrategy::manual(std::chrono::milliseconds(500)));
    if (stop) {
      script::ScriptTickTarget target;
      target.armed = true;
      target.target = 3;
      w.insert_resource(target);
      w.insert_resource(time_travel::CoreTimeline{});
    } else {
      time_travel::CoreTimeline timeline;
      timeline.paused = true;
      timeline.step_until = 3;
      w.insert_resource(timeline);
    }
    // The stop is three ticks away, then two, then one, so the core is offered 3 x 50, 2 x 50 and
    // 1 x 50 ms out of frames of 500 ms. The fake moves on by one tick per call whatever time it
    // is handed, hence the fall by 50. The fourth update makes no tick call, so the list stays at
    // three entries.
    for (int i = 0; i < 4; ++i) (*app)->update();
    EXPECT_EQ(fake_core::state().elapsed, (std::vector<std::int32_t>{150, 100, 50}));
  }
}

TEST(ExactStopStep, TheTimeOwedAlreadyCountsAndTooMuchOfItIsDropped) {
  struct Row {
    std::uint32_t left;
    // Time the core owes already when the step is chosen, in ms; negative while its next tick is
    // still to come, so -1 means 1 ms short.
    std::int32_t backlog;
    // The longest step that does not run past the stop, or nullopt when the backlog alone already
    // does.
    std::optional<std::int32_t> most;
  };
  // 50 ms ticks: a core 1 ms short of its next tick runs `left` ticks in left x 50 ms; one owed 120 ms runs
  // three in 29 ms; one owed as many ticks as are left or more cannot stop in time.
  const Row rows[] = {{3, -1, 150}, {3, -50, 199},          {3, 120, 29},          {1, 0, 49},
                      {3, 149, 0},  {3, 150, std::nullopt}, {1, 400, std::nullopt}};
  // The rows fit left x 50 - backlog - 1. The last millisecond is held back because a clock that
  // owes 0 has a tick due at once: three ticks fall at 0, 50 and 100, and reaching 150 would start
  // a fourth. So 3 left with 149 owed allows a step of 0, while 150 owed would need -1, which
  // becomes nullopt.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.backlog);
    EXPECT_EQ(exact_stop_step(row.left, 50, row.backlog), row.most);
  }
}

TEST_F(HostAppTest, ACoreThatOwesTicksPastAnExactStopDropsThemFirst) {
  fake_core::reset();
  // Three ticks leave room for at most 149 ms, so with 400 ms owed even a step of 0 would run past
  // the stop.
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
  // Dropping the backlog puts the clock at 0, and the limit becomes 3 x 50 - 0 - 1 = 149.
  EXPECT_EQ(fake_core::state().backlog_drops, 1);
  ASSERT_FALSE(fake_core::state().elapsed.empty());
  EXPECT_EQ(fake_core::state().elapsed.front(), 149) << "three ticks from a clock that owes none";
}

TEST_F(HostAppTest, TheOverlayUploadsTheLayerOfTheTickOfTheSameFrame) {
  auto app = build_host_app(offscreen(), "/nowhere");
  ASSERT_TRUE(app) << app.error().message;
  auto& w = (*app)->world();
  (*app)->update();
  ASSERT_TRUE(w.resource<CoreFrame>().view) << "the driver publishes the tick's record";
  // A comparison of addresses: the view refers to the core's own record and not to a copy.
  EXPECT_EQ(w.resource<CoreFrame>().view->frame, &fake_core::state().frame);
  // The first frame sends the whole layer, 8 x 4 pixels at 4 bytes each, 128 bytes.
  EXPECT_EQ(w.resource<ui_overlay::UiOverlay>().bytes_last_frame, 8u * 4 * 4) << "staged after the driver's tick";

  // From here the upload follows the dirty rectangle: 3 x 2 pixels make 24 bytes, and an empty
  // rectangle makes 0. Each result is checked after a single update, so a layer staged one frame
  // late would fail.
  fake_core::set_ui_dirty(2, 1, 3, 2);
  (*app)->update();
  EXPECT_EQ(w.resource<ui_overlay::UiOverlay>().bytes_last_frame, 3u * 2 * 4);
  fake_core::set_ui_dirty(0, 0, 0, 0);
  (*app)->update();
  EXPECT_EQ(w.resource<ui_overlay::UiOverlay>().bytes_last_frame, 0u);
}

// Collects the lines of one module's logger.
struct LogLines {
  // A ring of 64 messages: older lines fall out, so count() sees the latest 64 at most.
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64);
  std::shared_ptr<spdlog::logger> logger;
  explicit LogLines(std::string_view module) : logger(module_logger(module)) { logger->sinks().push_back(sink); }
  // Takes off the last sink without looking whether it is its own, so this object must be the
  // latest to have added one. Two on the same logger have to go in reverse order, as locals of one
  // block do.
  ~LogLines() { logger->sinks().pop_back(); }
  // Counts the lines that contain the text; a line with the text twice still counts once.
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
  fake_core::state().end_after_ticks = 2;
  fake_core::state().exit_status = 1;
  fake_core::state().end_error = "Error: Unable to load data from file levels\\towndata\\town.til";
  auto app = build_host_app(offscreen(), "/nowhere");
  ASSERT_TRUE(app) << app.error().message;
  // Attached after the build, so messages from the start-up itself are left out of the count.
  LogLines log("skarvendel_host::app");
  const engine::AppExit exit = (*app)->run();
  EXPECT_EQ(exit, engine::AppExit::error(1));
  EXPECT_EQ(log.count("the game stopped: Error: Unable to load data from file levels\\towndata\\town.til"), 1);
}

TEST_F(HostAppTest, AMalformedRecordIsLoggedOnceWhileItLasts) {
  auto app = build_host_app(offscreen(), "/nowhere");
  ASSERT_TRUE(app) << app.error().message;
  LogLines log("skarvendel_host::app");
  // A reference to the live record: each change below is what the core hands over at the next
  // update.
  auto& frame = fake_core::state().frame;
  frame.entityCount = 3;  // without a list
  for (int i = 0; i < 3; ++i) (*app)->update();
  EXPECT_EQ(log.count("malformed frame record: entities: a count of 3 without a list"), 1);
  ASSERT_TRUE((*app)->world().resource<CoreFrame>().view) << "the rest of the record is still read";
  EXPECT_TRUE((*app)->world().resource<CoreFrame>().view->entities.empty());
  // One frame with a valid count ends the first defect before the version fault begins.
  frame.entityCount = 0;
  (*app)->update();
  frame.version = 8;
  (*app)->update();
  (*app)->update();
  EXPECT_EQ(log.count("malformed frame record: frame record version 8, expected 7"), 1);
  // A wrong version costs the whole record, whereas the missing list above cost only the entities.
  EXPECT_FALSE((*app)->world().resource<CoreFrame>().view);

  // A lasting defect whose numbers change every frame is still one kind of defect: logged once.
  frame.version = 7;
  // Counts 10 to 19 give ten different texts, so comparing whole messages would log ten lines. The
  // single line keeps the first number, 10.
  for (std::uint32_t count = 10; count < 20; ++count) {
    frame.entityCount = count;
    (*app)->update();
  }
  EXPECT_EQ(log.count("malformed frame record: entities: a count of 10 without a list"), 1);
  EXPECT_EQ(log.count("without a list"), 2) << "once now, once for the first time above";
  frame.entityCount = 0;
}

TEST_F(HostAppTest, AfterEachTickTheDriverFollowsTheCoresModeLevelAndRollingOrigin) {
  auto& s = fake_core::state();
  s.render_mode = 2;
  // The HD frame, the poses and the atlas are locals handed over by pointer, so they stand before
  // the app that reads them.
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
  // Both values are set from the start, so the first update shows that the clear map flag alone
  // keeps them out: no origin, and a seed of 0 instead of 9.
  s.survivors[3368] = 12;
  s.survivors[3384] = 9;
  auto app = build_host_app(offscreen(), "/nowhere");
  ASSERT_TRUE(app) << app.error().message;
  auto& w = (*app)->world();
  (*app)->update();
  EXPECT_EQ(w.resource<render_mode::RenderMode>().mode, 2);
  ASSERT_TRUE(w.resource<CoreFrame>().hd);
  EXPECT_EQ(w.resource<CoreFrame>().hd->header[0], 5u);
  // The clip names arrive as one string and are split at the semicolon, in their order.
  EXPECT_EQ(w.resource<CorePoseTable>().poses.at(1).clips, (std::vector<std::string>{"town_stand", "stand"}));
  EXPECT_EQ(w.resource<SceneState>().level_revision, 3u);
  EXPECT_FALSE(w.resource<SceneState>().rolling_origin) << "no origin while the map flag is clear";
  EXPECT_EQ(w.resource<SceneState>().sector_seed, 0u);

  // 0x11 is 0x01 with the bit 0x10 added: the run goes on and the map flag comes up, so the origin
  // 12 and the seed 9 are taken in the next update.
  s.survivors[4] = 0x11;
  s.render_mode = 0;
  (*app)->update();
  EXPECT_EQ(w.resource<SceneState>().rolling_origin, (RollingOrigin{12, 0}));
  EXPECT_EQ(w.resource<SceneState>().sector_seed, 9u);
  // The fake still offers its HD frame here, so the empty result comes from mode 0.
  EXPECT_FALSE(w.resource<CoreFrame>().hd) << "the HD frame is read only in the HD 2D mode";
}

TEST_F(HostAppTest, TheCoresMessageGoesToTheClipboard) {
  auto app = build_host_app(offscreen(), "/nowhere");
  ASSERT_TRUE(app) << app.error().message;
  LogLines log("skarvendel_host::app");
  // One update fills the clipboard and logs it; the next must do neither, or it would overwrite
  // what the user had copied in the meantime.
  fake_core::state().message = "skarvendel://join/0123";
  (*app)->update();
  EXPECT_EQ(engine::clipboard_text(), "skarvendel://join/0123");
  EXPECT_EQ(log.count("copied the lobby invite link to the clipboard"), 1);
  (*app)->update();
  EXPECT_EQ(log.count("copied the lobby invite link"), 1) << "the core hands it over once";
}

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
    // rfind from position 0 can match only at the very start, so 0 means that the text opens with
    // the heading and the full reason, line breaks included.
    EXPECT_EQ(text.rfind("Skarvendel could not start.\n\n" + std::string(c.reason), 0), 0u) << text;
    EXPECT_EQ(text.find("launcher") != std::string::npos, c.data_hint) << text;
  }
}

// The start-up look: the resolved options' look as the resource, and a look that cannot be built is the
// assembly's error before the core starts.
TEST_F(HostAppTest, TheStartUpLookComesFromTheOptionsAndAFaultStopsTheStart) {
  HostOptions options = offscreen();
  options.look_sets = {"camera.fov=40"};
  auto app = build_host_app(options, "/nowhere");
  ASSERT_TRUE(app) << app.error().message;
  // Built from the defaults, so comparing the whole struct also catches a setting that the single
  // override should have left alone.
  look::LookSettings expected = look::look_settings_default();
  expected.camera.fov = 40;
  EXPECT_EQ((*app)->world().resource<look::LookSettings>(), expected);
  // The first app has to go before the second is built, or the closing check that no core is
  // running would see the first one's.
  app->reset();

  // Fresh options drop the camera override, which leaves the missing file as the one fault.
  options = offscreen();
  options.look_file = "/nowhere/look.toml";
  auto failed = build_host_app(options, "/nowhere");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "look settings: /nowhere/look.toml: No such file or directory");
  EXPECT_FALSE(core::game_core_running());
}

}  // namespace
}  // namespace skarvendel_host::app
