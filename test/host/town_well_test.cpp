// The town well: the fountain it takes, the set's layout and report, and the spawn system over a world
// that shows the town, leaves it and comes back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/frame/scene_state.hpp"
#include "app/look/town_well/town_well.hpp"
#include "app/assets/v2a_env/light_anchors.hpp"
#include "app/look/v2a_env_art/apply.hpp"
#include "app/look/water/surface.hpp"
#include "engine/render/world_query.hpp"
#include "log_capture.hpp"

namespace skarvendel_host::app::town_well {
namespace {

// The place is the same in each transform, so the candidates built with it differ only in id, name
// and scale.
engine::Transform scaled(engine::Vec3 s) {
  engine::Transform t = engine::Transform::from_xyz(40.5f, 0.0f, 52.0f);
  t.scale = s;
  return t;
}

// The scale and name filters come before the choice by id. Ids 1 and 2 are both lower than the
// winner's 3, but 1 is a cottage and 2 has a z scale 0.002 away from x and y. Of the two fountains
// left, 3 beats 5 although it stands later in the list.
TEST(TownWell, TheLowestIdUniformlyScaledFountainIsTaken) {
  const ecs::Entity a{5}, b{3}, c{2};
  const std::vector<FountainCandidate> candidates{
      {a, "V2A fountain (well)", scaled({2, 2, 2.0005f})},
      {b, "V2A fountain (square)", scaled({2, 2, 2.0005f})},
      {c, "V2A fountain (bad)", scaled({2, 2, 2.002f})},
      {ecs::Entity{1}, "V2A cottage (smithy)", scaled({1, 1, 1})},
  };
  const auto found = find_town_fountain(candidates);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->entity, b) << "2.0005 is within 0.001, 2.002 is not; then the lower id";
  // Only the unevenly scaled fountain and the cottage are left here, so the search has to come
  // back empty rather than settle for the nearest match.
  EXPECT_FALSE(find_town_fountain(std::vector<FountainCandidate>{candidates[2], candidates[3]}).has_value());
  // A zero scale is uniform and has the right name, yet it is refused. The spawned primary is
  // scaled by one over the fountain's scale, which zero cannot give.
  const FountainCandidate zero{a, "V2A fountain (z)", scaled({0, 0, 0})};
  EXPECT_FALSE(find_town_fountain(std::span(&zero, 1)).has_value());
}

TEST(TownWell, AFountainOfScaleOneAndAHalfLaysOutTheSetAndReportsIt) {
  const WellSetLayout l = well_set_layout(1.5f);
  // This lift comes back twice: as the height of the primary in the report below, and as the light
  // height in the world test, whose fountain has the same scale of 1.5.
  EXPECT_NEAR(l.lift, 2.98495f, 1e-5f);
  EXPECT_FLOAT_EQ(l.k, 2.0f);
  EXPECT_NEAR(l.basins[0].height, 0.76f, 1e-6f);
  EXPECT_NEAR(l.basins[1].height, 1.85f, 1e-6f);
  EXPECT_NEAR(l.basins[0].radius, 1.44f, 1e-6f);
  EXPECT_NEAR(l.basins[0].depth, 0.28f, 1e-6f);
  EXPECT_NEAR(l.basins[1].radius, 0.7f, 1e-6f);
  EXPECT_NEAR(l.basins[1].depth, 0.16f, 1e-6f);
  // The primary takes x and z from the given position and its height from the lift. The bounce
  // stands 1.9 along x and 1.3 along z from the fountain, at height 0.7: 40 + 1.9 = 41.9 and 52 +
  // 1.3 = 53.3. Whole numbers are printed with one decimal, and the text is compared exactly, so a
  // changed word or number format fails here.
  EXPECT_EQ(town_well_report({40, 0, 52}, l, std::nullopt),
            "Town well: two bounded blue water basins; fixed 65000lm/4.4tile primary at Vec3(40.0, 2.98495, 52.0) "
            "and 20000lm/2.6tile paving bounce at Vec3(41.9, 0.7, 53.3); native Voru position None; "
            "ambient/exposure unchanged");
  EXPECT_NE(town_well_report({40, 0, 52}, l, engine::Vec3{62.5f, 0, 63.5f}).find("Some(Vec3(62.5, 0.0, 63.5))"),
            std::string::npos);
}

class TownWellWorld : public ::testing::Test {
 protected:
  // The level number is left at its default, and the tests rely on that being the town. A set
  // appears only with a nonzero in_game and a nonzero level_revision, so both are filled in.
  void SetUp() override {
    SceneState scene;
    scene.in_game = 1;
    scene.level_revision = 3;
    // The report takes its Voru position from this entity: 62.5 and 63.5 are the numbers the first
    // world test looks for in the log.
    HostEntity storyteller{};
    storyteller.kind = 2;
    storyteller.type = 4;
    storyteller.x = 62.5f;
    storyteller.z = 63.5f;
    scene.entities.push_back(storyteller);
    world.insert_resource(std::move(scene));
    fountain =
        world.spawn(v2a_env_art::V2aEnvEntity{}, engine::Name("V2A fountain (well)"), scaled({1.5f, 1.5f, 1.5f}));
  }
  // Any entity with a WellAttachment counts, whoever spawned it, so a stray added by a test shows
  // up here too.
  std::vector<ecs::Entity> primaries() {
    std::vector<ecs::Entity> out;
    engine::render::detail::for_each<ecs::Entity, const WellAttachment&>(
        world, [&](auto item) { out.push_back(std::get<0>(item)); });
    return out;
  }
  // This counts water surfaces in the whole world. The fixture spawns none itself, so the number
  // is that of the set's basins.
  std::size_t basins() {
    std::size_t n = 0;
    engine::render::detail::for_each<const water::WaterSurface&>(world, [&](const water::WaterSurface&) { ++n; });
    return n;
  }
  ecs::World world;
  ecs::Entity fountain{};
};

TEST_F(TownWellWorld, TheSetLivesWhileTheTownShowsAndIsReportedEachTimeItIsSpawned) {
  // The capture has to exist before the spawn, since the report is logged during that call.
  LogCapture log;
  spawn_town_well_water(world);
  ASSERT_EQ(primaries().size(), 1u);
  EXPECT_EQ(basins(), 2u);
  EXPECT_NE(log.text().find("native Voru position Some(Vec3(62.5, 0.0, 63.5))"), std::string::npos) << log.text();
  const ecs::Entity primary = primaries()[0];
  // The attachment names the fountain it belongs to, which ties a primary to its fountain and
  // makes a second one recognisable as a duplicate.
  EXPECT_EQ(world.get<WellAttachment>(primary)->fountain, fountain);
  // The scale undoes that of the fountain: 1.5 times 1/1.5 is 1.
  EXPECT_NEAR(world.get<engine::Transform>(primary)->scale.x, 1.0f / 1.5f, 1e-6f);
  EXPECT_EQ(world.get<v2a_env::TownWellLight>(primary)->kind, 0u);
  EXPECT_NEAR(world.get<v2a_env::TownWellLight>(primary)->height, 2.98495f, 1e-5f);
  EXPECT_EQ(world.get<v2a_env::EnvironmentLightAnchor>(primary)->kind, 3);

  // Another run keeps the set; a stray second primary of the same fountain goes.
  const ecs::Entity stray = world.spawn(WellAttachment{fountain}, engine::Transform{});
  spawn_town_well_water(world);
  // The ids are compared, not just the count, so keeping the stray and dropping the first primary
  // would fail.
  EXPECT_EQ(primaries(), std::vector<ecs::Entity>{primary});
  EXPECT_FALSE(world.is_alive(stray));

  // Leaving the town despawns the set with its children; coming back spawns and reports it again.
  world.resource_mut<SceneState>().level_number = 1;
  spawn_town_well_water(world);
  EXPECT_TRUE(primaries().empty());
  EXPECT_EQ(basins(), 0u);
  world.resource_mut<SceneState>().level_number = 0;
  // A second capture is opened for the return to town. The first one already holds a report, and
  // searching it would succeed even if nothing were logged now.
  LogCapture again;
  spawn_town_well_water(world);
  EXPECT_EQ(primaries().size(), 1u);
  EXPECT_NE(again.text().find("Town well: two bounded blue water basins"), std::string::npos);
}

TEST_F(TownWellWorld, NoSetOutsideAGameOrBeforeTheFirstLevel) {
  world.resource_mut<SceneState>().in_game = 0;
  spawn_town_well_water(world);
  EXPECT_TRUE(primaries().empty());
  // in_game is set back first, so that the zero revision alone has to keep the set away in the
  // second half.
  world.resource_mut<SceneState>().in_game = 1;
  world.resource_mut<SceneState>().level_revision = 0;
  spawn_town_well_water(world);
  EXPECT_TRUE(primaries().empty());
}

}  // namespace
}  // namespace skarvendel_host::app::town_well
