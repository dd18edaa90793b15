// The character edge light: the wall grid and its segment test, the candidates of point lights and the
// sun, the choice of the two strongest unblocked sources and the system that writes them into the rim
// materials, on a bare world.
#include <gtest/gtest.h>

#include <cstring>

#include "app/look/character_material/character_material.hpp"
#include "app/look/character_material/edge_light.hpp"
#include "app/world/entities/game_entity.hpp"
#include "app/world/level/level.hpp"
#include "app/world/lights/lights.hpp"
#include "app/frame/look/look_settings.hpp"
#include "app/frame/rt_config.hpp"
#include "app/assets/v2a_env/light_anchors.hpp"
#include "app/assets/v2a_env/v2a_env.hpp"

namespace skarvendel_host::app::character_material {
namespace {

using engine::Vec3;

// Builds an upload vertex from the two parts these tests set: the position as three floats in the
// first 12 bytes and the flags in byte 32. The other bytes stay zero.
level::LevelVertex vertex(Vec3 p, std::uint8_t flags = 0) {
  level::LevelVertex v{};
  const float xyz[3] = {p.x, p.y, p.z};
  std::memcpy(v.bytes.data(), xyz, sizeof xyz);
  v.bytes[32] = flags;
  return v;
}

// Collects triangles into a level upload. Each triangle brings its own three vertices, so flags
// given to one never reach a neighbour.
struct Walls {
  level::LevelUpload upload;
  void triangle(Vec3 a, Vec3 b, Vec3 c, std::uint8_t flags = 0) {
    // Taken before the vertices are appended: with six vertices present, the new triangle gets the
    // indices 6, 7 and 8.
    const auto base = static_cast<std::uint32_t>(upload.vertices.size());
    for (Vec3 p : {a, b, c}) upload.vertices.push_back(vertex(p, flags));
    upload.indices.insert(upload.indices.end(), {base, base + 1, base + 2});
  }
  // A wall square in the plane x = at, z from z0 to z1, y from 0 to 3.
  void wall_x(float at, float z0, float z1, std::uint8_t flags = 0) {
    // The square is split along the diagonal from its lower corner at z0 to its upper corner at
    // z1, so one wall counts as two triangles.
    triangle({at, 0, z0}, {at, 3, z0}, {at, 3, z1}, flags);
    triangle({at, 0, z0}, {at, 3, z1}, {at, 0, z1}, flags);
  }
  // Builds a new grid from nothing on each call, so one set of walls can be tried with different
  // structure rectangles.
  WallGrid grid(const std::vector<StructureRect>& rects = {}) const {
    WallGrid g;
    refresh_wall_grid(g, upload, rects);
    return g;
  }
};

engine::PointLight light(float intensity, engine::Color color = engine::Color::white()) {
  engine::PointLight l;
  l.intensity = intensity;
  l.color = color;
  // With this range a light 30 units away gives no candidate, while the ones placed 1 to 3 units
  // away do.
  l.range = 20;
  return l;
}

// --- The walls ---

TEST(EdgeLightWalls, TheGridKeepsOnlySteepUnflaggedTrianglesOutsideStructures) {
  Walls w;
  w.wall_x(2, -1, 1);                              // 2 kept
  w.triangle({0, 0, 0}, {1, 0, 0}, {0, 0, 1});     // a floor
  // The triangle rises 0.5 over a run of 1. Its unit normal has a vertical part of about 0.89, far
  // nearer to a floor's than to a wall's.
  w.triangle({0, 0, 0}, {1, 0.5f, 0}, {0, 0, 1});  // a gentle slope
  w.wall_x(3, -1, 1, 0x01);                        // flagged
  w.wall_x(4, -1, 1, 0x08);
  w.wall_x(5, -1, 1, 0x20);
  w.wall_x(6, -1, 1, 0x40);                       // 2 kept: not a wall flag
  // The three points lie on one line, so the triangle has no area and no normal from which to
  // judge its steepness.
  w.triangle({7, 0, 0}, {7, 1, 0}, {7, 2, 0});    // degenerate
  w.triangle({8, 0, 0}, {8, 1, 0}, {8, 0, 400});  // over 256 cells along z
  // A NaN coordinate belongs to no cell, and converting it to an integer is undefined in C++, so
  // the triangle has to be refused before its cells are worked out.
  w.triangle({9, 0, 0}, {9, 1, 0}, {9, 0, std::nanf("")});
  // The upload holds 45 vertices by now: five walls of six and five single triangles of three.
  // Index 999 is therefore far out of bounds.
  w.upload.indices.insert(w.upload.indices.end(), {0, 1, 999});  // an index past the vertices
  // This pair must stay the last entry. Indices are read in threes, so anything appended after it
  // would be grouped wrongly.
  w.upload.indices.insert(w.upload.indices.end(), {0, 1});       // a trailing pair
  // The four are the two triangles at x = 2 and the two at x = 6.
  EXPECT_EQ(w.grid().triangles.size(), 4u);
  // The rectangle has no width along x: it starts and ends at 6. The wall lies right on that bound
  // and is still dropped, which leaves the two triangles at x = 2.
  EXPECT_EQ(w.grid({{6, -1, 6, 0}}).triangles.size(), 2u) << "centred in a structure rectangle (bounds included)";
  const WallGrid g = w.grid();
  // Cells are keyed by x and z. The wall at x = 2 runs from z = -1 to 1 and is found at both ends,
  // while the flagged wall at x = 3 leaves no cell behind.
  EXPECT_TRUE(g.cells.contains(wall_cell_key(2, -1)));
  EXPECT_TRUE(g.cells.contains(wall_cell_key(2, 1)));
  EXPECT_FALSE(g.cells.contains(wall_cell_key(3, 0)));
}

TEST(EdgeLightWalls, ATriangleBlocksOnItsEdgeButNotAtTheVeryEnds) {
  // A right triangle in the plane x = 1 with legs of length 2, so u and v are y / 2 and z / 2. The
  // point (1, 1) gives 0.5 + 0.5 = 1, and (1.1, 1.1) gives 1.1 and misses.
  const std::array<Vec3, 3> t{Vec3{1, 0, 0}, Vec3{1, 2, 0}, Vec3{1, 0, 2}};
  EXPECT_TRUE(triangle_blocks_segment(t, {0, 1, 1}, {3, 1, 1})) << "u + v = 1 exactly";
  EXPECT_TRUE(triangle_blocks_segment(t, {0, 0.5f, 0.5f}, {3, 0.5f, 0.5f}));
  EXPECT_FALSE(triangle_blocks_segment(t, {0, 1.1f, 1.1f}, {3, 1.1f, 1.1f})) << "past the edge";
  // These segments are one unit long, so t is simply the distance from the start to the plane: 1 -
  // 0.99 = 0.01. The near cut-off lies between this case and the next.
  EXPECT_FALSE(triangle_blocks_segment(t, {0.99f, 0.5f, 0.5f}, {1.99f, 0.5f, 0.5f})) << "t = 0.01";
  EXPECT_TRUE(triangle_blocks_segment(t, {0.98f, 0.5f, 0.5f}, {1.98f, 0.5f, 0.5f})) << "t = 0.02";
  EXPECT_FALSE(triangle_blocks_segment(t, {0.01f, 0.5f, 0.5f}, {1.01f, 0.5f, 0.5f})) << "t = 0.99";
  // The segment stays in the plane x = 0 and never reaches x = 1. Its direction is at right angles
  // to the normal, so there is no t to solve for.
  EXPECT_FALSE(triangle_blocks_segment(t, {0, 0.5f, 0.5f}, {0, 1.5f, 0.5f})) << "parallel";
}

// --- The candidates ---

TEST(EdgeLightCandidates, PointLightsAndTheSunGiveCappedColoursAndUnitDirections) {
  const Vec3 centre{0, 0.9f, 0};
  // Both lights have the same intensity and the same distance from the centre, so the hero flag is
  // all that can change colour and luminance.
  const auto game = point_light_candidate(light(5000), {3, 0.9f, 0}, centre, false);
  const auto hero = point_light_candidate(light(5000), {-3, 0.9f, 0}, centre, true);
  ASSERT_TRUE(game && hero);
  for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(hero->color[i], game->color[i] * 0.12f);
  EXPECT_FLOAT_EQ(hero->luminance, game->luminance * 0.12f);
  EXPECT_FLOAT_EQ(game->direction.x, 1.0f);
  EXPECT_FLOAT_EQ(hero->direction.x, -1.0f);

  // A light at the centre itself leaves a zero vector, which cannot be normalised, so a fixed +Z
  // direction is given in its place.
  const auto inside = point_light_candidate(light(5000), centre, centre, false);
  ASSERT_TRUE(inside);
  EXPECT_EQ(inside->direction, (Vec3{0, 0, 1}));

  const auto bright =
      point_light_candidate(light(1e9f, engine::Color::linear_rgba(1, 1e-6f, -2)), {1, 0.9f, 0}, centre, false);
  ASSERT_TRUE(bright);
  EXPECT_FLOAT_EQ(bright->color[0], 180.0f) << "point channels stop at 180";
  EXPECT_LT(bright->color[1], 180.0f);
  EXPECT_FLOAT_EQ(bright->color[2], 0.0f) << "negative channels count as 0";

  EXPECT_FALSE(point_light_candidate(light(5000), {30, 0.9f, 0}, centre, false)) << "out of range";
  EXPECT_FALSE(point_light_candidate(light(5000, engine::Color::linear_rgba(0, 0, 0)), {1, 0.9f, 0}, centre, false));

  // Each channel is the colour times the illuminance times 0.05. Red would be 1250 and green 625,
  // so both stop at the cap, while blue is 0.01 * 25000 * 0.05 = 12.5.
  const auto sun = sun_candidate(engine::Color::linear_rgba(1, 0.5f, 0.01f), 25000, {0, 2, 0}, centre);
  ASSERT_TRUE(sun);
  EXPECT_FLOAT_EQ(sun->color[0], 100.0f) << "sun channels stop at 100";
  EXPECT_FLOAT_EQ(sun->color[1], 100.0f);
  EXPECT_FLOAT_EQ(sun->color[2], 12.5f);
  // The direction was passed in with length 2 and comes back as a unit vector.
  EXPECT_EQ(sun->direction, (Vec3{0, 1, 0}));
  EXPECT_NEAR(sun->position.y, 24.9f, 1e-5f);
  EXPECT_FALSE(sun_candidate(engine::Color::white(), 0, {0, 1, 0}, centre));
}

TEST(EdgeLightCandidates, TheTwoStrongestUnblockedSourcesWin) {
  const Vec3 centre{0, 0.9f, 0};
  // The three lights are equally far from the centre, so intensity alone ranks them: index 1, then
  // 2, then 0.
  std::vector<EdgeLightCandidate> c;
  for (auto [intensity, at] :
       {std::pair{3000.0f, Vec3{-3, 1, 0}}, std::pair{9000.0f, Vec3{3, 1, 0}}, std::pair{6000.0f, Vec3{0, 1, 3}}})
    c.push_back(*point_light_candidate(light(intensity), at, centre, false));
  // A grid that was never built holds no walls and blocks nothing.
  const WallGrid open;
  ActorEdgeLights chosen = choose_edge_lights(c, centre, open);
  EXPECT_EQ(chosen.color0, c[1].color);
  EXPECT_EQ(chosen.color1, c[2].color);
  EXPECT_FLOAT_EQ(chosen.direction0[0], c[1].direction.x);

  Walls w;
  // The segment to the light at x = 3 crosses this wall halfway, at a height of about 0.95. The
  // other two segments never reach x = 1.5.
  w.wall_x(1.5f, -1, 1);  // between the actor and the strongest light
  chosen = choose_edge_lights(c, centre, w.grid());
  EXPECT_EQ(chosen.color0, c[2].color) << "the wall passes over the strongest";
  EXPECT_EQ(chosen.color1, c[0].color) << "and the third takes its place";

  // Keeps the weakest of the three, which now takes the first place for want of a rival.
  c.resize(1);
  chosen = choose_edge_lights(c, centre, open);
  EXPECT_EQ(chosen.color1, (std::array<float, 3>{})) << "a missing source is zeros";
  EXPECT_EQ(chosen.direction1, (std::array<float, 3>{}));

  // Equal power at equal distance: the hero light ranks below the game light, whichever comes first.
  const auto hero = *point_light_candidate(light(5000), {-2, 0.9f, 0}, centre, true);
  const auto game = *point_light_candidate(light(5000), {2, 0.9f, 0}, centre, false);
  // The hero light goes in first and still comes out second, so the order of the list does not
  // decide.
  chosen = choose_edge_lights({hero, game}, centre, open);
  EXPECT_EQ(chosen.color0, game.color);
  EXPECT_EQ(chosen.color1, hero.color);
}

// Covers the comparison that decides whether a newly computed uniform is worth writing. Each case
// begins again from a copy of u, so one field differs at a time.
TEST(EdgeLightCandidates, SmallChangesLeaveTheMaterialAlone) {
  CharacterRimUniform u;
  u.source0 = {10, 5, 1, 0};
  u.direction0 = {1, 0, 0, 0};
  u.shape = {0.8f, 4.5f, 0.08f, 0.04f};
  CharacterRimUniform n = u;
  EXPECT_TRUE(edge_light_settled(u, n));
  // The largest channel is 10, which allows a change of about 1.2. The step of 1.1 passes and the
  // next one, 1.5, does not.
  n.source0[0] = 11.1f;  // within 12 % of the largest channel
  EXPECT_TRUE(edge_light_settled(u, n));
  n.source0[0] = 11.5f;
  EXPECT_FALSE(edge_light_settled(u, n));
  n = u;
  // Directions have an absolute tolerance, which lies between 0.019 and 0.03 for each component.
  n.direction0[1] = 0.019f;
  EXPECT_TRUE(edge_light_settled(u, n));
  n.direction0[1] = 0.03f;
  EXPECT_FALSE(edge_light_settled(u, n));
  n = u;
  n.shape[3] = 0.05f;
  EXPECT_FALSE(edge_light_settled(u, n)) << "the shape must match exactly";
  n = u;
  // The fourth component of source0 carries the debug view and not a colour, so the colour
  // tolerance must not apply to it.
  n.source0[3] = 1;
  EXPECT_FALSE(edge_light_settled(u, n)) << "and the debug view";
  n = u;
  n.source1 = {0.0005f, 0, 0, 0};
  EXPECT_TRUE(edge_light_settled(u, n)) << "a tiny source from nothing";
}

// --- The system ---

class EdgeLightSystemTest : public ::testing::Test {
 protected:
  // Links an actor to a rim material without any mesh. The system finds the material in the
  // surface cache and the actor through entity id 7, so the id in the entry and the one on the
  // entity must agree. No rim pass exists here, and such a material is still written to.
  void SetUp() override {
    world.insert_resource(engine::Assets<RimMaterial>{});
    world.insert_resource(SurfaceCache{});
    world.insert_resource(CharacterSurfaceSettings{});
    actor = world.spawn(entities::GameEntity{7, 1}, engine::GlobalTransform::from_translation({0, 0, 0}));
    rim = world.resource_mut<engine::Assets<RimMaterial>>().add(
        rim_material({}, SurfaceClass::Metal, 0.04f, CharacterSurfaceSettings{}));
    SurfaceEntry entry;
    entry.rim = rim;
    entry.entity_id = 7;
    entry.surface_class = SurfaceClass::Metal;
    world.resource_mut<SurfaceCache>().entries.emplace(SurfaceKey{{}, SurfaceClass::Metal, 1, 7}, entry);
  }
  // The inherited visibility is set by hand because no visibility propagation runs on this bare
  // world.
  ecs::Entity game_light(float intensity, Vec3 at) {
    return world.spawn(light(intensity), lights::GameLight{}, engine::GlobalTransform::from_translation(at),
                       engine::InheritedVisibility{true});
  }
  const CharacterRimUniform& uniform() {
    return world.resource<engine::Assets<RimMaterial>>().get(rim)->extension.edge_light;
  }
  // A running total since the stats began, so the tests compare it before and after an update.
  std::uint64_t writes() { return world.resource<EdgeLightStats>().material_writes; }
  std::uint64_t builds() { return world.resource<EdgeLightStats>().grid_builds; }

