/*
 * Checks how theme rooms are measured, kept apart, carved and walled in an existing layout.
 * Measuring finds the free floor at a cell and refuses cells near a recorded room; carving records
 * rooms in ThemeRooms, draws their walls and door in MegaTileGrid and gives each its own region in
 * TransparencyMap. All of this works on globals and the game's random state, so a test starts from
 * a known fill and, where draws matter, a fixed seed.
 */
#include <optional>

#include <gtest/gtest.h>

#include "core/levels/level_test_support.hpp"
#include "engine/random.hpp"
#include "levels/layout_theme_rooms.hpp"
#include "levels/level_grids.hpp"
#include "levels/transparency.hpp"

namespace morvellian {
namespace {

class LayoutThemeRoomTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		// Tile 3 is the floor the rooms are measured on. The room count and the regions restart
		// too, as CarveThemeRooms is expected to number its regions from 1.
		FillLayout(3);
		ThemeRoomCount = 0;
		ResetTransparencyMap();
		CurrentLevelType = DTYPE_CATACOMBS;
	}
	void TearDown() override
	{
		ThemeRoomCount = 0;
		CurrentLevelType = DTYPE_TOWN;
	}
};

TEST_F(LayoutThemeRoomTest, Measuring)
{
	// The sizes found are two less than the floor measured. From column 35 five columns remain, so
	// the width is 3, while ten open rows give 8. The minimum applies to the floor before that: 5
	// passes a minimum of 4 but not one of 6.
	const struct {
		const char *name;
		Point cell;
		int min;
		int max;
		std::optional<ThemeRoomSize> size;
	} cases[] = {
		{ "no room in the far corner", { 39, 39 }, 4, 10, std::nullopt },
		{ "limited by the right edge", { 35, 5 }, 4, 10, ThemeRoomSize { 3, 8 } },
		{ "open floor", { 5, 5 }, 4, 10, ThemeRoomSize { 8, 8 } },
		{ "bottom edge alone does not refuse", { 5, 35 }, 4, 10, ThemeRoomSize { 8, 3 } },
		{ "too small for the minimum", { 35, 5 }, 6, 10, std::nullopt },
	};
	for (const auto &c : cases)
		EXPECT_EQ(MeasureThemeRoomAt(3, c.cell, c.min, c.max), c.size) << c.name;

	// A wall inside the square cuts it.
	MegaTileGrid[10][8] = 1;
	// The wall in column 10 leaves columns 5 to 9, again five, so the width drops from 8 to 3 and
	// the height stays.
	EXPECT_EQ(MeasureThemeRoomAt(3, { 5, 5 }, 4, 10), (ThemeRoomSize { 3, 8 }));
}

TEST_F(LayoutThemeRoomTest, MarginAroundRecordedRooms)
{
	// The margin reaches from two cells before the room's start to its start plus size plus two,
	// both included. For start 10 and size 4 that is 8 to 16, so 7 and 17 are outside.
	ThemeRoomCount = 1;
	ThemeRooms[0] = { 10, 10, 4, 4, 1 };
	const struct {
		Point cell;
		bool inside;
	} cases[] = { { { 8, 8 }, true }, { { 7, 8 }, false }, { { 16, 16 }, true }, { { 17, 10 }, false }, { { 12, 17 }, false } };
	for (const auto &c : cases)
		EXPECT_EQ(IsInThemeRoomMargin(c.cell), c.inside) << c.cell.x << "," << c.cell.y;
	// The floor here is open; the cell is refused because it lies in the recorded room's margin.
	EXPECT_EQ(MeasureThemeRoomAt(3, { 8, 8 }, 4, 6), std::nullopt);
	// A room at the grid's first column keeps its margin (no wrap of its start below 0).
	ThemeRooms[0] = { 1, 1, 4, 4, 1 };
	EXPECT_TRUE(IsInThemeRoomMargin({ 0, 0 }));
	EXPECT_TRUE(IsInThemeRoomMargin({ 1, 0 }));
	EXPECT_FALSE(IsInThemeRoomMargin({ 8, 0 }));
}

