#include <cstring>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/levels/fake_level_services.hpp"
#include "core/levels/level_test_support.hpp"
#include "engine/random.hpp"
#include "fixtures/levels/level_fixtures.hpp"
#include "levels/cave_lava.hpp"
#include "levels/caves.hpp"
#include "levels/level_grids.hpp"
#include "world/world_ids.hpp"

namespace morvellian {
namespace {

using level_fixture::Dun;

/// The anvil's stamped core: a tile no dressing pass writes or matches.
constexpr uint8_t AnvilCore = 158;

class CavesTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		InstallSequentialMegaTiles(160);
		Dun anvil = Dun::Filled(10, 10, 0);
		for (int j = 3; j < 8; ++j) {
			for (int i = 3; i < 8; ++i)
				anvil.At(i, j) = AnvilCore;
		}
		assets.AddToArchive("levels\\l3data\\anvil.dun", anvil.Bytes());
		assets.Install();
	}
	void TearDown() override { ResetGeneratedLevel(); }

	FakeLevelServices services;
	level_fixture::LevelAssets assets;
};

struct CaveCase {
	int level;
	bool anvil;
};

void PrintTo(const CaveCase &c, std::ostream *out)
{
	*out << "level " << c.level;
}

class CaveSeedsTest : public CavesTest, public ::testing::WithParamInterface<CaveCase> { };

/// The top-left cell of the one pattern whose replacement put `tile` at offset (dx, dy).
Point PatternAt(uint8_t tile, int dx, int dy)
{
	const std::vector<Point> cells = CellsHolding(tile);
	EXPECT_EQ(cells.size(), 1U) << "tile " << int(tile);
	return cells.empty() ? Point { -1, -1 } : Point { cells[0].x - dx, cells[0].y - dy };
}

TEST_P(CaveSeedsTest, SeedsRebuildAlikeAndHoldTheInvariants)
{
	const CaveCase &c = GetParam();
	const bool nest = c.level >= 17;
	if (c.anvil)
		services.availableQuests = { Q_ANVIL };
	constexpr uint8_t entries[] = { EntryFromAbove, EntryFromBelow, EntryTownWarpDown, EntryReturnFromSetLevel };
	for (uint32_t seed = 0; seed < 100; ++seed) {
		SCOPED_TRACE(testing::Message() << "level " << c.level << " seed " << seed);
		const uint8_t entry = entries[seed % 4];
		LayoutAttemptSeeds[c.level] = {};
		LevelViewStart = { -1, -1 };
		GenerateTestLevel(c.level, nest ? DTYPE_HIVE : DTYPE_CAVES, seed, entry);
		const LevelSnapshot first = TakeLevelSnapshot();
		ASSERT_EQ(LayoutAttemptSeeds[c.level].valid, 1);

		LevelViewStart = { -1, -1 };
		GenerateTestLevel(c.level, nest ? DTYPE_HIVE : DTYPE_CAVES, seed, entry);
		ASSERT_EQ(TakeLevelSnapshot(), first) << "a rebuild starts at the recorded attempt";
		ASSERT_EQ(LayoutAttempts, 1U);
		ASSERT_EQ(first.saved, first.layout);

		// Stairs, the town entrance of level 9, and where each entry kind starts.
		const uint8_t upTile = nest ? (c.level == 17 ? 24 : 20) : 51;
		const Point up = PatternAt(upTile, 0, 0);
		const std::vector<Point> down = CellsHolding(nest ? 16 : 47);
		const bool hasDown = c.level != 20;
		ASSERT_EQ(down.size(), hasDown ? 1U : 0U);
		const std::vector<Point> entrance = CellsHolding(156);
		ASSERT_EQ(entrance.size(), c.level == 9 ? 1U : 0U);
		if (entry == EntryFromAbove || (nest && entry == EntryTownWarpDown)) {
			ASSERT_EQ(LevelViewStart, (Point { 2 * up.x + 17, 2 * up.y + 19 }));
		} else if (entry == EntryFromBelow && hasDown) {
			ASSERT_EQ(LevelViewStart, (Point { 2 * (down[0].x - 1) + 19, 2 * down[0].y + 17 }));
		} else if (entry == EntryTownWarpDown && c.level == 9) {
			ASSERT_EQ(LevelViewStart, (Point { 2 * entrance[0].x + 17, 2 * entrance[0].y + 19 }));
		} else {
			ASSERT_EQ(LevelViewStart, (Point { -1, -1 }));
		}

		if (!nest) {
			// An attempt without a lava pool is rejected.
			bool lava = false;
			for (int t = 25; t <= 37 && !lava; ++t)
				lava = !CellsHolding(static_cast<uint8_t>(t)).empty();
			ASSERT_TRUE(lava);
		}
		if (c.anvil) {
			ASSERT_EQ(SetPieceArea.w, 12);
			ASSERT_EQ(SetPieceArea.h, 12);
			ASSERT_EQ(MegaTileGrid[SetPieceArea.x + 4][SetPieceArea.y + 4], AnvilCore);
			ASSERT_EQ(MegaTileGrid[SetPieceArea.x + 8][SetPieceArea.y + 5], 7) << "the anvil's way in is opened again";
		}
	}
}

