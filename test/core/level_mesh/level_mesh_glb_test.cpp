// The fixture levels as GLBs: each one written with the converter's GLB builder passes the glTF
// validator without errors, a generated level gives the same bytes twice, and the generated levels keep
// their measured sizes.
#include <algorithm>
#include <set>

#include <nlohmann/json.hpp>

#include "core/level_mesh/level_mesh_fixture.hpp"
#include "core/level_mesh/level_mesh_glb.hpp"
#include "levels/level_pieces.hpp"
#include "v2a_convert/node_tools.hpp"

namespace morvellian {
namespace {

using namespace level_art_fixture;

class LevelMeshGlbTest : public LevelMeshTest {
public:
	const LevelMesh &BuildLevel(const FixtureLevel &level)
	{
		if (level.levelType != CurrentLevelType || art == nullptr)
			LoadArt(level.levelType);
		PrepareFixtureLevel(level, services);
		return Rebuild();
	}
};

TEST_F(LevelMeshGlbTest, EveryFixtureLevelIsAGlbTheValidatorAccepts)
{
	if (auto missing = v2a_test::validator_missing("gltf-validator"))
		GTEST_SKIP() << "glTF validator not run: " << *missing;
	for (const FixtureLevel &level : FixtureLevels()) {
		SCOPED_TRACE(level.name);
		const std::vector<uint8_t> glb = level_mesh_glb::WriteLevelMeshGlb(BuildLevel(level), level.name);
		const v2a_test::ToolRun run = v2a_test::run_script("validate_gltf.mjs", glb, ".glb");
		ASSERT_EQ(run.exit_code, 0) << run.output;
		const nlohmann::json report = nlohmann::json::parse(run.output);
		EXPECT_EQ(report["numErrors"], 0) << run.output;
		EXPECT_EQ(report["numWarnings"], 0) << run.output;
	}
}

TEST_F(LevelMeshGlbTest, TheSameSeedGivesTheSameGlbTwice)
{
	const FixtureLevel level { "cathedral", DTYPE_CATHEDRAL, nullptr, 2, 4711 };
	const std::vector<uint8_t> first = level_mesh_glb::WriteLevelMeshGlb(BuildLevel(level), level.name);
	// Another level in between, and the piece images drawn afresh.
	BuildLevel({ "other", DTYPE_CATHEDRAL, nullptr, 2, 4712 });
	ClearPieceImageCaches();
	const std::vector<uint8_t> second = level_mesh_glb::WriteLevelMeshGlb(BuildLevel(level), level.name);
	EXPECT_EQ(first, second);
	EXPECT_NE(first, level_mesh_glb::WriteLevelMeshGlb(BuildLevel({ "other", DTYPE_CATHEDRAL, nullptr, 2, 4712 }), level.name));
}

TEST_F(LevelMeshGlbTest, TheTownGivesTheSameGlbTwiceAndIsNotEmpty)
{
	const FixtureLevel town { "town", DTYPE_TOWN, nullptr, 0, 0 };
	const LevelMesh &mesh = BuildLevel(town);
	EXPECT_GT(mesh.indices.size(), 10000u);
	const std::vector<uint8_t> first = level_mesh_glb::WriteLevelMeshGlb(mesh, town.name);
	ClearPieceImageCaches();
	const std::vector<uint8_t> second = level_mesh_glb::WriteLevelMeshGlb(BuildLevel(town), town.name);
	EXPECT_EQ(first, second);
}

TEST_F(LevelMeshGlbTest, GeneratedLevelsHaveACeilingOverEveryOpenTileAFullLandingAndTheirMeasuredSizes)
{
	// Measured from the generator's levels with the catalogue's mega tiles; the ceilings and the landing
	// are checked from the level's map below.
	const struct {
		const char *name;
		size_t vertices;
		size_t indices;
		int32_t atlasHeight;
		size_t squares;
		size_t walls;
		size_t doors;
	} rows[] = {
		{ "cathedral level 1 seed 123", 36064, 53376, 192, 11, 6, 9 },
		{ "cathedral level 2 seed 4711", 41488, 61512, 192, 11, 6, 14 },
		{ "cathedral level 4 seed 90210", 44400, 65880, 192, 11, 6, 11 },
	};
	const std::vector<FixtureLevel> levels = FixtureLevels();
	for (const auto &row : rows) {
		SCOPED_TRACE(row.name);
		const auto level = std::find_if(levels.begin(), levels.end(), [&row](const FixtureLevel &l) { return l.name == row.name; });
		ASSERT_NE(level, levels.end());
		const LevelMesh &mesh = BuildLevel(*level);
		EXPECT_EQ(mesh.vertices.size(), row.vertices);
		EXPECT_EQ(mesh.indices.size(), row.indices);
		EXPECT_EQ(mesh.atlasHeight, row.atlasHeight);
		EXPECT_EQ(FloorSquares.size(), row.squares);
		EXPECT_EQ(WallTiles.size(), row.walls);
		EXPECT_EQ(services.objects.size(), row.doors);
		ASSERT_EQ(TriggerCount, 2) << "one way up, one way down";

		// Quads give 6 indices per 4 vertices, triangles 3 per 3: what is left is the spiral landing, whole
		// (the disc's 32 segments a top triangle, the rings' 96 two, each segment a riser of two).
		EXPECT_EQ(3 * mesh.vertices.size() - 2 * mesh.indices.size(), 3u * (32 * 3 + 96 * 4));
		// A ceiling over every walkable tile, door tile and isolated wall tile.
		auto solid = [](int x, int y) { return x < 0 || y < 0 || x >= MapSize || y >= MapSize || (PieceFlags[PieceMap[x][y]] & PieceSolid) != 0; };
		std::set<std::pair<int, int>> doors;
		for (const LevelObject &object : services.objects)
			doors.insert({ object.x, object.y });
		auto wall = [&](int x, int y) { return solid(x, y) && !doors.contains({ x, y }); };
		size_t covered = 0;
		for (int x = 0; x < MapSize; ++x) {
			for (int y = 0; y < MapSize; ++y) {
				const bool pillar = wall(x, y) && !wall(x - 1, y) && !wall(x + 1, y) && !wall(x, y - 1) && !wall(x, y + 1);
				covered += !wall(x, y) || pillar ? 1 : 0;
			}
		}
		const auto ceilings = std::count_if(mesh.vertices.begin(), mesh.vertices.end(), [](const LevelVertex &v) { return v.ny == -1.0F; });
		EXPECT_EQ(static_cast<size_t>(ceilings), 4 * covered);
	}
}

} // namespace
} // namespace morvellian
