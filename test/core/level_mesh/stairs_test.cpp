// Stairs: the direction a stair climbs and its kind, the treads, risers and walls of plain up and down
// stairs, and the cathedral's tiered stair with its landing, its flights and the landing's segments over
// solid tiles.
#include "level_mesh/stairs.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/level_mesh/level_mesh_fixture.hpp"

namespace morvellian {
namespace {

using level_art_fixture::BuildTileMap;

/// The builder flags of every stair face.
constexpr uint32_t StairFlags = 0x20000;

class StairsTest : public LevelMeshTest {
public:
	void SetUp() override
	{
		LevelMeshTest::SetUp();
		wallTexelHeight = 160;
		std::memset(state.stairKindGrid, 0, sizeof(state.stairKindGrid));
		std::memset(state.stairDirectionGrid, 0, sizeof(state.stairDirectionGrid));
	}
	void Build(int x, int y, bool up, bool tiered)
	{
		BuildStairTile(state, builder, x, y, up, tiered, doors, 0);
	}
	/// Up-facing floor-square vertices at a height.
	size_t TopsAt(float height) const
	{
		return static_cast<size_t>(std::count_if(builder.vertices.begin(), builder.vertices.end(), [height](const LevelBuildVertex &v) {
			return v.atlasKind == AtlasFloorSquare && v.vertex.ny == 1.0F && std::abs(v.vertex.y - height) < 1e-4F;
		}));
	}