INSTANTIATE_TEST_SUITE_P(Levels, CaveSeedsTest,
    ::testing::Values(CaveCase { 9, false }, CaveCase { 10, true }, CaveCase { 12, false }, CaveCase { 17, false }, CaveCase { 18, false },
        CaveCase { 20, false }),
    [](const ::testing::TestParamInfo<CaveCase> &info) { return "Level" + std::to_string(info.param.level); });

/// A plan of `count` floor cells filled row by row from (2, 2), 30 to a row.
void PlanOfCells(int count)
{
	FillLayout(0);
	for (int i = 0; i < count; ++i)
		MegaTileGrid[2 + i % 30][2 + i / 30] = 1;
}

TEST_F(CavesTest, ThePlanNeedsSixHundredConnectedFloorCells)
{
	PlanOfCells(599);
	EXPECT_FALSE(CavePlanIsWhole());
	PlanOfCells(600);
	EXPECT_TRUE(CavePlanIsWhole());

	// Two regions that touch only at a corner fail, until the diagonal fix joins them.
	FillLayout(0);
	for (int x = 2; x <= 21; ++x) {
		for (int y = 1; y <= 18; ++y)
			MegaTileGrid[x][y] = 1;
	}
	for (int x = 22; x <= 38; ++x) {
		for (int y = 19; y <= 38; ++y)
			MegaTileGrid[x][y] = 1;
	}
	ASSERT_GE(CountCaveFloor(), 600);
	EXPECT_FALSE(CavePlanIsWhole());
	FixCaveDiagonals();
	EXPECT_TRUE(CavePlanIsWhole());
}

TEST_F(CavesTest, ABlockFitsOnlyIntoRockInsideThePlanBounds)
{
	const struct {
		int x1, y1, x2, y2;
		bool fits;
	} cases[] = {
		{ 2, 2, 33, 37, true },
		{ 1, 2, 5, 5, false },
		{ 2, 1, 5, 5, false },
		{ 30, 2, 34, 5, false },
		{ 2, 34, 5, 38, false },
	};
	for (const auto &c : cases) {
		FillLayout(0);
		EXPECT_EQ(FillCaveRoom(c.x1, c.y1, c.x2, c.y2), c.fits) << c.x1 << "," << c.y1 << " - " << c.x2 << "," << c.y2;
	}
	FillLayout(0);
	MegaTileGrid[12][12] = 1;
	EXPECT_FALSE(FillCaveRoom(10, 10, 12, 12)) << "a cell of the rectangle is floor";

	// The inside is floor, and every edge cell draws, the corners twice.
	FillLayout(0);
	SetGameRandomSeed(99);
	ASSERT_TRUE(FillCaveRoom(10, 10, 12, 12));
	EXPECT_EQ(MegaTileGrid[11][11], 1);
	const uint32_t after = GetGameRandomState();
	SetGameRandomSeed(99);
	DiscardGameRandom(12);
	EXPECT_EQ(after, GetGameRandomState());
}

