// The view statistics: group names, the twelve heaviest groups, and the lines of cameras and lights.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "app/tracing/raytrace/perf.hpp"
#include "app/tracing/raytrace/view_stats.hpp"
#include "app/frame/scene_state.hpp"
#include "ecs/hierarchy.hpp"
#include "engine/pbr/light.hpp"
#include "engine/render/camera.hpp"
#include "engine/render/visibility.hpp"
#include "engine/time/time.hpp"
#include "app/frame/options/host_options.hpp"
#include "log_capture.hpp"

namespace skarvendel_host::app::raytrace {
namespace {

// A group name drops a trailing number in parentheses only when a space stands before it: "Tree
// (3)" and "Tree (4)" both become "Tree", while "Wall(2)" and "Rock.001" stay whole.
TEST(ViewStats, GroupNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"Tree (3)", "Tree"}, {"Tree (4)", "Tree"}, {"Rock.001", "Rock.001"}, {"Wall(2)", "Wall(2)"}, {"?", "?"}};
  for (const auto& [name, group] : cases) EXPECT_EQ(view_group_name(name), group) << name;
}

TEST(ViewStats, TwelveHeaviestGroups) {
  std::vector<std::pair<std::string, std::uint64_t>> members;
  // Thirteen groups, one more than is printed: g0 weighs 10 triangles, g1 20, and so on up to g12
  // with 130.
  for (std::uint64_t g = 0; g < 13; ++g) members.emplace_back("g" + std::to_string(g), 10 * (g + 1));
  // A second member of g12 shows that members of one name are summed: 130 + 5 = 135 triangles over
  // two instances.
  members.emplace_back("g12", 5);
  const auto lines = view_group_lines("camera", members);
  ASSERT_EQ(lines.size(), 12u);
  EXPECT_EQ(lines.front(), "view-stats   camera group instances=2 triangles=135 g12");
  EXPECT_EQ(lines.back(), "view-stats   camera group instances=1 triangles=20 g1");  // g0, the lightest, is left out
  EXPECT_TRUE(view_group_lines("point", {}).empty());
  // An entity reads as its two parts joined by "v"; the null entity has a fixed word instead of
  // numbers.
  EXPECT_EQ(entity_text(ecs::Entity::from_parts(12, 1)), "12v1");
  EXPECT_EQ(entity_text(ecs::Entity::null()), "PLACEHOLDER");
}

// Triangles are counted from the index list, 36 / 3 = 12, so the positions and indices can all
// stay zero. The expected totals below are multiples of this 12.
engine::Mesh cube_mesh() {
  engine::Mesh mesh;
  mesh.insert_attribute(engine::Mesh::ATTRIBUTE_POSITION, std::vector<engine::Vec3>(8));
  mesh.insert_indices(engine::Indices::u16(std::vector<std::uint16_t>(36, 0)));
  return mesh;
}

