#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "core/levels/fake_level_services.hpp"
#include "core/levels/level_test_support.hpp"
#include "fixtures/levels/level_fixtures.hpp"
#include "engine/random.hpp"
#include "levels/cathedral_dressing.hpp"
#include "levels/level_grids.hpp"
#include "levels/tile_pattern.hpp"
#include "world/world_ids.hpp"

namespace morvellian {
namespace {

/// The first seed from which GameRandomBelow(16) after a true GameRandomOneIn(4) gives k.
uint32_t SeedForVariant(int k)
{
	for (uint32_t seed = 0;; ++seed) {
		SetGameRandomSeed(seed);
		if (GameRandomOneIn(4) && GameRandomBelow(16) == k)
			return seed;
	}
}

TEST(CathedralDressing, WallEndsAndCorners)
{
	const struct {
		const char *name;
		uint8_t tile;
		uint8_t east;
		uint8_t south;
		uint8_t expected;
	} caps[] = {
		{ "21 with a plain east", 21, 13, 18, 202 },
		{ "21 beside 19 still capped for its south", 21, 19, 13, 202 },
		{ "21 closed on both sides", 21, 19, 18, 21 },
		{ "19", 19, 13, 13, 200 },
		{ "24", 24, 13, 13, 205 },
		{ "18", 18, 19, 13, 199 },
		{ "18 above 18", 18, 19, 18, 18 },
		{ "23", 23, 19, 13, 204 },
	};
	for (const auto &c : caps) {
		FillLayout(22);
		MegaTileGrid[10][10] = c.tile;
		MegaTileGrid[11][10] = c.east;
		MegaTileGrid[10][11] = c.south;
		CapCathedralWallEnds();
		EXPECT_EQ(MegaTileGrid[10][10], c.expected) << c.name;
	}

	// Corners: a protected 202 changes like any other; a protected 17 does not.
	FillLayout(22);
	MegaTileGrid[10][10] = 202;
	MegaTileGrid[11][10] = 13;
	MegaTileGrid[10][11] = 1;
	ProtectedMegaTiles.set(MegaCellBit(10, 10));
	MegaTileGrid[20][20] = 17;
	MegaTileGrid[19][20] = 13;
	MegaTileGrid[20][19] = 1;
	ProtectedMegaTiles.set(MegaCellBit(20, 20));
	FixCathedralCornerTiles();
	EXPECT_EQ(MegaTileGrid[10][10], 8);
	EXPECT_EQ(MegaTileGrid[20][20], 17);
	ProtectedMegaTiles.reset(MegaCellBit(20, 20));
	FixCathedralCornerTiles();
	EXPECT_EQ(MegaTileGrid[20][20], 16);
}

TEST(CathedralDressing, TileJoins)
{
	// A floor cell beside solid rock gets its wall pieces: east becomes 18, south 19.
	FillLayout(22);
	MegaTileGrid[10][10] = 13;
	FixCathedralTileJoins();
	EXPECT_EQ(MegaTileGrid[11][10], 18);
	EXPECT_EQ(MegaTileGrid[10][11], 19);
	EXPECT_EQ(MegaTileGrid[11][11], 20) << "the third pass closes the corner below the 18";
	// Floor followed by a wall along x: 2 becomes 7.
	FillLayout(22);
	MegaTileGrid[10][10] = 13;
	MegaTileGrid[11][10] = 2;
	MegaTileGrid[11][11] = 13;
	FixCathedralTileJoins();
	EXPECT_EQ(MegaTileGrid[11][10], 7);
}

TEST(CathedralDressing, TileVariants)
{
	// Group 13 has 11 members, so draws 11..15 wrap to its first members.
	const struct {
		int k;
		uint8_t expected;
	} variants[] = { { 0, 13 }, { 1, 104 }, { 10, 138 }, { 11, 13 }, { 12, 104 }, { 15, 125 } };
	for (const auto &v : variants) {
		FillLayout(0);
		MegaTileGrid[0][0] = 13;
		SetGameRandomSeed(SeedForVariant(v.k));
		// Only the first cell is drawn for in this test's interest; the rest hold tile 0 (no group).
		VaryCathedralTiles();
		EXPECT_EQ(MegaTileGrid[0][0], v.expected) << v.k;
	}

	// A protected cell is never varied.
	FillLayout(0);
	MegaTileGrid[0][0] = 13;
	ProtectedMegaTiles.set(MegaCellBit(0, 0));
	SetGameRandomSeed(SeedForVariant(1));
	VaryCathedralTiles();
	EXPECT_EQ(MegaTileGrid[0][0], 13);

	// Group 79's second member is 89, which needs a 79-group partner above it (that becomes 90); without
	// one it falls back to 79, except in row 0, where it stays 89 alone. Checked over many seeds.
	const struct {
		const char *name;
		Point cell;
		uint8_t above;
		bool aboveProtected;
		bool canBe89;
	} pairs[] = {
		{ "row 0", { 5, 0 }, 0, false, true },
		{ "floor above", { 5, 5 }, 13, false, false },
		{ "partner above", { 5, 5 }, 79, false, true },
		{ "protected partner", { 5, 5 }, 79, true, false },
	};
	for (const auto &p : pairs) {
		bool seen89 = false;
		for (uint32_t seed = 0; seed < 400; ++seed) {
			FillLayout(0);
			MegaTileGrid[p.cell.x][p.cell.y] = 79;
			if (p.cell.y > 0) {
				MegaTileGrid[p.cell.x][p.cell.y - 1] = p.above;
				if (p.aboveProtected)
					ProtectedMegaTiles.set(MegaCellBit(p.cell.x, p.cell.y - 1));
			}
			SetGameRandomSeed(seed);
			VaryCathedralTiles();
			const uint8_t tile = MegaTileGrid[p.cell.x][p.cell.y];
			ASSERT_TRUE(tile == 79 || tile == 89 || tile == 94) << p.name;
			if (tile == 89) {
				seen89 = true;
				ASSERT_TRUE(p.canBe89) << p.name << " seed " << seed;
				if (p.cell.y > 0) {
					ASSERT_EQ(MegaTileGrid[p.cell.x][p.cell.y - 1], 90) << p.name;
				}
			}
		}
		EXPECT_EQ(seen89, p.canBe89) << p.name;
	}
}

TEST(CathedralDressing, ShadowsSkipProtectedCellsButReadTheirClass)
{
	// Rule 1: a 7 with floor to its north-west and west shades them 144 and 142.
	FillLayout(13);
	MegaTileGrid[10][10] = 7;
	AddCathedralShadows();
	EXPECT_EQ(MegaTileGrid[9][9], 144);
	EXPECT_EQ(MegaTileGrid[9][10], 142);

	FillLayout(13);
	MegaTileGrid[10][10] = 7;
	ProtectedMegaTiles.set(MegaCellBit(9, 10));
	AddCathedralShadows();
	EXPECT_EQ(MegaTileGrid[9][9], 144) << "the protected west cell's class still lets the rule apply";
	EXPECT_EQ(MegaTileGrid[9][10], 13);

	// The second pass turns a 139 beside an edge piece into 141.
	FillLayout(13);
	MegaTileGrid[5][5] = 139;
	MegaTileGrid[6][5] = 29;
	AddCathedralShadows();
	EXPECT_EQ(MegaTileGrid[5][5], 141);
}

TEST(CathedralDressing, FloorVariantsAndSpecialPieces)
{
	FillLayout(13);
	ProtectedMegaTiles.set(MegaCellBit(3, 3));
	SetGameRandomSeed(9);
	VaryCathedralFloors();
	int varied = 0;
	for (int x = 0; x < MegaGridSize; ++x) {
		for (int y = 0; y < MegaGridSize; ++y)
			varied += MegaTileGrid[x][y] != 13 ? 1 : 0;
	}
	EXPECT_GT(varied, 900);
	EXPECT_LT(varied, 1250);
	EXPECT_EQ(MegaTileGrid[3][3], 13);

	std::memset(PieceMap, 0, sizeof(PieceMap));
	std::memset(SpecialPieceMap, 0, sizeof(SpecialPieceMap));
	PieceMap[1][1] = 417;
	PieceMap[2][2] = 330;
	PieceMap[3][3] = 266;
	SpecialPieceMap[4][4] = 9;
	MarkCathedralSpecialPieces();
	EXPECT_EQ(SpecialPieceMap[1][1], 1);
	EXPECT_EQ(SpecialPieceMap[2][2], 2);
	EXPECT_EQ(SpecialPieceMap[3][3], 6);
	EXPECT_EQ(SpecialPieceMap[4][4], 9) << "other cells keep their code";
}

TEST(CathedralDressing, PieceObjects)
{
	FakeLevelServices services;
	std::memset(PieceMap, 0, sizeof(PieceMap));
	PieceMap[10][20] = 43;
	PieceMap[11][20] = 55;
	PieceMap[12][20] = 269;
	PieceMap[13][20] = 79;
	SpawnCathedralPieceObjects(0, 0, MapSize, MapSize);
	SpawnCryptDoorObjects(0, 0, MapSize, MapSize);
	EXPECT_EQ(services.objects, (std::vector<FakeLevelServices::SpawnedObject> { { OBJ_L1LDOOR, { 10, 20 } }, { OBJ_L1RDOOR, { 11, 20 } }, { OBJ_L1LIGHT, { 12, 20 } }, { OBJ_L5RDOOR, { 13, 20 } } }));
}

TEST(CathedralDressing, SetMapsLoadAsWholeLevels)
{
	FakeLevelServices services;
	level_fixture::LevelAssets assets;
	// Cell (0, 0) holds mega tile 10, whose fourth piece (43) is a cathedral door; cell (1, 0) mega tile
	// 19, whose first and last pieces (76, 79) are the crypt's doors; the rest is kept (floor).
	level_fixture::Dun map = level_fixture::Dun::Filled(3, 2, 0, true);
	map.At(0, 0) = 10;
	map.At(1, 0) = 19;
	assets.AddToArchive("levels\\l1data\\set.dun", map.Bytes());
	assets.Install();
	InstallSequentialMegaTiles(220);
	// Floor and its variants get a plain piece, so that only the two marked cells hold doors.
	for (const int floor : { 13, 162, 163 })
		MegaTileTable[floor - 1] = { { 1, 1, 1, 1 } };

	CurrentLevelType = DTYPE_CATHEDRAL;
	SetLevelType = DTYPE_CATHEDRAL;
	ASSERT_TRUE(LoadCathedralSetMap("levels\\l1data\\set.dun", { 30, 40 }).has_value());
	EXPECT_EQ(LevelViewStart, (Point { 30, 40 }));
	EXPECT_EQ(PieceMap[17][17], 43);
	EXPECT_EQ(PieceMap[0][0], PieceOf(22, 0)) << "solid rock around the map";
	EXPECT_EQ(services.objects, (std::vector<FakeLevelServices::SpawnedObject> { { OBJ_L1LDOOR, { 17, 17 } } }));

	services.objects.clear();
	CurrentLevelType = DTYPE_CRYPT;
	SetLevelType = DTYPE_CRYPT;
	ASSERT_TRUE(LoadCathedralSetMap("levels\\l1data\\set.dun", { 30, 40 }).has_value());
	EXPECT_EQ(SpecialPieceMap[18][16], 1);
	EXPECT_EQ(SpecialPieceMap[19][17], 2);
	EXPECT_EQ(services.objects,
	    (std::vector<FakeLevelServices::SpawnedObject> { { OBJ_L5LDOOR, { 18, 16 } }, { OBJ_L5RDOOR, { 19, 17 } } }));

	// The map before the quest changes it: into the layout and the saved layout, its tiles protected.
	SetLevelType = DTYPE_CATHEDRAL;
	LoadCathedralPreMap("levels\\l1data\\set.dun");
	EXPECT_EQ(MegaTileGrid[0][0], 10);
	EXPECT_EQ(MegaTileGrid[5][5], 22);
	EXPECT_TRUE(IsProtectedMegaCell(1, 0));
	EXPECT_EQ(std::memcmp(SavedLayoutGrid, MegaTileGrid, sizeof(MegaTileGrid)), 0);
	MegaTileTable.clear();
	CurrentLevelType = DTYPE_TOWN;
	SetLevelType = DTYPE_NONE;
}

TEST(TileScattering, ScatterCases)
{
	const TilePattern replace13 = SingleTilePattern(13, 50);
	// Chance 100: every matching position is replaced, and each draws once.
	FillLayout(22);
	MegaTileGrid[3][4] = 13;
	MegaTileGrid[7][8] = 13;
	MegaTileGrid[39][39] = 13; // the last row and column are never a top-left
	SetGameRandomSeed(0);
	ScatterTilePattern(replace13, 100);
	EXPECT_EQ(MegaTileGrid[3][4], 50);
	EXPECT_EQ(MegaTileGrid[7][8], 50);
	EXPECT_EQ(MegaTileGrid[39][39], 13);
	SetGameRandomSeed(0);
	DiscardGameRandom(2);
	const uint32_t afterTwo = GetGameRandomState();
	SetGameRandomSeed(0);
	FillLayout(22);
	MegaTileGrid[3][4] = 13;
	MegaTileGrid[7][8] = 13;
	ScatterTilePattern(replace13, 100);
	EXPECT_EQ(GetGameRandomState(), afterTwo);

	// Patterns as high as the grid do nothing.
	TilePattern tall = replace13;
	tall.height = 40;
	SetGameRandomSeed(0);
	ScatterTilePattern(tall, 100);
	EXPECT_EQ(GetGameRandomState(), 0U);

	// The checked form refuses protected cells and tells whether anything changed.
	FillLayout(22);
	MegaTileGrid[3][4] = 13;
	ProtectedMegaTiles.set(MegaCellBit(3, 4));
	EXPECT_FALSE(ScatterTilePatternChecked(replace13, 100));
	EXPECT_EQ(MegaTileGrid[3][4], 13);
	EXPECT_FALSE(ScatterTilePatternChecked(SingleTilePattern(99, 50), 100)) << "no match";
	EXPECT_FALSE(ScatterTilePatternChecked(SingleTilePattern(22, 50), 0)) << "every draw fails";
	EXPECT_TRUE(ScatterTilePatternChecked(SingleTilePattern(22, 50), 100));
	ScatterTilePattern(replace13, 100);
	EXPECT_EQ(MegaTileGrid[3][4], 50) << "the plain scatter does not test protection";
}

TEST(TileScattering, CathedralTilesKeptApart)
{
	const struct {
		const char *name;
		uint8_t tile;
		Point cell;
		uint8_t west;
		uint8_t east;
		bool allowed;
	} cases[] = {
		{ "outside the range", 101, { 5, 5 }, 13, 90, true },
		{ "90 east, 13 west", 95, { 5, 5 }, 13, 90, false },
		{ "120 west allows whatever the others hold", 95, { 5, 5 }, 120, 90, true },
		{ "no tile of the range around", 95, { 5, 5 }, 13, 13, true },
		{ "the west cell itself counts as a neighbour", 84, { 5, 5 }, 90, 13, false },
		{ "no west cell at column 0", 95, { 0, 5 }, 0, 90, true },
	};
	for (const auto &c : cases) {
		FillLayout(13);
		if (c.cell.x > 0)
			MegaTileGrid[c.cell.x - 1][c.cell.y] = c.west;
		MegaTileGrid[c.cell.x + 1][c.cell.y] = c.east;
		EXPECT_EQ(CanReplaceCathedralTile(c.tile, c.cell.x, c.cell.y), c.allowed) << c.name;
	}
}

} // namespace
} // namespace morvellian