/// A seed whose first draw below 100 is under (`pool`) or at least 25.
uint32_t SeedForPoolDraw(bool pool)
{
	for (uint32_t seed = 1;; ++seed) {
		SetGameRandomSeed(seed);
		if ((GameRandomBelow(100) < 25) == pool)
			return seed;
	}
}

TEST_F(CavesTest, AnEnclosedRockRegionBecomesLavaAwayFromTheEdges)
{
	const struct {
		Point rock;
		bool pool; ///< the draw gives the pool its chance
		bool lava;
	} cases[] = {
		{ { 10, 10 }, true, true },
		{ { 10, 10 }, false, false },
		{ { 2, 10 }, true, true },
		{ { 38, 10 }, true, true },
		{ { 0, 10 }, true, false },
		{ { 1, 10 }, true, false },
		{ { 39, 10 }, true, false },
		{ { 10, 0 }, true, false },
		{ { 10, 1 }, true, false },
		{ { 10, 39 }, true, false },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(testing::Message() << c.rock.x << "," << c.rock.y);
		// One rock cell in open floor: it and its four floor neighbours make a region of 5 cells.
		FillLayout(7);
		MegaTileGrid[c.rock.x][c.rock.y] = 8;
		SetGameRandomSeed(SeedForPoolDraw(c.pool));
		EXPECT_EQ(AddLavaPools(), c.lava);
		EXPECT_EQ(MegaTileGrid[c.rock.x][c.rock.y], c.lava ? 33 : 8);
		EXPECT_EQ(CellsHolding(7).size(), MegaGridSize * MegaGridSize - 1U) << "floor has no lava tile of its own";
	}
	// A region that reaches a tile above 15 touches something that forbids a pool.
	FillLayout(7);
	MegaTileGrid[10][10] = 8;
	MegaTileGrid[11][10] = 16;
	SetGameRandomSeed(SeedForPoolDraw(true));
	EXPECT_FALSE(AddLavaPools());
	EXPECT_EQ(MegaTileGrid[10][10], 8);
}

TEST_F(CavesTest, AFloorFenceLeavesOnePassageAndLooseGatesRevert)
{
	// A corridor along y between a wall at each end, rock on both sides.
	for (uint32_t seed = 0; seed < 40; ++seed) {
		SCOPED_TRACE(seed);
		FillLayout(8);
		MegaTileGrid[10][5] = 10;
		for (int y = 6; y <= 11; ++y)
			MegaTileGrid[10][y] = 7;
		MegaTileGrid[10][12] = 2;
		SetGameRandomSeed(seed);
		AddCaveFences();
		int passages = 0;
		int fences = 0;
		for (int y = 6; y <= 11; ++y) {
			const uint8_t tile = MegaTileGrid[10][y];
			passages += tile == 7 || tile == 147 ? 1 : 0;
			fences += tile == 135 || tile == 137 ? 1 : 0;
		}
		if (fences == 0)
			continue; // no floor cell chose a fence along the corridor
		EXPECT_EQ(passages, 1);
		EXPECT_EQ(fences, 5);
		EXPECT_EQ(MegaTileGrid[10][5], 131) << "the wall at the end carries the fence";
		EXPECT_EQ(MegaTileGrid[10][12], 139);
	}

	const struct {
		uint8_t west;
		uint8_t east;
		uint8_t result;
	} gates[] = { { 141, 141, 7 }, { 130, 141, 146 }, { 141, 132, 146 }, { 141, 8, 7 } };
	for (const auto &g : gates) {
		FillLayout(7);
		MegaTileGrid[9][10] = g.west;
		MegaTileGrid[10][10] = 146;
		MegaTileGrid[11][10] = g.east;
		RemoveLooseFences();
		EXPECT_EQ(MegaTileGrid[10][10], g.result) << int(g.west) << " " << int(g.east);
	}
}

} // namespace
} // namespace morvellian