  // Declared before the handle so that it is destroyed after it: the handle is released while the
  // asset store still exists.
  ecs::World world;
  ecs::Entity actor;
  engine::Handle<RimMaterial> rim;
};

TEST_F(EdgeLightSystemTest, TheStrongestLightsAreWrittenOnceWhileNothingMoves) {
  game_light(5000, {2, 0.9f, 0});
  // This light is ten times as strong at the same distance, so it would take the first place if it
  // counted.
  world.spawn(light(50000), engine::GlobalTransform::from_translation({-2, 0.9f, 0}),
              engine::InheritedVisibility{true});  // not one of the lights
  update_character_edge_lights(world);
  const CharacterRimUniform u = uniform();
  EXPECT_GT(u.source0[0], 0.0f);
  // The actor stands at the origin and the lights are judged from 0.9 above it. A light at that
  // height therefore gives a level direction of exactly 1 along x.
  EXPECT_FLOAT_EQ(u.direction0[0], 1.0f);
  EXPECT_EQ(u.source1, (std::array<float, 4>{})) << "only game, spell, spill and hero lights count";
  // The first number is the default strength of 0.8 scaled by metal's 0.6; the last is the alpha
  // cutoff passed in SetUp.
  EXPECT_EQ(u.shape, (std::array<float, 4>{0.8f * 0.6f, 4.5f, 0.08f, 0.04f}));
  EXPECT_EQ(writes(), 1u);
  update_character_edge_lights(world);
  EXPECT_EQ(writes(), 1u) << "still lights upload nothing";

  // A hidden light is passed over.
  world.insert(game_light(8000, {0, 0.9f, -2}), engine::Visibility::Hidden);
  update_character_edge_lights(world);
  EXPECT_EQ(writes(), 1u);

  // With ray-traced lighting only lights with a proxy count, and the sun is the ray-traced one.
  look::LookSettings look;
  // From here on the game light drops out because it has no proxy, and the update must clear the
  // source written earlier instead of leaving it.
  look.rt_active = true;
  world.insert_resource(look);
  engine::DirectionalLight sun;
  sun.illuminance = 1000;
  world.spawn(engine::DirectionalLight(sun), lights::Sun{}, engine::GlobalTransform::from_translation({}),
              engine::InheritedVisibility{true});
  update_character_edge_lights(world);
  EXPECT_EQ(uniform().source0, (std::array<float, 4>{})) << "no proxy, no raster sun";
  world.spawn(engine::DirectionalLight(sun), raytrace::RtSun{}, engine::GlobalTransform::from_translation({}),
              engine::InheritedVisibility{true});
  update_character_edge_lights(world);
  // 1000 * 0.05 = 50, which is below the sun's cap of 100.
  EXPECT_FLOAT_EQ(uniform().source0[0], 50.0f);
  EXPECT_FLOAT_EQ(uniform().direction0[2], 1.0f) << "the light's +Z points at the sun";
}

TEST_F(EdgeLightSystemTest, ASpillWhoseAnchorFacesAwayIsIgnored) {
  // The actor is at z = 0, the spill at 2 and the anchor at 3. The anchor is not rotated, so it
  // looks towards larger z, away from both.
  const ecs::Entity anchor = world.spawn(v2a_env::EnvironmentLightAnchor{{1, 1, 1}, 1.0f, 1},
                                         engine::GlobalTransform::from_translation({0, 0.9f, 3}));
  // The anchor's +Z points away from the actor (towards +z).
  world.spawn(light(5000), lights::EnvironmentSpill{anchor}, engine::GlobalTransform::from_translation({0, 0.9f, 2}),
              engine::InheritedVisibility{true});
  update_character_edge_lights(world);
  EXPECT_EQ(uniform().source0, (std::array<float, 4>{}));
  // The spill still names the despawned entity. With no transform to read there is no facing to
  // test, so the spill is judged as a plain light at z = 2.
  world.despawn(anchor);
  update_character_edge_lights(world);
  EXPECT_GT(uniform().source0[0], 0.0f) << "a spill whose anchor is gone counts";
  EXPECT_FLOAT_EQ(uniform().direction0[2], 1.0f);
}

TEST_F(EdgeLightSystemTest, TheGridIsBuiltOnlyWhenTheGeometryOrTheStructuresChange) {
  Walls w;
  // The wall stands at x = 1, halfway between the actor and the light at x = 2.
  w.wall_x(1, -1, 1);
  w.upload.revision = 3;
  world.insert_resource(w.upload);
  game_light(5000, {2, 0.9f, 0});
  update_character_edge_lights(world);
  EXPECT_EQ(builds(), 1u);
  EXPECT_EQ(uniform().source0, (std::array<float, 4>{})) << "the wall is in the way";
  for (int i = 0; i < 5; ++i) update_character_edge_lights(world);
  EXPECT_EQ(builds(), 1u) << "an unchanged level keeps its grid";

  v2a_env::V2aEnvState env;
  // The wall at x = 1 lies on the upper x bound of this rectangle, and the bounds belong to it.
  env.structure_rects = {{0, -1, 1, 0}};
  env.enabled = true;
  world.insert_resource(env);
  update_character_edge_lights(world);
  EXPECT_EQ(builds(), 2u);
  EXPECT_GT(uniform().source0[0], 0.0f) << "a converted structure covers the classic wall";
  // The list of rectangles itself stays filled. What changes is the set in use, from one rectangle
  // to none, and that alone calls for a new grid.
  world.resource_mut<v2a_env::V2aEnvState>().enabled = false;
  update_character_edge_lights(world);
  EXPECT_EQ(builds(), 3u) << "switching the environment off empties the rectangles in use";
  // The vertices are the same as before: the revision number is what tells the system that the
  // geometry changed.
  world.resource_mut<level::LevelUpload>().revision = 4;
  update_character_edge_lights(world);
  EXPECT_EQ(builds(), 4u);
}

TEST_F(EdgeLightSystemTest, HiddenRimPassesKeepTheirSourcesAndAGoneActorGetsNone) {
  // The pass shares the handle held by the cache entry, which is how the system learns that
  // nothing on screen uses the material.
  const ecs::Entity pass =
      world.spawn(CharacterRimPass{}, engine::MeshMaterial3d<RimMaterial>{rim}, engine::InheritedVisibility{false});
  game_light(5000, {2, 0.9f, 0});
  update_character_edge_lights(world);
  EXPECT_EQ(writes(), 0u) << "every pass of the material is hidden";
  world.get_mut<engine::InheritedVisibility>(pass)->visible = true;
  update_character_edge_lights(world);
  EXPECT_EQ(writes(), 1u);
  // The cache entry for id 7 remains, but no entity carries that id any more. The sources must be
  // cleared, or the rim would keep showing the last light.
  world.despawn(actor);
  update_character_edge_lights(world);
  EXPECT_EQ(uniform().source0, (std::array<float, 4>{}));
}

}  // namespace
}  // namespace skarvendel_host::app::character_material
