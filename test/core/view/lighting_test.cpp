// Lights stamped into the light map with falloff and sub-tile offsets, the light list, and vision.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <utility>

#include "view/lighting.hpp"

namespace morvellian {
namespace {

// Checks how lights are stamped into the light map, how the light list and the vision list change,
// and which shading tables a level type gets. Levels run from 0, the brightest, to 15, which is
// dark. The hooks handed to the lighting code answer from the globals declared here, so a test
// sets up a level by writing to them. Some tests stamp directly with ApplyLightToMap; others
// change the lists and then call ProcessLightList or ProcessVisionList, after which they look at
// the maps. The last test stands outside the fixture and reads the tables straight from
// BuildLightTables.
uint8_t levelType;
std::set<std::pair<int, int>> solidTiles;
uint8_t dungeonFlags[MapSize][MapSize];

/// The tables as the light-table builder makes them for ordinary levels.
void BuildTestTables()
{
	// Radius index r reaches 8 * (r + 1) distance units, eight to a tile, and everything past that
	// is 15.
	for (int r = 0; r < 16; ++r) {
		for (int d = 0; d < 128; ++d) {
			if (d > 8 * (r + 1)) {
				LightFalloffTable[r][d] = 15;
				continue;
			}
			const double f = static_cast<double>(d) / (8.0 * (r + 1));
			// lround takes halves away from zero: r = 5, d = 40 gives 12.5 and so 13, the level
			// expected five tiles from a radius 5 light.
			LightFalloffTable[r][d] = static_cast<uint8_t>(std::lround(15.0 * f));
		}
	}
	// The first two indices are the light's sub-tile point in eighths, the last two the tile
	// distance from it. The cast truncates, so sqrt(128) = 11.3 is stored as 11. The largest
	// value, 169, fits a byte but lies past the 128 distances filled above.
	for (int ox = 0; ox < 8; ++ox)
		for (int oy = 0; oy < 8; ++oy)
			for (int x = 0; x < 16; ++x)
				for (int y = 0; y < 16; ++y)
					ConeDistanceTable[ox][oy][x][y] = static_cast<uint8_t>(
					    std::sqrt(static_cast<double>((8 * x - ox) * (8 * x - ox) + (8 * y - oy) * (8 * y - oy))));
}

class LightingTest : public testing::Test {
protected:
	void SetUp() override
	{
		// Rebuilt for every test, because OwnTileOnNestAndCrypt writes into the falloff table and
		// BuildLightTables replaces the tables.
		BuildTestTables();
		levelType = 1;
		solidTiles.clear();
		std::memset(dungeonFlags, 0, sizeof(dungeonFlags));
		std::memset(LightMap, 15, sizeof(LightMap));
		std::memset(PreLightMap, 15, sizeof(PreLightMap));
		LightingHooks hooks;
		hooks.levelType = [] { return levelType; };
		hooks.pieceIsSolid = [](Point t) { return solidTiles.contains({ t.x, t.y }); };
		hooks.dungeonFlags = dungeonFlags;
		// The set that was installed before comes back from the call and is held for TearDown.
		previous = SetLightingHooks(hooks);
		ResetLighting();
	}
	void TearDown() override { SetLightingHooks(previous); }

	static int LitTiles()
	{
		int count = 0;
		for (auto &column : LightMap)
			for (uint8_t level : column)
				count += level < 15 ? 1 : 0;
		return count;
	}

