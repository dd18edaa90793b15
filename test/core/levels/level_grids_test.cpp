#include <cstring>
#include <set>

#include <gtest/gtest.h>

#include "core/levels/level_test_support.hpp"
#include "levels/level_grids.hpp"
#include "levels/transparency.hpp"

namespace morvellian {
namespace {

TEST(LevelGrids, DungeonTypeOfEveryLevel)
{
	// clang-format off
	const struct {
		int level;
		DungeonType type;
	} cases[] = {
		{ -3, DTYPE_CATHEDRAL }, { 0, DTYPE_TOWN }, { 1, DTYPE_CATHEDRAL }, { 4, DTYPE_CATHEDRAL }, { 5, DTYPE_CATACOMBS },
		{ 8, DTYPE_CATACOMBS }, { 9, DTYPE_CAVES }, { 12, DTYPE_CAVES }, { 13, DTYPE_HELL }, { 16, DTYPE_HELL },
		{ 17, DTYPE_HIVE }, { 20, DTYPE_HIVE }, { 21, DTYPE_CRYPT }, { 24, DTYPE_CRYPT }, { 25, DTYPE_NONE },
	};
	// clang-format on
	for (const auto &c : cases)
		EXPECT_EQ(GetDungeonTypeForLevel(c.level), c.type) << c.level;
}

TEST(LevelGrids, InitLevelMapsClearsAndLightsByLevelType)
{
	for (const int8_t type : { DTYPE_TOWN, DTYPE_CATHEDRAL }) {
		CurrentLevelType = type;
		DungeonFlagMap[3][4] = 0xFF;
		TransparencyMap[5][6] = 9;
		NextTransparencyId = 40;
		SetPieceArea = { 1, 2, 3, 4 };
		SetPieceRoomArea = { 1, 2, 3, 4 };
		DungeonMinPosition = { 10, 10 };
		InitLevelMaps();
		EXPECT_EQ(DungeonFlagMap[3][4], 0);
		EXPECT_EQ(TransparencyMap[5][6], 0);
		EXPECT_EQ(NextTransparencyId, 1);
		EXPECT_EQ(SetPieceArea, MegaRect {});
		EXPECT_EQ(SetPieceRoomArea, MegaRect {});
		EXPECT_EQ(DungeonMinPosition, (Point { 16, 16 }));
		EXPECT_EQ(DungeonMaxPosition, (Point { 96, 96 }));
		EXPECT_EQ(LightMap[50][60], type == DTYPE_TOWN ? 0 : 15);
	}
}

TEST(LevelGrids, ReservingMegaRectsAndThemeRooms)
{
	InitLevelMaps();
	ReserveMegaRect({ 2, 3, 2, 1 });
	// Mega cells (2, 3) and (3, 3): world tiles x 20..23, y 22..23.
	EXPECT_EQ(CountTilesWithFlag(TileReserved), 8);
	EXPECT_TRUE(DungeonFlagMap[20][22] & TileReserved);
	EXPECT_TRUE(DungeonFlagMap[23][23] & TileReserved);
	EXPECT_FALSE(DungeonFlagMap[24][22] & TileReserved);

	InitLevelMaps();
	ThemeRoomCount = 1;
	ThemeRooms[0] = { 5, 5, 4, 3, 0 };
	ReserveThemeRoomTiles();
	// Cells x 5..7, y 5..6: the last row and column stay free.
	EXPECT_EQ(CountTilesWithFlag(TileReserved), 3 * 2 * 4);
	EXPECT_TRUE(DungeonFlagMap[2 * 7 + 17][2 * 6 + 17] & TileReserved);
	EXPECT_FALSE(DungeonFlagMap[2 * 8 + 16][2 * 5 + 16] & TileReserved);
	ThemeRoomCount = 0;
}

TEST(Transparency, RectanglesAndIds)
{
	ResetTransparencyMap();
	FillTransparencyRect({ 10, 10, 0, 0 });
	EXPECT_EQ(TransparencyMap[10][10], 1);
	EXPECT_EQ(TransparencyMap[11][10], 0);
	EXPECT_EQ(NextTransparencyId, 2);

	FillTransparencyMegaRect({ 0, 0, 1, 1 });
	for (int x = 16; x <= 19; ++x) {
		for (int y = 16; y <= 19; ++y)
			EXPECT_EQ(TransparencyMap[x][y], (x >= 17 && x <= 18 && y >= 17 && y <= 18) ? 2 : 0) << x << "," << y;
	}

	// Ids are 8-bit: after 255 comes 0.
	NextTransparencyId = 255;
	FillTransparencyRect({ 30, 30, 1, 1 });
	EXPECT_EQ(TransparencyMap[31][31], 255);
	EXPECT_EQ(NextTransparencyId, 0);

	// A rectangle reaching past the world grid is cut at its edge.
	FillTransparencyRect({ 110, 110, 5, 5 });
	EXPECT_EQ(TransparencyMap[111][111], 0);
	EXPECT_EQ(NextTransparencyId, 1);

	CopyTransparencyId({ 31, 31 }, { 1, 1 });
	EXPECT_EQ(TransparencyMap[1][1], 255);
}

TEST(Transparency, EachFloorRegionAndItsWallsGetOneId)
{
	// Two rooms of floor 13 in walls of 22; the first is an L whose arms touch only diagonally at one
	// corner, which the fill must still cross.
	FillLayout(22);
	for (int x = 2; x <= 6; ++x)
		MegaTileGrid[x][2] = 13;
	MegaTileGrid[7][3] = 13; // diagonal step
	for (int y = 3; y <= 8; ++y)
		MegaTileGrid[8][y] = 13;
	for (int x = 20; x <= 25; ++x) {
		for (int y = 20; y <= 22; ++y)
			MegaTileGrid[x][y] = 13;
	}
	ResetTransparencyMap();
	AssignTransparencyRegions(13);

	std::set<int> ids;
	for (int x = 0; x < MegaGridSize; ++x) {
		for (int y = 0; y < MegaGridSize; ++y) {
			if (MegaTileGrid[x][y] != 13)
				continue;
			const int expected = x >= 20 ? 2 : 1;
			for (int a = 0; a < 2; ++a) {
				for (int b = 0; b < 2; ++b)
					EXPECT_EQ(TransparencyMap[2 * x + 16 + a][2 * y + 16 + b], expected) << x << "," << y;
			}
		}
	}
	// The walls beside each room carry its id; tiles away from both carry none.
	EXPECT_EQ(TransparencyMap[2 * 1 + 17][2 * 2 + 16], 1);
	EXPECT_EQ(TransparencyMap[2 * 26 + 16][2 * 21 + 16], 2);
	EXPECT_EQ(TransparencyMap[2 * 15 + 16][2 * 15 + 16], 0);
	EXPECT_EQ(NextTransparencyId, 3);
}

TEST(Transparency, FloodFillStopsAtTheGridEdgeAndWhenIdsWrap)
{
	// A floor reaching the grid's edges, filled with the wrapped id 0: the fill must still end.
	FillLayout(13);
	ResetTransparencyMap();
	NextTransparencyId = 0;
	FloodFillTransparencyRegion({ 16, 16 }, 13);
	EXPECT_EQ(TransparencyMap[16][16], 0);
	NextTransparencyId = 7;
	FloodFillTransparencyRegion({ 16, 16 }, 13);
	EXPECT_EQ(TransparencyMap[95][95], 7);
	EXPECT_EQ(TransparencyMap[15][15], 7) << "the border beyond the grid is a wall of the region";
	EXPECT_EQ(TransparencyMap[14][14], 0);
}

TEST(LevelGrids, ExpandingMegaTilesToPieces)
{
	InstallSequentialMegaTiles(30);
	FillLayout(3);
	MegaTileGrid[0][0] = 5;
	MegaTileGrid[39][39] = 30;
	ExpandMegaTilesToPieces(20);
	// The border (0-based 20) everywhere outside the layout, in 2 x 2 blocks.
	EXPECT_EQ(PieceMap[0][0], PieceOf(21, 0));
	EXPECT_EQ(PieceMap[1][0], PieceOf(21, 1));
	EXPECT_EQ(PieceMap[0][1], PieceOf(21, 2));
	EXPECT_EQ(PieceMap[111][111], PieceOf(21, 3));
	// Mega tile t at cell (x, y) goes to (16 + 2x, 16 + 2y).
	EXPECT_EQ(PieceMap[16][16], PieceOf(5, 0));
	EXPECT_EQ(PieceMap[17][17], PieceOf(5, 3));
	EXPECT_EQ(PieceMap[18][16], PieceOf(3, 0));
	EXPECT_EQ(PieceMap[95][95], PieceOf(30, 3));
	EXPECT_EQ(PieceMap[96][96], PieceOf(21, 0));
}

TEST(LevelGrids, ExpandingATileOutsideTheTableIsFatal)
{
	InstallSequentialMegaTiles(30);
	FillLayout(3);
	MegaTileGrid[7][9] = 31;
	EXPECT_NE(FatalMessageOf([] { ExpandMegaTilesToPieces(20); }).find("Mega tile 31 at (7, 9) is not in the level's table of 30 mega tiles"),
	    std::string::npos);
	FillLayout(3);
	EXPECT_NE(FatalMessageOf([] { ExpandMegaTilesToPieces(30); }).find("border mega tile 31"), std::string::npos);
	EXPECT_EQ(FatalMessageOf([] { ExpandMegaTilesToPieces(29); }), "(no fatal error)");
}

} // namespace
} // namespace morvellian