TEST(ViewStats, CameraAndLightLines) {
  ::setenv("SKARVENDEL_RENDER_STATS", "on", 1);
  LogCapture log;
  engine::App app;
  app.add_plugins(engine::TimePlugin{});
  engine::ManualTimePlugin clock;
  // Each update moves the clock half a second, so the 20 updates allowed below cover about ten
  // seconds of app time without real waiting.
  clock.step = std::chrono::milliseconds(500);
  app.add_plugins(std::move(clock));
  app.insert_resource(HostOptions{});
  app.init_resource<engine::Assets<engine::Mesh>>();
  // The variable is set only until the plugin has been added, so the switch must be read here and
  // not during a later update.
  add_perf_plugin(true, app);
  ::unsetenv("SKARVENDEL_RENDER_STATS");
  auto& w = app.world();
  const auto cube = w.resource_mut<engine::Assets<engine::Mesh>>().add(cube_mesh());
  const ecs::Entity root = w.spawn(WorldRoot{}, ecs::Name("World"));
  std::vector<ecs::Entity> seen;
  // The mesh entity has no name and its parent is "trunk", yet it must count under "Tree": the
  // group comes from the ancestor directly below the world root, not from the nearest name.
  for (const char* tree : {"Tree (3)", "Tree (4)"}) {
    const ecs::Entity object = w.spawn(ecs::Name(tree), ecs::ChildOf{root});
    const ecs::Entity node = w.spawn(ecs::Name("trunk"), ecs::ChildOf{object});
    seen.push_back(w.spawn(engine::Mesh3d(cube), ecs::ChildOf{node}));
  }
  // This mesh hangs directly below the root, so its own name is the group.
  seen.push_back(w.spawn(engine::Mesh3d(cube), ecs::Name("Rock.001"), ecs::ChildOf{root}));
  engine::VisibleEntities visible{seen};
  // The camera gets no name, which is why its line reads "camera=?" and is told apart by the
  // entity text.
  const ecs::Entity camera = w.spawn(engine::Camera{}, std::move(visible));
  engine::Camera off;
  // An inactive camera gets no line, even with the same three meshes in its list.
  off.is_active = false;
  w.spawn(std::move(off), engine::VisibleEntities{seen}, ecs::Name("Off"));
  w.spawn(engine::Camera{}, ecs::Name("Empty"));  // sees no mesh
  // The lights' views as the renderer lists them: a spot map that took nothing, a lamp whose faces 3 and
  // 4 both took the first tree, two cascades of a sun, and a lamp of no intensity with a face that took one.
  engine::SpotLight spot;
  spot.shadows_enabled = true;
  const ecs::Entity spot_light = w.spawn(std::move(spot));
  engine::PointLight point;
  point.shadows_enabled = true;
  // No view below names this light. It must still be reported, with its default range, six faces
  // and zero casters.
  w.spawn(std::move(point), engine::InheritedVisibility{true});
  engine::PointLight lamp;
  lamp.shadows_enabled = true;
  lamp.range = 12;
  const ecs::Entity lamp_light = w.spawn(std::move(lamp), engine::InheritedVisibility{true});
  engine::PointLight dark;
  dark.shadows_enabled = true;
  // Zero intensity alone must keep this light out of the report, since its shadows are on and one
  // of its faces took a mesh.
  dark.intensity = 0;
  const ecs::Entity dark_light = w.spawn(std::move(dark), engine::InheritedVisibility{true});
  engine::DirectionalLight sun_light;
  sun_light.shadows_enabled = true;
  const ecs::Entity sun = w.spawn(std::move(sun_light));
  using Kind = engine::ShadowViewCasters::Kind;
  // The views are written straight into the resource. Each holds the light, the kind, the camera
  // for a cascade, the face or cascade number, and the meshes taken: seen[0] and seen[1] are the
  // trees, seen[2] the rock.
  auto& views = w.resource_mut<engine::ShadowViewCasters>().views;
  views = {{sun, Kind::Cascade, camera, 0, {seen[0], seen[1]}}, {sun, Kind::Cascade, camera, 1, {seen[2]}},
           {lamp_light, Kind::CubeFace, {}, 3, {seen[0]}},      {lamp_light, Kind::CubeFace, {}, 4, {seen[0]}},
           {dark_light, Kind::CubeFace, {}, 0, {seen[2]}},      {spot_light, Kind::Spot, {}, 0, {}}};
  // Stopping at the first camera line keeps the text to a single report; the counts of exactly one
  // below depend on that.
  for (int frame = 0; frame < 20 && !log.contains("view-stats camera="); ++frame) app.update();
  const std::string text = log.text();
  EXPECT_EQ(log.count("view-stats camera="), 1u) << text;
  // Three instances of 12 triangles give 36. They share one mesh handle and carry no material, so
  // there is one distinct mesh and one pair.
  EXPECT_TRUE(log.contains("view-stats camera=? entity=" + entity_text(camera) +
                           " order=0 mesh_instances=3 triangles=36 distinct_meshes=1 mesh_material_pairs=1 "
                           "total_mesh_entities=3"))
      << text;
  // The line end after the name matters: without it "Tree (3)" would match too.
  EXPECT_TRUE(log.contains("view-stats   camera group instances=2 triangles=24 Tree\n")) << text;
  EXPECT_TRUE(log.contains("view-stats   camera group instances=1 triangles=12 Rock.001\n")) << text;
  EXPECT_FALSE(log.contains("World")) << text;
  EXPECT_EQ(log.count("view-stats point_shadow range=20.0 faces=6 mesh_instances=0 triangles=0"), 1u) << text;
  // A mesh is counted once per face that took it: the first tree on faces 3 and 4 makes two
  // instances and 24 triangles, though it is one entity.
  EXPECT_TRUE(
      log.contains("view-stats point_shadow range=12.0 faces=6 mesh_instances=2 triangles=24\n"
                   "info view-stats   point group instances=2 triangles=24 Tree\n"))
      << text;
  // One string over four lines also fixes the order: each cascade is followed by its own groups
  // before the next begins.
  EXPECT_TRUE(
      log.contains("view-stats sun cascade=0 mesh_instances=2 triangles=24\n"
                   "info view-stats   cascade0 group instances=2 triangles=24 Tree\n"
                   "info view-stats sun cascade=1 mesh_instances=1 triangles=12\n"
                   "info view-stats   cascade1 group instances=1 triangles=12 Rock.001\n"))
      << text;
  EXPECT_EQ(log.count("point_shadow"), 2u) << "the lamp of no intensity is left out\n" << text;
  // A view that took nothing prints its totals but no group line, as with the spot light and the
  // first point light.
  EXPECT_FALSE(log.contains("group instances=0")) << text;
  EXPECT_EQ(log.count("view-stats spot_shadow mesh_instances=0 triangles=0"), 1u) << text;
}

// "yes" does not turn the lines on, whereas "on" does in the test above.
TEST(ViewStats, OnlyWhenTheSwitchAsksForThem) {
  ::setenv("SKARVENDEL_RENDER_STATS", "yes", 1);
  LogCapture log;
  engine::App app;
  app.add_plugins(engine::TimePlugin{});
  engine::ManualTimePlugin clock;
  clock.step = std::chrono::milliseconds(500);
  app.add_plugins(std::move(clock));
  app.insert_resource(HostOptions{});
  add_perf_plugin(true, app);
  ::unsetenv("SKARVENDEL_RENDER_STATS");
  engine::VisibleEntities visible{{app.world().spawn(ecs::Name("Lonely"))}};
  app.world().spawn(engine::Camera{}, std::move(visible));
  // The budget line marks that a report has run. Without waiting for it, the missing view lines
  // would prove nothing.
  for (int frame = 0; frame < 20 && !log.contains("scene-budget"); ++frame) app.update();
  EXPECT_TRUE(log.contains("scene-budget")) << log.text();
  EXPECT_FALSE(log.contains("view-stats")) << log.text();
}

}  // namespace
}  // namespace skarvendel_host::app::raytrace
