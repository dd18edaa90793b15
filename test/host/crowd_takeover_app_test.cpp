// The GPU crowd's takeover of monsters drawn as converted models, end to end: the host app over the fake
// core on the Vulkan back-end (lavapipe in the test run, validation layers on), in a Survivors run in the
// 3D view with 40 monsters of the crowd walker round the hero under the GPU crowd switch, and 64 walking
// ones under the stress switch. Every one switches to a crowd actor (each switch logged, the diagnostics
// summary counting them), and the frame drawn by the crowd is the frame
// drawn by the monsters' own engine-skinned models at the same tick once the crowd is switched off, within
// 2 levels over the monsters' pixels and over the rest of the frame, the walkers standing at phases of
// their walk between the bake's frames: while the crowd is on, the models' clips show the bake's frames,
// the nearest to their phase, and the crowd draws the same frames as they are (a blend of two frames
// would part from the clip's own curves by a fraction of a pixel, enough to move silhouette pixels).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/world/camera/camera.hpp"
#include "app/world/input/pointer_hover.hpp"
#include "app/crowd/crowd_gpu/takeover_switch.hpp"
#include "app/interface/loading/loading.hpp"
#include "engine/asset/image.hpp"
#include "engine/render/screenshot.hpp"
#include "engine/render/world_query.hpp"
#include "crowd_takeover_fixture.hpp"
#include "fake_core_app.hpp"
#include "app/frame/options/host_options.hpp"
#include "log_capture.hpp"
#include "offscreen_capture.hpp"
#include "stdout_capture.hpp"
#include "window_box.hpp"

