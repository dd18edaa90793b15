// The companions' overlays over the fake core: the voice badge over the hero giving orders (top centre in
// first person, hidden behind the camera), the town labels over the first companion of each class, and
// neither outside the 3D view.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>

#include "app/world/camera/camera.hpp"
#include "app/interface/loading/loading.hpp"
#include "app/frame/render_mode/render_mode.hpp"
#include "app/interface/voice_badge/voice_badge.hpp"
#include "engine/render/ui.hpp"
#include "engine/render/world_query.hpp"
#include "engine/text/text.hpp"
#include "engine/transform/transform.hpp"
#include "fake_core_app.hpp"

namespace skarvendel_host::app::voice_badge {
namespace {

TEST(VoiceBadgeFill, TheBadgeChangesColourEveryQuarterSecond) {
  const engine::Color bright = engine::Color::srgba(0.75f, 0.12f, 0.17f, 1);
  const engine::Color dark = engine::Color::srgba(0.45f, 0.07f, 0.11f, 1);
  const struct {
    double elapsed;
    bool bright;
  } cases[] = {{0, true},
               {0.24, true},
               {0.25, false},
               {0.5, true},
               {0.99, false},
               {1e300, false},
               {std::numeric_limits<double>::quiet_NaN(), false},
               {std::numeric_limits<double>::infinity(), false}};
  for (const auto& c : cases) EXPECT_EQ(badge_fill(c.elapsed), c.bright ? bright : dark) << c.elapsed;
  EXPECT_EQ(companion_class_label(2), "Sorcerer");
  // Class numbers past 2 have no label, so the result is empty.
  EXPECT_FALSE(companion_class_label(3));
}

// Fields not set here stay zero, among them the height, which the test with the hero behind the
// camera relies on.
HostEntity record(std::uint32_t id, std::uint8_t flags, std::uint32_t class_number, float x, float z) {
  HostEntity e{};
  e.id = id;
  e.flags = flags;
  e.type = class_number;
  e.x = x;
  e.z = z;
  return e;
}

class VoiceBadgeAppTest : public FakeCoreAppTest {
 protected:
  // Fills the fake core's frame before the first update and returns once the overlays have had
  // frames to settle. The defaults give level 0, the town, and a camera mode other than first
  // person, which is 1.
  engine::App& start(std::vector<HostEntity> entities, std::uint8_t level = 0, std::uint8_t camera_mode = 2) {
    auto& app = build(offscreen());
    auto& s = fake_core::state();
    s.tick_result.running = 1;
    s.frame.anchorX = s.frame.anchorZ = 20.5f;
    s.frame.levelNumber = level;
    s.frame.cameraMode = camera_mode;
    s.entities_for_frame = std::move(entities);
    // The frame only points into the vector kept in the fake core's state, so the pointer is taken
    // after the move. Tests may overwrite an element in place later, but resizing the vector would
    // leave the pointer dangling.
    s.frame.entities = s.entities_for_frame.data();
    s.frame.entityCount = static_cast<std::uint32_t>(s.entities_for_frame.size());
    // Waits until loading no longer holds the core, for at most 20 updates so that a stuck load
    // cannot hang the test.
    for (int i = 0; i < 20 && loading::loading_holds_core(app.world()); ++i) app.update();
    for (int i = 0; i < 3; ++i) app.update();
    return app;
  }
  // The badge's node, or a label's by its text.
  const engine::Node& badge() {
    const engine::Node* found = nullptr;
    engine::render::detail::for_each<const engine::Node&, ecs::With<VoiceBadge>>(
        app_->world(), [&](const engine::Node& n) { found = &n; });
    EXPECT_NE(found, nullptr);
    return *found;
  }
  // The map sorts by text, so the lists compared below are alphabetical whatever order the nodes
  // were spawned in. The pointers lead into the world and are fetched anew after updates.
  std::map<std::string, const engine::Node*> labels() {
    std::map<std::string, const engine::Node*> out;
    engine::render::detail::for_each<const engine::Node&, const engine::Text&, ecs::With<TownCompanionLabel>>(
        app_->world(), [&](auto item) {
          auto& [n, t] = item;
          out[t.text] = &n;
        });
    return out;
  }
  std::vector<std::string> shown_labels() {
    std::vector<std::string> out;
    for (const auto& [text, node] : labels())
      if (node->display != engine::Display::None) out.push_back(text);
    return out;
  }
  static bool shown(const engine::Node& n) { return n.display != engine::Display::None; }
};

constexpr std::uint8_t kHero = HostEntityFlagLocalHero, kOrders = HostEntityFlagOrderOverlay,
                       kCompanion = HostEntityFlagCompanion;

TEST_F(VoiceBadgeAppTest, InTownEachClassGetsOneLabelAndTheBadgeShowsOverTheHeroGivingOrders) {
  // Records 2 and 5 are both of class 0, yet only one "Warrior" may appear.
  start({record(1, kHero | kOrders, 0, 20.5f, 20.5f), record(2, kCompanion, 0, 18.5f, 20.5f),
         record(3, kCompanion, 1, 22.5f, 20.5f), record(4, kCompanion, 2, 20.5f, 22.5f),
         record(5, kCompanion, 0, 24.5f, 24.5f)});
  EXPECT_EQ(shown_labels(), (std::vector<std::string>{"Rogue", "Sorcerer", "Warrior"}));
  EXPECT_TRUE(shown(badge()));
  // The value is copied because the node it comes from goes away with the app in the teardown.
  const engine::Val warrior_top = labels()["Warrior"]->top;
  TearDown();
  SetUp();
  // Without the second warrior the label stands where it stood: it belongs to the first warrior's record.
  start({record(1, kHero | kOrders, 0, 20.5f, 20.5f), record(2, kCompanion, 0, 18.5f, 20.5f)});
  EXPECT_EQ(shown_labels(), (std::vector<std::string>{"Warrior"}));
  EXPECT_EQ(labels()["Warrior"]->top, warrior_top);
}

TEST_F(VoiceBadgeAppTest, OutsideTownTheLabelsHideWhileTheBadgeShows) {
  // Level 1 is the only change that matters here: the labels depend on being in town, the badge
  // does not.
  start({record(1, kHero | kOrders, 0, 20.5f, 20.5f), record(2, kCompanion, 1, 22.5f, 20.5f)}, 1);
  EXPECT_TRUE(shown_labels().empty());
  EXPECT_TRUE(shown(badge()));
}

TEST_F(VoiceBadgeAppTest, NeitherShowsOutsideTheThreeDimensionalView) {
  for (const std::uint8_t mode : {render_mode::kRenderClassic, render_mode::kRenderHd2d}) {
    auto& app = start({record(1, kHero | kOrders, 0, 20.5f, 20.5f), record(2, kCompanion, 1, 22.5f, 20.5f)});
    app.world().resource_mut<render_mode::RenderMode>().mode = mode;
    // The app's mode and the fake core's are changed together, so both sides agree during the
    // updates that follow.
    fake_core::state().render_mode = mode;
    app.update();
    app.update();
    EXPECT_FALSE(shown(badge())) << int(mode);
    EXPECT_TRUE(shown_labels().empty()) << int(mode);
    // Each mode starts from a fresh app. The closing SetUp also leaves the fixture ready for the
    // teardown that the test framework runs at the end.
    TearDown();
    SetUp();
  }
}

TEST_F(VoiceBadgeAppTest, InFirstPersonTheBadgeSitsAtTheTopCentre) {
  auto& app = start({record(1, kHero | kOrders, 0, 20.5f, 20.5f)}, 1, 1);
  float width = 0;
  engine::render::detail::for_each<const engine::CameraTargetInfo&, ecs::With<camera::MainCamera>>(
      app.world(), [&](const engine::CameraTargetInfo& t) { width = t.logical_width(); });
  // The width stays 0 when no main camera is found, and the position check below would then mean
  // nothing.
  ASSERT_GT(width, 0);
  ASSERT_TRUE(shown(badge()));
  EXPECT_EQ(badge().top, engine::Val::px(38));
  // The left edge lies 13 pixels left of the middle: a target 1280 wide gives 640 - 13 = 627.
  EXPECT_EQ(badge().left, engine::Val::px(width / 2 - 13));
}

TEST_F(VoiceBadgeAppTest, AHeroBehindTheCameraOrNotGivingOrdersHidesTheBadge) {
  auto& app = start({record(1, kHero | kOrders, 0, 20.5f, 20.5f)}, 1);
  // The badge has to show first, otherwise the two hidden checks below could pass for another
  // reason.
  ASSERT_TRUE(shown(badge()));
  engine::Vec3 eye{};
  engine::render::detail::for_each<const engine::GlobalTransform&, ecs::With<camera::MainCamera>>(
      app.world(), [&](const engine::GlobalTransform& t) { eye = t.translation(); });
  // Twice as far from the hero as the camera, on the camera's side.
  auto& s = fake_core::state();
  // This mirrors the hero through the camera: with the eye at x 20.5, y 10, z 30.5 he lands at
  // 20.5, 20, 40.5. The height is simply doubled because he started at 0. The frame's anchor stays
  // where it was.
  s.entities_for_frame[0].x = eye.x + (eye.x - 20.5f);
  s.entities_for_frame[0].z = eye.z + (eye.z - 20.5f);
  s.entities_for_frame[0].height = eye.y + eye.y;
  app.update();
  EXPECT_FALSE(shown(badge()));
  // Back at the visible place but without the orders flag, so the flag alone now decides that the
  // badge hides.
  s.entities_for_frame[0] = record(1, kHero, 0, 20.5f, 20.5f);
  app.update();
  EXPECT_FALSE(shown(badge()));
}

}  // namespace
}  // namespace skarvendel_host::app::voice_badge
