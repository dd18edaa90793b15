// The GPU crowd's takeover of sprite-drawn monsters in the host app over the fake core, drawn on the
// Vulkan back-end (lavapipe in the test run, validation layers on): a Survivors run in the 3D view whose
// 100 monsters all show billboards from the core's sprite atlas and have the converted walker as their
// model. With a sprite limit of 20 the crowd's diagnostics line counts exactly 20 actors, those of the 20
// monsters nearest the hero (ties by id), and against the frame with the takeover switched off (the
// billboards of the same tick) each of their boxes changes while the other 80 boxes stay as they were.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/world/camera/camera.hpp"
#include "app/crowd/crowd_gpu/takeover_switch.hpp"
#include "app/world/entities/game_entity.hpp"
#include "app/world/entities/visuals.hpp"
#include "app/world/entity_index.hpp"
#include "app/world/input/pointer_hover.hpp"
#include "crowd_sprite_scene.hpp"
#include "engine/asset/image.hpp"
#include "engine/render/screenshot.hpp"
#include "engine/render/world_query.hpp"
#include "fake_core_app.hpp"
#include "app/frame/options/host_options.hpp"
#include "app/interface/loading/loading.hpp"
#include "log_capture.hpp"
#include "offscreen_capture.hpp"
#include "stdout_capture.hpp"
#include "window_box.hpp"

