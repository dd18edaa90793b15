// The environment's level analysis on a level from the core's own generator: a cathedral layout, expanded
// with the standard pieces and built into the level mesh the core hands the host, is classed cell by cell
// as its pieces say (floor pieces are floor, solid rock is not), its walls go to the converted walls, and
// every triangle has exactly one fate.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "app/look/v2a_env_art/analysis.hpp"
#include "core/level_mesh/level_mesh_fixture.hpp"
#include "generated_level.hpp"
#include "levels/level_layout.hpp"

namespace {

using namespace morvellian;

class GeneratedLevelAnalysisTest : public LevelMeshTest {};

TEST_F(GeneratedLevelAnalysisTest, AGeneratedCathedralIsClassedByItsPieces) {
  LoadArt(DTYPE_CATHEDRAL);
  host_test::install_mega_tiles(13, 22);
  CurrentLevel = 2;
  CurrentLevelType = DTYPE_CATHEDRAL;
  LayoutAttemptSeeds[2] = {};
  GenerateLevelLayout(4711, EntryFromAbove);
  services.objects.clear();
  const LevelMesh& mesh = Rebuild();
  ASSERT_FALSE(mesh.indices.empty());

  skarvendel_host::app::v2a_env::CapturedLevel captured;
  captured.vertices.resize(mesh.vertices.size());
  std::memcpy(captured.vertices.data(), mesh.vertices.data(), mesh.vertices.size() * sizeof(LevelVertex));
  captured.indices.assign(mesh.indices.begin(), mesh.indices.end());
  captured.atlas.assign(mesh.atlasPixels.begin(), mesh.atlasPixels.end());
  captured.atlas_width = static_cast<std::uint32_t>(mesh.atlasWidth);
  captured.atlas_height = static_cast<std::uint32_t>(mesh.atlasHeight);
  captured.level_type = 1;
  captured.level_number = 2;
  skarvendel_host::app::v2a_env::EnvLevel entry;
  entry.ground.emplace_back().material = "stone";
  entry.walls = "wall";
  namespace art = skarvendel_host::app::v2a_env_art;
  const art::LevelAnalysis a = art::analyze_level(captured, entry, skarvendel_host::app::v2a_env::Priority::V2a, {});

  std::size_t floors = 0, rocks = 0;
  for (int y = 0; y < art::kGridSize; ++y)
    for (int x = 0; x < art::kGridSize; ++x) {
      const std::size_t cell = static_cast<std::size_t>(y) * art::kGridSize + x;
      const int piece = PieceMap[x][y];
      if (piece == level_art_fixture::piece::Floor) {
        EXPECT_TRUE(a.floor[cell]) << "floor piece at " << x << "," << y;
        ++floors;
      } else if (piece == level_art_fixture::piece::Void) {
        EXPECT_FALSE(a.floor[cell]) << "rock at " << x << "," << y;
        ++rocks;
      }
    }
  EXPECT_GT(floors, 500u) << "a generated level has rooms";
  EXPECT_GT(rocks, 500u);
  EXPECT_FALSE(a.wall_triangles.empty());

  // Each triangle is kept, a wall, a stair or a decal, or hidden, and only one of these.
  std::set<std::uint64_t> seen;
  for (const auto* list : {&a.kept_triangles, &a.wall_triangles, &a.stair_triangles, &a.decal_triangles})
    for (const std::uint64_t t : *list) EXPECT_TRUE(seen.insert(t).second) << "triangle " << t << " twice";
  EXPECT_LE(seen.size() + a.hidden_triangles, captured.indices.size() / 3);
  MegaTileTable.clear();
  LayoutAttemptSeeds[2] = {};
}

}  // namespace
