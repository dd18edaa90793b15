#include <optional>

#include <gtest/gtest.h>

#include "core/levels/level_test_support.hpp"
#include "engine/random.hpp"
#include "levels/level_grids.hpp"
#include "levels/tile_pattern.hpp"

namespace morvellian {
namespace {

/// The first seed from which GameRandomBelow(n) gives the value.
uint32_t SeedGiving(int32_t n, int32_t value)
{
	for (uint32_t seed = 0;; ++seed) {
		SetGameRandomSeed(seed);
		if (GameRandomBelow(n) == value)
			return seed;
	}
}

class TilePatternTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		FillLayout(13);
		SetPieceRoomArea = {};
	}
};

TEST_F(TilePatternTest, PlacesAtTheFirstMatchFromTheRandomStart)
{
	MegaTileGrid[25][30] = 7;
	// x and y are drawn in that order; the scan then runs along the rows and wraps.
	SetGameRandomSeed(SeedGiving(39, 20));
	const std::optional<Point> at = PlaceTilePattern(SingleTilePattern(7, 8), 1600, false);
	ASSERT_TRUE(at.has_value());
	EXPECT_EQ(*at, (Point { 25, 30 }));
	EXPECT_EQ(MegaTileGrid[25][30], 8);
}

TEST_F(TilePatternTest, TriesRefusedPositions)
{
	TilePattern anything;
	anything.width = 4;
	anything.height = 4;
	anything.replace[0][0] = 99;
	const struct {
		const char *name;
		int startX;
		int tries;
		bool cathedral;
		bool protectAll;
		bool found;
	} cases[] = {
		// The only try starts at x = 12 and is moved inwards, which skips it.
		{ "cathedral rule skips the edge", 12, 1, true, false, false },
		{ "without the rule the edge is fine", 12, 1, false, false, true },
		// A pattern that matches any tile still needs unprotected cells.
		{ "all-zero search on protected cells", 20, 1600, false, true, false },
	};
	for (const auto &c : cases) {
		SetUp();
		if (c.protectAll)
			ProtectedMegaTiles.set();
		SetGameRandomSeed(SeedGiving(36, c.startX));
		EXPECT_EQ(PlaceTilePattern(anything, c.tries, c.cathedral).has_value(), c.found) << c.name;
	}
}

TEST_F(TilePatternTest, SkipsPositionsInTheSetPieceRoom)
{
	MegaTileGrid[5][5] = 7;
	SetPieceRoomArea = { 0, 0, 10, 10 };
	SetGameRandomSeed(1);
	EXPECT_FALSE(PlaceTilePattern(SingleTilePattern(7, 8), 1600, false).has_value());
	EXPECT_EQ(MegaTileGrid[5][5], 7);
	SetPieceRoomArea = { 0, 0, 5, 10 };
	SetGameRandomSeed(1);
	EXPECT_EQ(PlaceTilePattern(SingleTilePattern(7, 8), 1600, false), (Point { 5, 5 }));
}

TEST_F(TilePatternTest, NegativeStartFromTheRareFoldMatchesNothingOutsideTheGrid)
{
	// 0x56DAEBE3 steps to the state whose fold is negative: the start column is -8. The tries left of the
	// grid match nothing; the first one inside it does.
	FillLayout(7);
	SetGameRandomSeed(0x56DAEBE3);
	const std::optional<Point> at = PlaceTilePattern(SingleTilePattern(7, 8), 100, false);
	ASSERT_TRUE(at.has_value());
	EXPECT_EQ(at->x, 0);
	EXPECT_GE(at->y, 0);
	EXPECT_EQ(MegaTileGrid[at->x][at->y], 8);
}

} // namespace
} // namespace morvellian