	LightingHooks previous;
};

TEST_F(LightingTest, StampFalloffAroundALight)
{
	ApplyLightToMap({ 50, 50 }, 5, {});
	EXPECT_EQ(LightMap[50][50], 0);
	// One tile away: distance 8 of radius 5 (8 x 6 = 48): round(15 x 8 / 48) = 3 in every direction.
	EXPECT_EQ(LightMap[51][50], 3);
	EXPECT_EQ(LightMap[49][50], 3);
	EXPECT_EQ(LightMap[50][51], 3);
	EXPECT_EQ(LightMap[50][49], 3);
	// Diagonal: sqrt(128) = 11 -> round(15 x 11 / 48) = 3; six tiles away nothing.
	EXPECT_EQ(LightMap[51][51], 3);
	// Six tiles is d = 48, which is not past the cutoff; the ramp itself ends at 15 there.
	EXPECT_EQ(LightMap[56][50], 15);
	EXPECT_EQ(LightMap[55][50], 13);
}

TEST_F(LightingTest, LightAtAnOffset)
{
	// Radius 5: level = round(15 d / 48) for the cone distance d from the light's sub-tile point.
	struct Case {
		Point tile;
		Displacement offset;
		Point target;
		uint8_t level;
	};
	// The last row shows that the light's own tile does not go through the cone distance: from (5,
	// 2) that would be sqrt(29) = 5 and level 2, yet 0 is expected.
	const Case cases[] {
		{ { 50, 50 }, { 0, 0 }, { 51, 50 }, 3 },  // d = 8
		{ { 50, 50 }, { 4, 0 }, { 51, 50 }, 1 },  // d = 4
		{ { 50, 50 }, { 4, 4 }, { 52, 51 }, 4 },  // d = sqrt(12^2 + 4^2) = 12
		{ { 10, 10 }, { -3, 2 }, { 11, 10 }, 3 }, // as (9, 10) with (5, 2): d = sqrt(11^2 + 2^2) = 11
		{ { 10, 10 }, { -3, 2 }, { 9, 10 }, 0 },  // the light's own tile after the shift
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << c.offset.x << "," << c.offset.y << " -> " << c.target.x << "," << c.target.y);
		// A stamp leaves brighter levels alone, so without this reset an earlier case could hide a
		// wrong level in a later one.
		std::memset(LightMap, 15, sizeof(LightMap));
		ApplyLightToMap(c.tile, 5, c.offset);
		EXPECT_EQ(LightMap[c.target.x][c.target.y], c.level);
	}
}

TEST_F(LightingTest, NegativeOffsetIsTheNeighbourTileWithPositiveOffset)
{
	// An x offset of -3 is 8 - 3 = 5 eighths into the tile before it, so both calls place the
	// light at the same point.
	ApplyLightToMap({ 10, 10 }, 6, { -3, 2 });
	uint8_t first[MapSize][MapSize];
	std::memcpy(first, LightMap, sizeof(LightMap));
	std::memset(LightMap, 15, sizeof(LightMap));
	ApplyLightToMap({ 9, 10 }, 6, { 5, 2 });
	EXPECT_EQ(std::memcmp(first, LightMap, sizeof(LightMap)), 0);
}

TEST_F(LightingTest, CornerLightStaysInTheGrid)
{
	// Under AddressSanitizer a wrap or an overrun of the grid would be reported; the far corner stays dark.
	ApplyLightToMap({ 0, 0 }, 15, {});
	ApplyLightToMap({ 111, 111 }, 15, { 7, 7 });
	// By the same shift, -7 at column 0 puts the light's own tile in column -1, outside the grid.
	ApplyLightToMap({ 0, 111 }, 15, { -7, 7 });
	EXPECT_EQ(LightMap[0][0], 0);
	EXPECT_LT(LightMap[5][5], 15);
	EXPECT_EQ(LightMap[56][56], 15);
	EXPECT_EQ(LightMap[111][0], 15);
	// Near an edge the light reaches as far on each side that lies in the grid.
	std::memset(LightMap, 15, sizeof(LightMap));
	ApplyLightToMap({ 2, 50 }, 5, {});
	EXPECT_EQ(LightMap[0][50], LightMap[4][50]);
	EXPECT_EQ(LightMap[2][55], LightMap[2][45]);
	EXPECT_EQ(LightMap[6][54], LightMap[6][46]);
	// Four tiles is d = 32 and level 10, which shows that the light does reach along the edge.
	EXPECT_LT(LightMap[2][54], 15);
}

TEST_F(LightingTest, OwnTileOnNestAndCrypt)
{
	for (const uint8_t type : { uint8_t { 5 }, uint8_t { 6 } }) {
		levelType = type;
		// The own tile's level on these two types is read from the table at distance 0; the value
		// 4 tells it apart from the plain 0 of ordinary levels.
		LightFalloffTable[3][0] = 4;
		std::memset(LightMap, 15, sizeof(LightMap));
		ApplyLightToMap({ 20, 20 }, 3, {});
		EXPECT_EQ(LightMap[20][20], 4);
		LightMap[20][20] = 2;
		ApplyLightToMap({ 20, 20 }, 3, {});
		EXPECT_EQ(LightMap[20][20], 2) << "never brighter than its level";
	}
}

TEST_F(LightingTest, OutsideRadiiAndOffsetsAreClamped)
{
	ApplyLightToMap({ 40, 40 }, 200, { 100, -100 });
	std::set<int> levels;
	for (auto &column : LightMap)
		for (uint8_t level : column)
			levels.insert(level);
	// The set is ordered, so its last element is the darkest level on the map.
	EXPECT_LE(*levels.rbegin(), 15);
	const int id = AddLight({ 30, 30 }, 99);
	EXPECT_EQ(Lights[id].radius, 15);
	ChangeLightOffset(id, { -50, 9 });
	EXPECT_EQ(Lights[id].offsetX, -7);
	EXPECT_EQ(Lights[id].offsetY, 7);
	ChangeLightRadius(id, -3);
	EXPECT_EQ(Lights[id].radius, 0);
	ProcessLightList();
}

TEST_F(LightingTest, LightListLifecycle)
{
	// Taking every slot makes the next AddLight fail with NoLight. Once a light is removed and the
	// list processed, its id is given out again.
	int ids[MaxLights];
	for (int &id : ids)
		id = AddLight({ 10, 10 }, 1);
	EXPECT_EQ(ids[0], 0);
	EXPECT_EQ(ids[31], 31);
	EXPECT_EQ(AddLight({ 10, 10 }, 1), NoLight);
	RemoveLight(ids[7]);
	ProcessLightList();
	EXPECT_EQ(AddLight({ 10, 10 }, 1), 7);
	// The id -1 is ignored by every change.
	RemoveLight(NoLight);
	MoveAndResizeLight(NoLight, { 1, 1 }, 1);
	ChangeLightOffset(NoLight, { 1, 1 });
	ChangeLightRadius(NoLight, 1);
	ChangeLightPosition(NoLight, { 1, 1 });
}

TEST_F(LightingTest, RemovingAndMovingRestoreBeforeRestamping)
{
	const int a = AddLight({ 20, 20 }, 3);
	const int b = AddLight({ 60, 60 }, 3);
	ProcessLightList();
	ASSERT_EQ(LightMap[20][20], 0);
	ASSERT_EQ(LightMap[60][60], 0);
	RemoveLight(a);
	ChangeLightPosition(b, { 80, 80 });
	EXPECT_TRUE(IsLightingChanged());
	ProcessLightList();
	EXPECT_FALSE(IsLightingChanged());
	// 15 is what PreLightMap holds here. The old stamp has to be restored from it, since stamping
	// again elsewhere would leave the 0 in place.
	EXPECT_EQ(LightMap[20][20], 15);
	EXPECT_EQ(LightMap[60][60], 15);
	EXPECT_EQ(LightMap[80][80], 0);
	EXPECT_EQ(ActiveLightCount, 1);
	// Unchanged offsets set nothing.
	ChangeLightOffset(b, { 0, 0 });
	EXPECT_FALSE(IsLightingChanged());
}

TEST_F(LightingTest, LightOnASolidPieceLightsNothing)
{
	solidTiles.insert({ 30, 30 });
	AddLight({ 30, 30 }, 4);
	ProcessLightList();
	// The light keeps its place in the list although it lights no tile.
	EXPECT_EQ(ActiveLightCount, 1);
	EXPECT_EQ(LitTiles(), 0);
}

TEST_F(LightingTest, StaticLightsGoIntoThePreLightMapWhileLoading)
{
	static bool loading;
	// Installing an empty set is the way to get hold of the current one, which is then extended
	// and put back with its other hooks intact.
	LightingHooks hooks = SetLightingHooks({});
	hooks.mapObjectLoading = [] { return loading; };
	SetLightingHooks(hooks);
	loading = true;
	ApplyLightToMap({ 40, 40 }, 2, {});
	loading = false;
	EXPECT_EQ(PreLightMap[40][40], 0);
	EXPECT_EQ(LightMap[40][40], 15);
	RestoreLightArea({ 40, 40 }, 2);
	EXPECT_EQ(LightMap[40][40], 0);
	EXPECT_EQ(LightMap[43][40], PreLightMap[43][40]);
}

// Vision, with a ray caster that marks a plus shape of the radius.
int automapCalls;
// A tile is marked seen before its light test, so a blocker is seen and then ends its arm, while
// only tiles that pass light are marked transparent. The loop stops short of the radius: 5 reaches
// four tiles.
void PlusRays(Point origin, int radius, const VisionTileTests &tests)
{
	tests.markSeen(origin);
	const Point steps[] { { 1, 0 }, { -1, 0 }, { 0, 1 }, { 0, -1 } };
	for (const Point step : steps) {
		for (int k = 1; k < radius; ++k) {
			const Point p { origin.x + step.x * k, origin.y + step.y * k };
			if (!tests.inBounds(p))
				break;
			tests.markSeen(p);
			if (!tests.passesLight(p))
				break;
			tests.markTransparent(p);
		}
	}
}

VisionPlayer players[MaxVisionPlayers];

TEST_F(LightingTest, VisionMarksTilesAndDropsPlayersChangingLevel)
{
	LightingHooks hooks = SetLightingHooks({});
	hooks.castVisionRays = PlusRays;
	hooks.visionPlayer = [](int id) { return players[id]; };
	hooks.setAutomapView = [](Point, int) { ++automapCalls; };
	// Region 9 lies only in column 53, which the arm from (50, 50) crosses and the later arms
	// around (70, 70) do not; the last check relies on this.
	hooks.transparencyRegion = [](Point t) { return static_cast<uint8_t>(t.x == 53 ? 9 : 0); };
	hooks.pieceBlocksLight = [](Point t) { return t.y == 47; };
	SetLightingHooks(hooks);
	// The two rows differ only in their last two flags, and that decides who keeps his vision.
	players[0] = { true, true, true, false };
	players[1] = { true, true, false, true };
	StartVision({ 50, 50 }, 5, 0);
	StartVision({ 20, 20 }, 5, 1);
	automapCalls = 0;
	// One tile of the arm gets a flag beforehand, so exactly one automap call is expected.
	dungeonFlags[51][50] = 0x01;
	ProcessVisionList();
	EXPECT_TRUE(VisionActive[0]) << "the local player keeps his vision while changing level";
	EXPECT_FALSE(VisionActive[1]);
	EXPECT_EQ(dungeonFlags[52][50], TileVisible | TileLit | TileExplored);
	EXPECT_EQ(dungeonFlags[20][21], 0);
	EXPECT_EQ(automapCalls, 1) << "only tiles with flags update the automap";
	EXPECT_TRUE(TransparencyList[9]);
	EXPECT_NE(dungeonFlags[50][47] & TileVisible, 0) << "a blocking tile is seen";
	EXPECT_EQ(dungeonFlags[50][46], 0) << "but nothing behind it";

	ChangeVisionPosition(0, { 70, 70 });
	ProcessVisionList();
	EXPECT_EQ(dungeonFlags[52][50], TileExplored) << "the old area loses visible and lit";
	EXPECT_NE(dungeonFlags[72][70] & TileVisible, 0);
	EXPECT_FALSE(TransparencyList[9]);
}

TEST(LightTablesTest, ShadesFalloffsAndConesFollowTheLevelType)
{
	BuildLightTables(1);
	// Colour 255 is left out of the loop because shade 0 turns it into 0.
	for (int c = 0; c < 255; ++c)
		ASSERT_EQ(ShadeTables[0][c], c) << "shade 0 keeps every colour";
	EXPECT_EQ(ShadeTables[0][255], 0);
	EXPECT_EQ(ShadeTables[8][1], 9);
	EXPECT_EQ(ShadeTables[8][10], 0) << "10 + 8 runs past the run's darkest colour";
	for (int c = 0; c < 256; ++c)
		ASSERT_EQ(ShadeTables[15][c], 0);
	EXPECT_EQ(BrightestShadeTable, ShadeTables[0]);
	EXPECT_EQ(DarkestShadeTable, ShadeTables[15]);
	const uint8_t nearLight[] = { 0, 2, 4, 6, 8, 9, 11, 13, 15 };
	for (int d = 0; d < 9; ++d)
		EXPECT_EQ(LightFalloffTable[0][d], nearLight[d]) << d;
	EXPECT_EQ(LightFalloffTable[0][9], 15);
	EXPECT_EQ(ConeDistanceTable[0][0][0][0], 0);
	// The light's point is one eighth in, so the next tile is 8 - 1 = 7 away.
	EXPECT_EQ(ConeDistanceTable[1][0][1][0], 7);
	EXPECT_EQ(ConeDistanceTable[0][0][15][15], 169);

	BuildLightTables(4); // hell
	EXPECT_EQ(ShadeTables[0][1], 1);
	// Colours 17 and 31 are mirrored as 32 - c, to 15 and 1. Shade 0 therefore alters colours
	// here, and there is no brightest table.
	EXPECT_EQ(ShadeTables[0][31], 1);
	EXPECT_EQ(ShadeTables[0][16], 16);
	EXPECT_EQ(ShadeTables[0][17], 15);
	EXPECT_EQ(BrightestShadeTable, nullptr);
	EXPECT_EQ(DarkestShadeTable, ShadeTables[15]);

	for (const int nestOrCrypt : { 5, 6 }) {
		BuildLightTables(nestOrCrypt);
		// At radius index 15 these types stay fully bright up to distance 60, and the ramp to 15
		// begins only at 61.
		for (int d = 0; d <= 60; ++d)
			ASSERT_EQ(LightFalloffTable[15][d], 0) << d;
		EXPECT_EQ(LightFalloffTable[15][61], 1);
		EXPECT_EQ(LightFalloffTable[15][127], 15);
		EXPECT_EQ(ShadeTables[15][0], 0);
		for (int c = 1; c < 16; ++c)
			ASSERT_EQ(ShadeTables[15][c], 1) << "not black";
		EXPECT_EQ(ShadeTables[7][9], 9) << "the first sixteen colours keep their light";
		EXPECT_EQ(DarkestShadeTable, nullptr);
		EXPECT_EQ(BrightestShadeTable, ShadeTables[0]);
	}
}

} // namespace
} // namespace morvellian