TEST_F(LayoutThemeRoomTest, CarvedRoomsAreWalledAndHaveTheirOwnRegion)
{
	SetGameRandomSeed(42);
	// The limits 6 and 10 give rooms of 4 to 8 cells, by the same difference of two as in
	// measuring.
	CarveThemeRooms(6, 10, 3, 0, false);
	ASSERT_GT(ThemeRoomCount, 0);
	for (int n = 0; n < ThemeRoomCount; ++n) {
		const ThemeRoom &room = ThemeRooms[n];
		SCOPED_TRACE(n);
		EXPECT_GE(room.width, 4);
		EXPECT_LE(room.width, 8);
		EXPECT_GE(room.height, 4);
		EXPECT_LE(room.height, 8);
		EXPECT_EQ(room.transparency, n + 1);
		EXPECT_EQ(MegaTileGrid[room.x][room.y], 8);
		EXPECT_EQ(MegaTileGrid[room.x + room.width - 1][room.y], 7);
		EXPECT_EQ(MegaTileGrid[room.x][room.y + room.height - 1], 9);
		EXPECT_EQ(MegaTileGrid[room.x + room.width - 1][room.y + room.height - 1], 6);
		// The door is in the middle of either the last column or the last row. The two must
		// differ, so a room has exactly one.
		const bool doorInColumn = MegaTileGrid[room.x + room.width - 1][room.y + room.height / 2] == 4;
		const bool doorInRow = MegaTileGrid[room.x + room.width / 2][room.y + room.height - 1] == 5;
		EXPECT_NE(doorInColumn, doorInRow);
		EXPECT_EQ(MegaTileGrid[room.x + 1][room.y + 1], 3);
		EXPECT_EQ(MegaTileGrid[room.x + 2][room.y], 2);
		EXPECT_EQ(MegaTileGrid[room.x][room.y + 2], 1);
		// A cell covers two world tiles per axis from 2 * x + 16 on, so this is the second tile of
		// the room's corner cell; for x = 10 it is column 37.
		EXPECT_EQ(TransparencyMap[2 * room.x + 17][2 * room.y + 17], room.transparency);
		// Rooms never overlap, also the one carved from the grid's first cell.
		for (int m = 0; m < n; ++m) {
			const ThemeRoom &other = ThemeRooms[m];
			// Rooms that only touch count as apart: one at 10 with width 4 and one at 14 share no
			// cell.
			const bool apartX = room.x >= other.x + other.width || other.x >= room.x + room.width;
			const bool apartY = room.y >= other.y + other.height || other.y >= room.y + room.height;
			EXPECT_TRUE(apartX || apartY) << m;
		}
	}
	// The same seed carves the same rooms with the same draws.
	const int count = ThemeRoomCount;
	const uint32_t state = GetGameRandomState();
	// The first run's walls, rooms and regions must go before the repeat, or the same seed would
	// meet a different layout.
	SetUp();
	SetGameRandomSeed(42);
	CarveThemeRooms(6, 10, 3, 0, false);
	EXPECT_EQ(ThemeRoomCount, count);
	EXPECT_EQ(GetGameRandomState(), state);
}

TEST_F(LayoutThemeRoomTest, RandomSizesStayWithinTheLimits)
{
	SetGameRandomSeed(7);
	// The last argument turns on random sizes; they still stay within 5 - 2 = 3 and 9 - 2 = 7.
	CarveThemeRooms(5, 9, 3, 0, true);
	ASSERT_GT(ThemeRoomCount, 0);
	for (int n = 0; n < ThemeRoomCount; ++n) {
		EXPECT_GE(ThemeRooms[n].width, 3);
		EXPECT_LE(ThemeRooms[n].width, 7);
		EXPECT_GE(ThemeRooms[n].height, 3);
		EXPECT_LE(ThemeRooms[n].height, 7);
	}
}

TEST_F(LayoutThemeRoomTest, WallsOfEachLevelType)
{
	// For the cathedral and the crypt both cells are expected to hold 3, the tile the layout was
	// filled with.
	const struct {
		int8_t type;
		uint8_t corner;
		uint8_t floor;
	} cases[] = { { DTYPE_CATACOMBS, 8, 3 }, { DTYPE_CAVES, 150, 7 }, { DTYPE_HIVE, 150, 7 }, { DTYPE_HELL, 9, 6 }, { DTYPE_CATHEDRAL, 3, 3 },
		{ DTYPE_CRYPT, 3, 3 } };
	for (const auto &c : cases) {
		SetUp();
		// Set after SetUp, which puts the type back to the catacombs.
		CurrentLevelType = c.type;
		ThemeRoomCount = 1;
		ThemeRooms[0] = { 10, 10, 7, 7, 0 };
		SetGameRandomSeed(0);
		BuildThemeRoomWalls(0);
		EXPECT_EQ(MegaTileGrid[10][10], c.corner) << int(c.type);
		EXPECT_EQ(MegaTileGrid[12][12], c.floor) << int(c.type);
	}
	// Hell: seed 0 draws GameRandomOneIn(2) true, the door in the last column.
	SetUp();
	CurrentLevelType = DTYPE_HELL;
	ThemeRoomCount = 1;
	ThemeRooms[0] = { 10, 10, 7, 7, 0 };
	SetGameRandomSeed(0);
	BuildThemeRoomWalls(0);
	// The room's last column is 10 + 7 - 1 = 16 and its middle row 10 + 7 / 2 = 13. The opening
	// there is floor tile 6, with its own tiles above, below and beside the upper one.
	EXPECT_EQ(MegaTileGrid[16][12], 53);
	EXPECT_EQ(MegaTileGrid[16][13], 6);
	EXPECT_EQ(MegaTileGrid[16][14], 52);
	EXPECT_EQ(MegaTileGrid[15][12], 54);
}

} // namespace
} // namespace morvellian
