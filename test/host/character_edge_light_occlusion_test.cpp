// The edge light's wall test against Embree's occlusion queries on the walls of a level from the core's own
// generator: a cathedral layout built into the level mesh the core hands the host.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "app/look/character_material/edge_light.hpp"
#include "core/level_mesh/level_mesh_fixture.hpp"
#include "embree_scene.hpp"
#include "generated_level.hpp"
#include "levels/level_layout.hpp"

namespace {

using namespace morvellian;
using skarvendel_host::app::character_material::segment_blocked;
using skarvendel_host::app::character_material::WallGrid;

// Adds nothing to the level mesh fixture; it just gives this comparison its own suite name.
class EdgeLightOcclusionTest : public LevelMeshTest {};

TEST_F(EdgeLightOcclusionTest, WallDecisionsAgreeWithEmbreeOnAGeneratedCathedral) {
  LoadArt(DTYPE_CATHEDRAL);
  host_test::install_mega_tiles(13, 22);
  CurrentLevel = 1;
  CurrentLevelType = DTYPE_CATHEDRAL;
  // The layout seeds and the mega tile table are globals that outlive the test, so the seed is
  // cleared before generating and both are cleared at the end.
  LayoutAttemptSeeds[1] = {};
  GenerateLevelLayout(1234, EntryFromAbove);
  services.objects.clear();
  const LevelMesh& mesh = Rebuild();
  ASSERT_FALSE(mesh.indices.empty());
  skarvendel_host::app::level::LevelUpload upload;
  upload.vertices.resize(mesh.vertices.size());
  // The vertices are copied as raw bytes, so the core's vertex and the upload's must have the same
  // size and layout. The resize has to come first because memcpy does not grow the vector.
  std::memcpy(upload.vertices.data(), mesh.vertices.data(), mesh.vertices.size() * sizeof(LevelVertex));
  upload.indices.assign(mesh.indices.begin(), mesh.indices.end());
  upload.revision = 1;

  WallGrid grid;
  ASSERT_TRUE(refresh_wall_grid(grid, upload, {}));
  ASSERT_GT(grid.triangles.size(), 1000u) << "a generated level has walls";
  EXPECT_FALSE(refresh_wall_grid(grid, upload, {})) << "the same level keeps its grid";
  EXPECT_EQ(grid.builds, 1u);

  std::vector<std::array<float, 9>> triangles;
  // The bounds start inverted, so the first vertex replaces both ends of each range.
  float x0 = 1e9f, x1 = -1e9f, z0 = 1e9f, z1 = -1e9f, y0 = 1e9f, y1 = -1e9f;
  for (const auto& t : grid.triangles) {
    triangles.push_back({t[0].x, t[0].y, t[0].z, t[1].x, t[1].y, t[1].z, t[2].x, t[2].y, t[2].z});
    for (const auto& v : t) {
      x0 = std::min(x0, v.x), x1 = std::max(x1, v.x), z0 = std::min(z0, v.z), z1 = std::max(z1, v.z);
      y0 = std::min(y0, v.y), y1 = std::max(y1, v.y);
    }
  }
  const host_test::EmbreeScene embree(triangles);
  // The fixed seed repeats the same segments on each run, so a reported index can be reproduced.
  std::mt19937 random(99);
  std::uniform_real_distribution<float> x(x0, x1), z(z0, z1), y(y0, y1), offset(-12.0f, 12.0f);
  int blocked = 0, open = 0;
  for (int i = 0; i < 10000; ++i) {
    // Actor-to-light segments of up to a dozen tiles, and some across the whole level.
    const engine::Vec3 from{x(random), y(random), z(random)};
    // One segment in ten, 1000 of the 10000, joins two random points of the whole level. Braced
    // initialisation draws the numbers from left to right, which keeps the sequence fixed.
    const engine::Vec3 to = i % 10 == 0 ? engine::Vec3{x(random), y(random), z(random)}
                                        : engine::Vec3{from.x + offset(random), y(random), from.z + offset(random)};
    const engine::Vec3 d = to - from;
    const bool ours = segment_blocked(grid, from, to);
    // The direction is left unnormalised, so distances along the ray are fractions of the segment.
    // On a segment 12 units long, 0.015 leaves out the first 0.18 units, and 0.985 the last 0.18.
    const bool theirs = embree.occluded({from.x, from.y, from.z}, {d.x, d.y, d.z}, 0.015f, 0.985f);
    ASSERT_EQ(ours, theirs) << "segment " << i << " from " << from.x << "," << from.y << "," << from.z << " to " << to.x
                            << "," << to.y << "," << to.z;
    (ours ? blocked : open) += 1;
  }
  // Both outcomes must be frequent, or a test that gave one constant answer could agree with
  // Embree by luck.
  EXPECT_GT(blocked, 1000);
  EXPECT_GT(open, 1000);
  MegaTileTable.clear();
  LayoutAttemptSeeds[1] = {};
}

}  // namespace