namespace skarvendel_host::app::crowd_gpu {
namespace {

constexpr std::uint32_t kWidth = 480, kHeight = 270;
namespace fx = crowd_takeover_fixture;

using Box = WindowBox;

class CrowdTakeoverAppTest : public FakeCoreAppTest {
 protected:
  void SetUp() override {
    FakeCoreAppTest::SetUp();
    setenv("SKARVENDEL_GPU_BACKEND", "vulkan", 1);
    setenv("VK_INSTANCE_LAYERS", "VK_LAYER_KHRONOS_validation", 1);
    setenv("SKARVENDEL_GPU_CROWD", "1", 1);
    setenv("SKARVENDEL_GPU_CROWD_DIAGNOSTICS", "1", 1);
  }
  void TearDown() override {
    FakeCoreAppTest::TearDown();
    unsetenv("VK_INSTANCE_LAYERS");
    unsetenv("SKARVENDEL_GPU_CROWD");
    unsetenv("SKARVENDEL_GPU_CROWD_DIAGNOSTICS");
    unsetenv("SKARVENDEL_MODEL_STRESS_GPU");
  }
  engine::Image capture(engine::App& app) { return capture_next_frame(app); }
  void expect_takeover(std::uint32_t monsters);
  // The window box of the monster `e` through the main camera, grown by 3 pixels for the screen-space passes:
  // where the walker (3 model units high at a scale of 0.5, its hip and knee turned by up to 1.1 together
  // in its walk, so bent about as far sideways) may draw round its foot. None without a camera.
  std::optional<Box> walker_box(engine::App& app, const HostEntity& e) {
    constexpr float side = 3.0f * 0.5f, top = 3.3f * 0.5f, margin = 3.0f;
    std::vector<engine::Vec3> corners;
    for (float dx : {-side, side})
      for (float y : {0.0f, top})
        for (float dz : {-side, side}) corners.push_back({e.x + dx, e.height + y, e.z + dz});
    return window_box(app, corners, kWidth, kHeight, margin);
  }
  // Frames until two captures in a row agree (the frame stands still), at most `limit` captures.
  engine::Image settled(engine::App& app, int limit = 40) {
    engine::Image last = capture(app);
    for (int i = 0; i < limit; ++i) {
      engine::Image next = capture(app);
      if (next.data && last.data && *next.data == *last.data) return next;
      last = std::move(next);
    }
    ADD_FAILURE() << "the frame never stood still";
    return last;
  }
};

// `monsters` walkers in rows of eight round the hero switch to the crowd and draw as their models did.
void CrowdTakeoverAppTest::expect_takeover(std::uint32_t monsters) {
  const std::uint32_t kMonsters = monsters;
  StdoutCapture out(std::filesystem::temp_directory_path() /
                    ("skarvendel-crowd-takeover-" + std::to_string(::getpid()) + ".stdout"));
  std::vector<HostLight> lights;
  fx::start_survivors_run(kMonsters, 8, lights);
  LogCapture log;
  HostOptions options = offscreen(kWidth, kHeight, kWidth, kHeight);
  options.fps = false;  // no counter that changes between the two frames
  engine::App& app = build(options);
  ASSERT_TRUE(fx::give_walkers(app));
  // Once the models play, the game's walk moves each walker on to its own phase, between baked frames.
  for (int i = 0; i < 5; ++i) app.update();
  fx::spread_walk_phases(kMonsters, 0.37f);

  // The walkers switch once the renderer has made their key's pipelines; the cap is far above that.
  bool all = false;
  for (int i = 0; i < 3000 && !all; ++i) {
    app.update();
    all = fx::crowd_actors(app) == kMonsters;
  }
  ASSERT_TRUE(all) << fx::crowd_actors(app) << " of " << kMonsters << " on the crowd\n" << log.text();
  // The loading screen stays up until the view behind it has done its first frames' work; a still
  // loading screen would pass for a settled frame.
  for (int i = 0; i < 3000 && loading::loading_holds_core(app.world()); ++i) app.update();
  ASSERT_FALSE(loading::loading_holds_core(app.world())) << "the loading screen never lifted";
  const engine::Image by_crowd = settled(app);
  // A summary line comes every 2 s of the app clock.
  const std::string summary = "GPU crowd gameplay: active_actors=" + std::to_string(kMonsters) + " ";
  for (int i = 0; i < 3000 && !log.contains(summary); ++i) app.update();
  EXPECT_TRUE(log.contains(summary)) << log.text();
  EXPECT_EQ(log.count("source=model active=true"), kMonsters);

  app.world().resource_mut<CrowdTakeoverSwitch>().switched_off = true;
  for (int i = 0; i < 100 && fx::crowd_actors(app) != 0; ++i) app.update();
  ASSERT_EQ(fx::crowd_actors(app), 0u);
  const engine::Image by_models = settled(app);
  ASSERT_TRUE(by_crowd.data && by_models.data);
  if (const char* keep = std::getenv("SKARVENDEL_TEST_KEEP_SHOTS")) {
    (void)engine::save_png(by_crowd, std::string(keep) + "/crowd_takeover_on.png");
    (void)engine::save_png(by_models, std::string(keep) + "/crowd_takeover_off.png");
  }
  // The monsters' pixels: those in any walker's window box. The window is dark but for the hero and the
  // walkers in its light; the walkers' lit pixels are the lit ones in their boxes.
  std::vector<Box> boxes;
  for (std::uint32_t i = 0; i < kMonsters; ++i) {
    const auto box = walker_box(app, fake_core::state().entities_for_frame[i + 1]);
    ASSERT_TRUE(box) << "monster " << i << " is in front of the camera";
    boxes.push_back(*box);
  }
  struct Tally {
    int lit = 0, off = 0, worst = 0;
  } monsters_pixels, rest;
  const auto& a = *by_crowd.data;
  const auto& b = *by_models.data;
  ASSERT_EQ(a.size(), b.size());
  ASSERT_EQ(a.size(), std::size_t{kWidth} * kHeight * 4);
  for (std::uint32_t y = 0; y < kHeight; ++y)
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      const std::size_t i = (std::size_t{y} * kWidth + x) * 4;
      int d = 0;
      for (int k = 0; k < 3; ++k) d = std::max(d, std::abs(int(a[i + k]) - int(b[i + k])));
      const bool in_box = std::any_of(boxes.begin(), boxes.end(), [&](const Box& box) { return box.contains(x, y); });
      Tally& t = in_box ? monsters_pixels : rest;
      t.worst = std::max(t.worst, d);
      t.off += d > 2 ? 1 : 0;
      t.lit += std::max({a[i], a[i + 1], a[i + 2], b[i], b[i + 1], b[i + 2]}) > 8 ? 1 : 0;
    }
  ::testing::Test::RecordProperty("monster_lit_pixels", monsters_pixels.lit);
  ::testing::Test::RecordProperty("monster_pixels_beyond_2_levels", monsters_pixels.off);
  ::testing::Test::RecordProperty("worst_level_difference", std::max(monsters_pixels.worst, rest.worst));
  EXPECT_GT(monsters_pixels.lit, 1000) << "the walkers are in view";
  EXPECT_EQ(monsters_pixels.off, 0) << "of the monsters' pixels, " << monsters_pixels.off << " (of "
                                    << monsters_pixels.lit << " lit) differ by more than 2 levels (at most "
                                    << monsters_pixels.worst << ")";
  // Nothing the crowd draws reaches past the boxes, so the rest of the frame (the hero's pixels out of
  // them, the dark background) stays as the models left it.
  EXPECT_EQ(rest.off, 0) << "out of the monsters' boxes, " << rest.off << " (of " << rest.lit
                         << " lit) pixels differ by more than 2 levels (at most " << rest.worst << ")";
  EXPECT_FALSE(has_validation_message(log.text()) || has_validation_message(out.text())) << "no validation message";
}

TEST_F(CrowdTakeoverAppTest, FortyWalkersSwitchToTheCrowdAndLookAsTheirModels) { expect_takeover(40); }

// The stress switch puts every model monster on the crowd, as the GPU crowd switch does.
TEST_F(CrowdTakeoverAppTest, UnderTheStressSwitchSixtyFourWalkersDrawnByTheCrowdLookAsTheirModels) {
  unsetenv("SKARVENDEL_GPU_CROWD");
  setenv("SKARVENDEL_MODEL_STRESS_GPU", "1", 1);
  expect_takeover(64);
}

}  // namespace
}  // namespace skarvendel_host::app::crowd_gpu