	LevelMeshBuilder builder;
	std::vector<DoorCell> doors = std::vector<DoorCell>(MapSize * MapSize);
};

TEST_F(StairsTest, AStairClimbsTowardTheFirstWallOfMinusZMinusXPlusXPlusZ)
{
	const struct {
		const char *name;
		std::vector<std::string> map; ///< at (10, 10); the stair at (12, 12) unless said
		int x, y;
		bool up;
		bool tiered;
		int8_t kind;
		uint8_t direction;
		size_t vertices;
	} cases[] = {
		{ "down stair, all open", { ".....", ".....", ".....", ".....", "....." }, 12, 12, false, false, -1, 3, 12 * 4 },
		{ "up stair, wall west", { ".....", ".....", ".#...", ".....", "....." }, 12, 12, true, false, 1, 1, 16 * 4 },
		{ "up stair at the map's edge", { "....." }, 0, 10, true, false, 1, 1, 16 * 4 },
		{ "spiral piece with its wall east", { ".....", ".....", "...#.", ".....", "....." }, 12, 12, true, true, 1, 0, 16 * 4 },
		{ "a down stair on the spiral piece", { ".....", "..#..", ".....", ".....", "....." }, 12, 12, false, true, -1, 3, 12 * 4 },
		{ "everything open: -Z", { ".....", ".....", ".....", ".....", "....." }, 12, 12, true, false, 1, 3, 16 * 4 },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		BuildTileMap(c.x == 0 ? 0 : 10, 10, c.map, level_art_fixture::piece::Floor);
		builder = {};
		Build(c.x, c.y, c.up, c.tiered);
		EXPECT_EQ(state.stairKindGrid[c.y][c.x], c.kind);
		EXPECT_EQ(state.stairDirectionGrid[c.y][c.x], c.direction);
		EXPECT_EQ(builder.vertices.size(), c.vertices);
		EXPECT_EQ(builder.indices.size(), c.vertices / 4 * 6);
	}
}

TEST_F(StairsTest, PlainStairsStepFromTheEdgeAwayFromTheWall)
{
	// Up toward +X: four treads 0.1 apart, risers facing -X, side walls only below the treads.
	BuildTileMap(10, 10, { ".....", ".....", "...#.", ".....", "....." }, level_art_fixture::piece::Floor);
	Build(12, 12, true, false);
	ASSERT_EQ(state.stairDirectionGrid[12][12], 0);
	for (int i = 0; i < 4; ++i) {
		const LevelBuildVertex &tread = builder.vertices[16 * i]; // tread, riser, two side walls per step
		EXPECT_NEAR(tread.vertex.y, 0.1F * static_cast<float>(i + 1), 1e-5F) << i;
		EXPECT_NEAR(tread.vertex.x, 12 + 0.25F * static_cast<float>(i), 1e-5F) << i;
		EXPECT_EQ((tread.vertex.packed >> 8) & 0xFF, i % 2 == 0 ? 134u : 114u) << i;
		EXPECT_EQ(tread.vertex.packed & 0xFFFF00FF, 0x20000u);
		const LevelBuildVertex &riser = builder.vertices[16 * i + 4];
		EXPECT_EQ(riser.vertex.nx, -1.0F);
		EXPECT_NEAR(riser.vertex.x, 12 + 0.25F * static_cast<float>(i), 1e-5F);
		EXPECT_EQ(riser.atlasIndex, -1);
		EXPECT_NEAR(builder.vertices[16 * i + 8].vertex.z, 12.0F, 1e-5F);
		EXPECT_NEAR(builder.vertices[16 * i + 12].vertex.z, 13.0F, 1e-5F);
	}

	// Down toward -Z (all open): treads sink 0.12 each, darker step by step, in a walled pit.
	builder = {};
	BuildTileMap(10, 10, { ".....", ".....", ".....", ".....", "....." }, level_art_fixture::piece::Floor);
	Build(12, 12, false, false);
	for (int i = 0; i < 4; ++i) {
		const LevelBuildVertex &tread = builder.vertices[8 * i];
		EXPECT_NEAR(tread.vertex.y, -0.12F * static_cast<float>(i + 1), 1e-5F) << i;
		EXPECT_NEAR(std::max(builder.vertices[8 * i].vertex.z, builder.vertices[8 * i + 2].vertex.z), 13 - 0.25F * static_cast<float>(i), 1e-5F);
		const float shade = (0.95F - 0.1F * static_cast<float>(i)) * (i % 2 == 0 ? 1.0F : 0.85F);
		EXPECT_EQ((tread.vertex.packed >> 8) & 0xFF, static_cast<uint32_t>(shade * 128)) << i;
		EXPECT_EQ(builder.vertices[8 * i + 4].vertex.nz, -1.0F) << "a down riser faces along the stair";
	}
	for (size_t v = 32; v < 48; ++v) {
		EXPECT_TRUE(builder.vertices[v].vertex.y == 0.0F || std::abs(builder.vertices[v].vertex.y + 0.48F) < 1e-5F);
		EXPECT_EQ((builder.vertices[v].vertex.packed >> 8) & 0xFF, 44u);
	}
}

TEST_F(StairsTest, TheTieredStairHasALandingOfFourTiersAndTwoFlightsToTheWallHeight)
{
	const std::vector<std::string> room = { "###########", "###########", "###########", "#....U....#", "#.........#", "#.........#",
		"#.........#", "###########" };
	BuildTileMap(45, 47, room, level_art_fixture::piece::Void);
	Build(50, 50, true, true);
	EXPECT_EQ(state.stairKindGrid[50][50], 2);
	EXPECT_EQ(state.stairDirectionGrid[50][50], 3);
	// 32 segments per tier: the disc one top triangle, each ring two; every segment a riser of two.
	const size_t landing = (32 * 3 + 3 * 32 * 4) * 3;
	const size_t flights = (4 * 8 + 4) * 4;
	EXPECT_EQ(builder.vertices.size(), landing + flights);
	EXPECT_EQ(builder.indices.size(), landing + flights / 4 * 6);
	constexpr float s = TieredStepHeight;
	for (int tier = 1; tier <= 4; ++tier)
		EXPECT_EQ(TopsAt(static_cast<float>(tier) * s), tier == 4 ? 32u * 3 : 32u * 6) << tier;
	float highestTread = 0;
	float lastTreadZ = 100;
	for (const LevelBuildVertex &v : builder.vertices) {
		if (v.atlasKind != AtlasFloorSquare || v.vertex.y < highestTread)
			continue;
		highestTread = v.vertex.y;
		lastTreadZ = std::min(lastTreadZ, v.vertex.z);
	}
	EXPECT_NEAR(highestTread, LevelWallHeight, 1e-5F) << "twelve steps reach the wall top";
	EXPECT_NEAR(lastTreadZ, 48.0F, 1e-5F) << "at the -Z edge of row y - 2";
	EXPECT_EQ(TopsAt(12 * s), 2u * 4);
	// The flight's side walls take the wall tile of the piece beside them.
	EXPECT_EQ(WallTiles.size(), 1u);
	EXPECT_EQ(WallTileUse[0], 4);

	// A solid tile under half of the disc takes those segments away and leaves the outer rings alone.
	builder = {};
	PieceMap[51][50] = level_art_fixture::piece::WallA;
	Build(50, 50, true, true);
	EXPECT_EQ(TopsAt(4 * s), 16u * 3);
	EXPECT_EQ(TopsAt(2 * s), 32u * 6);
	EXPECT_EQ(TopsAt(s), 32u * 6);
	// A door on that tile opens it again.
	builder = {};
	doors[50 * MapSize + 51].isDoor = 1;
	Build(50, 50, true, true);
	EXPECT_EQ(TopsAt(4 * s), 32u * 3);
}

TEST_F(StairsTest, EveryVerticalFaceOfAStairShowsOpaqueWallArt)
{
	// The level material drops transparent texels: a riser, side or pit wall that took the transparent top
	// rows of its wall tile would be a hole in the stair (the tiered flights' risers were, above the heights
	// the wall tile maps).
	const std::vector<level_art_fixture::FixtureLevel> levels = level_art_fixture::FixtureLevels();
	for (const char *name : { "spiral landing", "catacomb rooms", "cathedral level 1 seed 123" }) {
		SCOPED_TRACE(name);
		const auto level = std::find_if(levels.begin(), levels.end(), [name](const auto &l) { return l.name == name; });
		ASSERT_NE(level, levels.end());
		LoadArt(level->levelType);
		PrepareFixtureLevel(*level, services);
		const LevelMesh &mesh = Rebuild();
		size_t faces = 0;
		std::vector<std::string> holes;
		for (size_t i = 0; i + 2 < mesh.indices.size(); i += 3) {
			const LevelVertex *corners[] = { &mesh.vertices[mesh.indices[i]], &mesh.vertices[mesh.indices[i + 1]], &mesh.vertices[mesh.indices[i + 2]] };
			if ((corners[0]->packed & 0xFFFF00FFU) != StairFlags || corners[0]->ny != 0.0F)
				continue;
			++faces;
			bool opaque = AtlasColourAt((corners[0]->u + corners[1]->u + corners[2]->u) / 3, (corners[0]->v + corners[1]->v + corners[2]->v) / 3)[3] == 255;
			for (const LevelVertex *c : corners)
				opaque = opaque && AtlasColourAt(c->u, c->v)[3] == 255;
			if (!opaque)
				holes.push_back(std::to_string(corners[0]->x) + ", " + std::to_string(corners[0]->y) + ", " + std::to_string(corners[0]->z));
		}
		EXPECT_GT(faces, 0u);
		EXPECT_TRUE(holes.empty()) << holes.size() << " of " << faces << " faces, the first at (" << holes.front() << ")";
	}
	MegaTileTable.clear();
}

} // namespace
} // namespace morvellian
