// The town portal cards on a world of their own: the clock follows the core's tick through pauses, the
// in-game menu and jumps; the eight nearest portals inside 28 units of the focus show, only in a game and
// in the 3D view, turned to the camera; and the capture report lists exactly the shown ones.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/world/camera/camera.hpp"
#include "app/world/entities/game_entity.hpp"
#include "app/world/portal/portal_clock.hpp"
#include "app/world/portal/portal_material.hpp"
#include "app/world/portal/portal_plugin.hpp"
#include "app/frame/render_mode/render_mode.hpp"
#include "app/frame/scene_state.hpp"
#include "engine/render/world_query.hpp"

namespace skarvendel_host::app::portal {
namespace {

// Revision stays at 1 and the pause, menu and multiplayer flags keep their defaults, so a test
// changes just what it is about.
PortalClockInputs at(std::uint32_t tick, float delta = 0.016f) {
  PortalClockInputs in;
  in.tick = tick;
  in.revision = 1;
  in.frame_delta = delta;
  return in;
}

// One tick is 0.05 seconds, so tick 100 reads 5.0. Frame deltas only fill the gap until the next
// tick arrives.
TEST(PortalClock, FollowsTheTickAndStandsStillWhileHeld) {
  PortalClock c;
  EXPECT_FLOAT_EQ(step_portal_clock(c, at(100)), 5.0f) << "the first step resynchronises";
  EXPECT_NEAR(step_portal_clock(c, at(100, 0.02f)), 5.02, 1e-6) << "interpolated inside the tick";
  // The deltas of two frames add up to 0.06 and are cut to 0.05. Without the cap the clock could
  // pass the next tick's value and then step back.
  EXPECT_NEAR(step_portal_clock(c, at(100, 0.04f)), 5.05, 1e-6) << "capped at one tick";
  // 5.0 + 2 x 0.05 = 5.1. Had the 0.05 of interpolation been kept, this would read 5.15.
  EXPECT_NEAR(step_portal_clock(c, at(102)), 5.1, 1e-6) << "two ticks, after the interpolation is dropped";

  // A pause of any length: the ticks that pass are accepted, the clock stands still.
  step_portal_clock(c, at(102, 0.03f));
  const double before = c.seconds + c.interpolation;
  // Ticks go 102, 139 and so on up to 398. Steps of 37 would resynchronise a running clock, and
  // the 0.5 delta would move the interpolation, so both are held off here.
  for (std::uint32_t tick = 102; tick < 400; tick += 37) {
    PortalClockInputs paused = at(tick, 0.5f);
    paused.core_paused = true;
    EXPECT_NEAR(step_portal_clock(c, paused), before, 1e-6) << tick;
  }
  // The first running frame counts one tick, however many passed.
  const double held = c.seconds;
  // From 398 to 900 is 502 ticks, far beyond the jump that normally snaps to the tick, yet only
  // 0.05 is added and the cards do not leap after a long pause.
  step_portal_clock(c, at(900));
  EXPECT_NEAR(c.seconds - held, 0.05, 1e-12);
  EXPECT_NEAR(step_portal_clock(c, at(901)), static_cast<float>(held + 0.1), 1e-6) << "then it runs again";
}

TEST(PortalClock, TheMenuHoldsOnlyASinglePlayerGame) {
  for (const bool multiplayer : {false, true}) {
    SCOPED_TRACE(multiplayer ? "multiplayer" : "single player");
    PortalClock c;
    step_portal_clock(c, at(20));
    PortalClockInputs menu = at(22);
    menu.menu_open = true;
    menu.multiplayer = multiplayer;
    // Tick 20 reads 1.0. Two ticks later the clock reads 1.1 in multiplayer and still 1.0 in a
    // held single player game.
    EXPECT_NEAR(step_portal_clock(c, menu), multiplayer ? 1.1f : 1.0f, 1e-6);
  }
}

TEST(PortalClock, ResynchronisesAfterAJumpABackStepAndANewLevel) {
  PortalClock c;
  step_portal_clock(c, at(10));
  EXPECT_NEAR(step_portal_clock(c, at(14)), 0.7f, 1e-6) << "four ticks run on";
  step_portal_clock(c, at(14, 0.03f));
  // The 0.03 of interpolation from the step before must go: the result is 0.95, not 0.98.
  EXPECT_FLOAT_EQ(step_portal_clock(c, at(19)), 19 * 0.05f) << "five ticks snap to tick x 0.05";
  EXPECT_FLOAT_EQ(step_portal_clock(c, at(3)), 3 * 0.05f) << "a tick that goes back";
  PortalClockInputs level = at(4);
  level.revision = 2;
  // Leaves 0.02 of interpolation pending on tick 3, which the new level has to drop to read
  // exactly 0.2.
  step_portal_clock(c, at(3, 0.02f));
  EXPECT_FLOAT_EQ(step_portal_clock(c, level), 4 * 0.05f) << "a new level revision";
}

TEST(PortalSelection, TheEightNearestInsideTheStrictBound) {
  std::vector<std::pair<std::uint32_t, float>> nine;
  // Equal distances, given out of id order, leave the id as the tie-break: 90 is the largest of
  // the nine and falls out.
  for (std::uint32_t id : {90u, 20u, 80u, 10u, 70u, 30u, 60u, 40u, 50u}) nine.emplace_back(id, 4.0f);
  EXPECT_EQ(select_portals(nine), (std::vector<std::uint32_t>{10, 20, 30, 40, 50, 60, 70, 80}));
  // The second value is the squared distance, 784 being 28 x 28. The result runs from near to far,
  // so 3 comes before 2.
  EXPECT_EQ(select_portals({{1, 784.0f}, {2, 783.99f}, {3, 0.5f}}), (std::vector<std::uint32_t>{3, 2}))
      << "28 units exactly is out";
}

// A bare world with the portal resources, the scene state and the given portal roots.
class PortalWorld : public ::testing::Test {
 protected:
  ecs::World world;
  // The asset stores go in before load_portal_assets, because the materials it hands out are
  // looked up in them.
  void SetUp() override {
    world.insert_resource(engine::Assets<engine::Mesh>{});
    world.insert_resource(engine::Assets<PortalMaterial>{});
    world.insert_resource(engine::Assets<engine::Image>{});
    load_portal_assets(world);
    // Tick 40 gives the clock reading of 2.0 that later tests expect. The anchor is the focus as
    // long as no camera rig is in the world.
    SceneState scene;
    scene.in_game = 1;
    scene.tick = 40;
    scene.level_revision = 1;
    scene.anchor = {10, 0, 10};
    world.insert_resource(std::move(scene));
  }
  // The root stays Inherited throughout; hiding is done on its card, a child entity. The returned
  // entity lets a test move the portal between frames.
  ecs::Entity portal(std::uint32_t id, engine::Vec3 where, bool red = false) {
    return world.spawn(entities::GameEntity{id, 5, 0}, PortalVisual{red}, engine::Transform::from_translation(where),
                       engine::Visibility::Inherited);
  }
  // Cards are spawned first, so a portal added since the last frame already has one when the
  // update chooses what to show. Calling this again must not give a portal a second card, or
  // shown() would list its id twice.
  void frame() {
    spawn_portal_apertures(world);
    update_portal_visuals(world);
  }
  // Reads the cards, not the portal roots, and takes the id from the parent. Sorting makes the
  // result independent of query order, so it tells nothing about nearness.
  std::vector<std::uint32_t> shown() {
    std::vector<std::uint32_t> ids;
    engine::render::detail::for_each<const Aperture&, const ecs::ChildOf&, const engine::Visibility&>(
        world, [&](auto item) {
          auto [marker, link, visibility] = item;
          if (visibility != engine::Visibility::Hidden) ids.push_back(world.get<entities::GameEntity>(link.parent)->id);
        });
    std::sort(ids.begin(), ids.end());
    return ids;
  }
  // Reflects the last frame() call, so a change to the world shows up only after another frame.
  nlohmann::json report() { return portal_report(world.resource<PortalSceneStats>()); }
};

TEST_F(PortalWorld, CardsShowOnlyInAGameAndInTheThreeDView) {
  // No RenderMode resource exists yet, and the cards show all the same: a missing mode counts as
  // the 3D view.
  for (std::uint32_t i = 0; i < 3; ++i) portal(0x05000001 + i, {10.0f + i, 0, 10});
  frame();
  EXPECT_EQ(shown().size(), 3u);
  EXPECT_EQ(report()["selected_portals"], 3);

  struct Case {
    const char* name;
    std::uint8_t in_game, mode;
  };
  for (const Case& c : {Case{"outside a game", 0, 0}, Case{"classic view", 1, 1}, Case{"HD 2D view", 1, 2}}) {
    SCOPED_TRACE(c.name);
    world.resource_mut<SceneState>().in_game = c.in_game;
    world.insert_resource(render_mode::RenderMode{c.mode});
    frame();
    EXPECT_TRUE(shown().empty());
    EXPECT_EQ(report()["selected_portals"], 0);
    // The first frame listed three portals, so this also proves the old entries are dropped. The
    // value must be an empty array, not null.
    EXPECT_EQ(report()["portals"], nlohmann::json::array());
  }
}

TEST_F(PortalWorld, NineEqualPortalsShowTheEightSmallestIdsAndTheBoundIsStrict) {
  // All stand 3 units from the anchor and are spawned from the largest id down, so spawn order
  // cannot produce the expected result by chance.
  for (std::uint32_t i = 0; i < 9; ++i) portal(0x05000100 - i, {10, 0, 13});
  frame();
  std::vector<std::uint32_t> want;
  // Starts at 1 because i = 0 is the largest id, 0x05000100, the one left out.
  for (std::uint32_t i = 1; i < 9; ++i) want.push_back(0x05000100 - i);
  std::sort(want.begin(), want.end());
  EXPECT_EQ(shown(), want);
}

TEST_F(PortalWorld, APortalExactly28UnitsAwayIsNotShown) {
  const ecs::Entity edge = portal(0x05000001, {38, 0, 10});
  frame();
  EXPECT_TRUE(shown().empty());
  // 37.99 - 10 = 27.99 units, just inside. Moving the same entity shows that the distance is
  // measured anew each frame.
  world.get_mut<engine::Transform>(edge)->translation = {37.99f, 0, 10};
  frame();
  EXPECT_EQ(shown(), std::vector<std::uint32_t>{0x05000001});
}

TEST_F(PortalWorld, WithoutACameraRigCardsFaceAQuarterTurnAndTheReportListsThem) {
  portal(0x05000007, {12, 0.5f, 10}, true);
  frame();
  const nlohmann::json r = report();
  ASSERT_EQ(r["portals"].size(), 1u);
  const nlohmann::json& p = r["portals"][0];
  EXPECT_EQ(p["native_id"], 0x05000007u);
  EXPECT_EQ(p["type_id"], 65);
  // The card's centre lies 1.21 above the portal root. The sum is made in float and then widened,
  // so the exact comparison of doubles holds.
  EXPECT_EQ(p["center_position"][1].get<double>(), static_cast<double>(0.5f + 1.21f));
  // A rotation about the y axis stores the sine and cosine of half the angle: 0.3926991 is half of
  // 0.7853982, a yaw of 45 degrees.
  EXPECT_EQ(p["upright_rotation_xyzw"][1].get<double>(), static_cast<double>(std::sin(0.3926991f)));
  EXPECT_EQ(p["upright_rotation_xyzw"][3].get<double>(), static_cast<double>(std::cos(0.3926991f)));
  EXPECT_EQ(p["triangles"], 2);
  // This is the float 1.56 widened to double, hence the long tail of digits.
  EXPECT_EQ(r["aperture_dimensions_tiles"][0].get<double>(), 1.559999942779541);
  EXPECT_EQ(r["max_portals"], 8);
  EXPECT_EQ(r["genuine_v2a_textures_loaded"], nlohmann::json::array({false, false, false, false}));
  EXPECT_FLOAT_EQ(r["clock_seconds"].get<float>(), 2.0f);
  // Keys in ascending byte order, as the capture file writes them.
  std::string keys;
  for (auto it = r.begin(); it != r.end(); ++it) keys += it.key() + " ";
  // Checks the first key alone: its 25 characters and the space added after it.
  EXPECT_EQ(keys.substr(0, 26), "aperture_dimensions_tiles ");

  // With a rig: its yaw and focus.
  camera::CameraRig rig;
  rig.yaw = 1.0f;
  rig.focus = {100, 0, 100};
  // The rig now overrides the anchor, which still lies at 10, 0, 10. The first portal is about 126
  // units from the new focus.
  world.insert_resource(rig);
  frame();
  EXPECT_TRUE(shown().empty()) << "the focus moved away";
  portal(0x05000008, {101, 0, 100});
  frame();
  ASSERT_EQ(report()["portals"].size(), 1u);
  // Half of the rig's yaw of 1.0.
  EXPECT_EQ(report()["portals"][0]["upright_rotation_xyzw"][1].get<double>(), static_cast<double>(std::sin(0.5f)));
}

TEST_F(PortalWorld, TheMaterialsRunOnTheClock) {
  portal(0x05000001, {10, 0, 10});
  frame();
  const auto& assets = world.resource<PortalAssets>();
  const auto& materials = world.resource<engine::Assets<PortalMaterial>>();
  EXPECT_FLOAT_EQ(materials.get(assets.blue)->portal.controls[0], 2.0f);
  // The red material gets the time too, although only a blue portal stands in the world.
  EXPECT_FLOAT_EQ(materials.get(assets.red)->portal.controls[0], 2.0f);
  EXPECT_FLOAT_EQ(materials.get(assets.red)->portal.controls[3], 1.0f);
  EXPECT_FLOAT_EQ(materials.get(assets.blue)->portal.controls[1], 2200.0f);
}

}  // namespace
}  // namespace skarvendel_host::app::portal