namespace skarvendel_host::app::crowd_gpu {
namespace {

constexpr std::uint32_t kWidth = 320, kHeight = 180;
constexpr std::uint32_t kMonsters = 100, kLimit = 20;
// lavapipe draws the same scene the same way; the screen-space passes round a monster that changed may
// still move a pixel beside it by a few levels.
constexpr int kLevels = 8;

using Box = WindowBox;

// The actors each of the crowd's diagnostics summaries counts, in order.
std::vector<std::uint32_t> summaries(const std::string& log) {
  std::vector<std::uint32_t> out;
  std::istringstream lines(log);
  constexpr std::string_view kKey = "GPU crowd gameplay: active_actors=";
  for (std::string line; std::getline(lines, line);)
    if (const auto at = line.find(kKey); at != std::string::npos)
      out.push_back(static_cast<std::uint32_t>(std::stoul(line.substr(at + kKey.size()))));
  return out;
}

class CrowdSpritesAppGpuTest : public FakeCoreAppTest {
 protected:
  void SetUp() override {
    FakeCoreAppTest::SetUp();
    setenv("SKARVENDEL_GPU_BACKEND", "vulkan", 1);
    setenv("VK_INSTANCE_LAYERS", "VK_LAYER_KHRONOS_validation", 1);
    setenv("SKARVENDEL_GPU_CROWD", "1", 1);
    setenv("SKARVENDEL_GPU_CROWD_DIAGNOSTICS", "1", 1);
    setenv("SKARVENDEL_GPU_CROWD_SPRITE_LIMIT", std::to_string(kLimit).c_str(), 1);
    v2a_ = std::filesystem::temp_directory_path() / ("crowd_sprites_app_" + std::to_string(::getpid()));
  }
  void TearDown() override {
    FakeCoreAppTest::TearDown();
    for (const char* v : {"VK_INSTANCE_LAYERS", "SKARVENDEL_GPU_CROWD", "SKARVENDEL_GPU_CROWD_DIAGNOSTICS",
                          "SKARVENDEL_GPU_CROWD_SPRITE_LIMIT"})
      unsetenv(v);
    std::filesystem::remove_all(v2a_);
  }
  engine::Image capture(engine::App& app) { return capture_next_frame(app); }
  // The billboard of the monster `id` and its window box, through the main camera; none when it has none.
  std::optional<Box> billboard_box(engine::App& app, std::uint32_t id) {
    auto& w = app.world();
    const ecs::Entity* host = w.resource<entities::EntityIndex>().find(id);
    if (!host) return std::nullopt;
    const auto* visual = w.get<entities::Visual>(*host);
    if (!visual || !w.contains(visual->billboard)) return std::nullopt;
    const auto* placed = w.get<engine::GlobalTransform>(visual->billboard);
    if (!placed) return std::nullopt;
    std::vector<engine::Vec3> corners;
    for (float x : {-0.5f, 0.5f})
      for (float y : {-0.5f, 0.5f}) corners.push_back(placed->affine.transform_point({x, y, 0}));
    return window_box(app, corners, kWidth, kHeight, 1.0f);
  }
  // Where a crowd actor of the walker may draw round the monster's foot: 3 model units high, its hip and
  // knee turned by up to 1.1 together in its walk, so bent about as far sideways.
  std::optional<Box> walker_box(engine::App& app, const HostEntity& e) {
    constexpr float side = 3.0f * crowd_sprite_scene::kWalkerScale, top = 3.3f * crowd_sprite_scene::kWalkerScale;
    std::vector<engine::Vec3> corners;
    for (float dx : {-side, side})
      for (float y : {0.0f, top})
        for (float dz : {-side, side}) corners.push_back({e.x + dx, e.height + y, e.z + dz});
    return window_box(app, corners, kWidth, kHeight, 3.0f);
  }
  std::filesystem::path v2a_;
};

int difference(const engine::Image& a, const engine::Image& b, std::uint32_t x, std::uint32_t y) {
  const std::size_t i = (std::size_t{y} * kWidth + x) * 4;
  int d = 0;
  for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(int((*a.data)[i + c]) - int((*b.data)[i + c])));
  return d;
}

std::size_t active_actors(engine::App& app) {
  std::size_t n = 0;
  engine::render::detail::for_each<ecs::Entity, ecs::With<entities::GpuCrowdActive>>(app.world(),
                                                                                     [&](ecs::Entity) { ++n; });
  return n;
}

TEST_F(CrowdSpritesAppGpuTest, TheTwentyNearestOfAHundredSpriteMonstersTurnIntoCrowdActors) {
  crowd_sprite_scene::CrowdSpriteScene scene(kMonsters);
  scene.install(v2a_);
  StdoutCapture out(v2a_.string() + ".stdout");
  LogCapture log;
  HostOptions options = offscreen(kWidth, kHeight, kWidth, kHeight);
  options.v2a_dir = v2a_.string();
  options.fps = false;
  engine::App& app = build(options);

  // The crowd takes its places once the walker is ready and its key reads Ready; the summary follows every 2 s
  // of the engine clock. Bounded by frames: lavapipe's pace on a loaded machine is no measure.
  const auto counted = [&] {
    const auto all = summaries(log.text());
    return !all.empty() && all.back() == kLimit;
  };
  std::uint32_t frames = 0;
  for (; frames < 1500 && !(active_actors(app) == kLimit && counted()); ++frames) app.update();
  ASSERT_EQ(active_actors(app), kLimit) << "after " << frames << " frames";
  ASSERT_TRUE(counted()) << "after " << frames << " frames";
  for (std::uint32_t n : summaries(log.text())) EXPECT_LE(n, kLimit) << "never more actors than the limit";
  const std::uint32_t frames_to_takeover = frames;

  // The taken-over monsters are the 20 nearest the hero by squared distance, ties by the lower id.
  const std::vector<std::uint32_t> nearest = scene.nearest(kLimit);
  std::set<std::uint32_t> taken;
  for (std::uint32_t id : nearest) {
    const ecs::Entity* host = app.world().resource<entities::EntityIndex>().find(id);
    ASSERT_TRUE(host);
    EXPECT_TRUE(app.world().get<entities::GpuCrowdActive>(*host)) << "monster " << id;
    taken.insert(id);
  }
  // The loading screen stays up until the view behind it has done its first frames' work; the picture with
  // the crowd is taken with it lifted, like the one without.
  std::uint32_t frames_to_lift = 0;
  for (; frames_to_lift < 3000 && loading::loading_holds_core(app.world()); ++frames_to_lift) app.update();
  ASSERT_FALSE(loading::loading_holds_core(app.world())) << "the loading screen never lifted";
  ASSERT_EQ(active_actors(app), kLimit) << "the crowd still holds its actors once the loading screen lifted";
  for (int i = 0; i < 3; ++i) app.update();
  const engine::Image on = capture(app);
  ASSERT_TRUE(on.data && on.size.width == kWidth && on.size.height == kHeight);

  app.world().resource_mut<CrowdTakeoverSwitch>().switched_off = true;
  for (frames = 0; frames < 100 && active_actors(app) != 0; ++frames) app.update();
  ASSERT_EQ(active_actors(app), 0u);
  for (int i = 0; i < 3; ++i) app.update();
  const engine::Image off = capture(app);
  ASSERT_TRUE(off.data);
  if (const char* keep = std::getenv("SKARVENDEL_TEST_KEEP_SHOTS")) {
    (void)engine::save_png(on, std::string(keep) + "/crowd_sprites_app_on.png");
    (void)engine::save_png(off, std::string(keep) + "/crowd_sprites_app_off.png");
  }

  // Every billboard's box; where the crowd's monsters may draw: their billboards' boxes and round their feet
  // as far as the walker reaches.
  std::map<std::uint32_t, Box> boxes;
  std::vector<Box> crowd, others;
  for (const HostEntity& e : scene.records()) {
    const auto box = billboard_box(app, e.id);
    ASSERT_TRUE(box) << "monster " << e.id << " is in view";
    boxes[e.id] = *box;
    if (!taken.contains(e.id)) {
      others.push_back(*box);
      continue;
    }
    crowd.push_back(*box);
    if (const auto reach = walker_box(app, e)) crowd.push_back(*reach);
  }
  const auto inside = [](const std::vector<Box>& list, std::uint32_t x, std::uint32_t y) {
    return std::any_of(list.begin(), list.end(), [&](const Box& b) { return b.contains(x, y); });
  };
  // A billboard's edge pixels are smoothed with what lies beside them, which the takeover may change: the
  // checks look inside each box, 2 pixels from its edges.
  std::uint32_t changed_taken = 0, uncovered_taken = 0, checked_others = 0;
  for (const auto& [id, box] : boxes) {
    const Box inner{box.x0 + 2, box.y0 + 2, box.x1 - 2, box.y1 - 2};
    const auto x0 = static_cast<std::uint32_t>(std::clamp(box.x0, 0.0f, float(kWidth)));
    const auto x1 = static_cast<std::uint32_t>(std::clamp(box.x1, 0.0f, float(kWidth)));
    const auto y0 = static_cast<std::uint32_t>(std::clamp(box.y0, 0.0f, float(kHeight)));
    const auto y1 = static_cast<std::uint32_t>(std::clamp(box.y1, 0.0f, float(kHeight)));
    // A taken-over monster: pixels of its box that changed, and those of its box's inside that no other
    // billboard's box reaches (its billboard alone was drawn there), with those that changed. Another: the
    // pixels of its box's inside beyond the crowd's monsters, with those that changed.
    std::uint32_t changed = 0, own = 0, gone = 0, seen = 0;
    for (std::uint32_t y = y0; y < y1; ++y)
      for (std::uint32_t x = x0; x < x1; ++x) {
        if (!box.contains(x, y)) continue;
        const bool differs = difference(on, off, x, y) > kLevels;
        if (taken.contains(id)) {
          changed += differs ? 1 : 0;
          if (inner.contains(x, y) && !inside(others, x, y)) {
            ++own;
            gone += differs ? 1 : 0;
          }
        } else if (inner.contains(x, y) && !inside(crowd, x, y)) {
          ++seen;
          changed += differs ? 1 : 0;
        }
      }
    if (taken.contains(id)) {
      EXPECT_GT(changed, 10u) << "monster " << id << " on the crowd looks like its billboard";
      EXPECT_EQ(gone, own) << "monster " << id << "'s billboard still shows beside its crowd actor";
      changed_taken += changed > 10 ? 1 : 0;
      uncovered_taken += own > 0 ? 1 : 0;
    } else {
      EXPECT_EQ(changed, 0u) << "monster " << id << "'s billboard changed beyond the crowd's monsters";
      checked_others += seen > 0 ? 1 : 0;
    }
  }
  EXPECT_EQ(changed_taken, kLimit);
  EXPECT_GE(uncovered_taken, kLimit / 2) << "most taken-over billboards lie partly clear of the others";
  EXPECT_GE(checked_others, 60u) << "most other billboards lie clear of the crowd's monsters";
  std::fprintf(stderr,
               "%u frames to the takeover, %u more to the loading screen's lifting; %u taken-over billboards partly "
               "clear of the others, %u of the other billboards checked beyond the crowd's monsters\n",
               frames_to_takeover, frames_to_lift, uncovered_taken, checked_others);
  EXPECT_FALSE(has_validation_message(log.text()) || has_validation_message(out.text())) << "no validation message";
}

}  // namespace
}  // namespace skarvendel_host::app::crowd_gpu
