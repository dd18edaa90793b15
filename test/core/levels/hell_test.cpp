#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/levels/fake_level_services.hpp"
#include "core/levels/level_test_support.hpp"
#include "engine/random.hpp"
#include "fixtures/levels/level_fixtures.hpp"
#include "levels/hell.hpp"
#include "levels/hell_plan.hpp"
#include "levels/level_grids.hpp"
#include "world/world_ids.hpp"

namespace morvellian {
namespace {

using level_fixture::Dun;

/// A piece whose every cell is the tile: no dressing pass writes or matches tiles 150..155.
Dun Solid(int width, int height, uint16_t tile)
{
	return Dun::Filled(width, height, tile);
}

class HellTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		InstallSequentialMegaTiles(160);
		assets.AddToArchive("levels\\l4data\\warlord.dun", Solid(8, 8, 150).Bytes());
		assets.AddToArchive("levels\\l4data\\warlord2.dun", Solid(8, 8, 150).Bytes());
		assets.AddToArchive("levels\\l4data\\vile1.dun", Solid(8, 8, 151).Bytes());
		assets.AddToArchive("levels\\l4data\\vhor1.dun", Solid(6, 6, 152).Bytes());
		for (const char *quarter : { "2", "3", "4" }) {
			assets.AddToArchive(std::string("levels\\l4data\\vhor") + quarter + "a.dun", Solid(6, 6, 153).Bytes());
			assets.AddToArchive(std::string("levels\\l4data\\vhor") + quarter + "b.dun", Solid(6, 6, 154).Bytes());
		}
		assets.Install();
	}
	void TearDown() override { ResetGeneratedLevel(); }

	FakeLevelServices services;
	level_fixture::LevelAssets assets;
};

bool PlanIsConnectedAndMirrored()
{
	for (int x = 0; x < 20; ++x) {
		for (int y = 0; y < 20; ++y) {
			const bool set = FloorPlanCells.test(MegaCellBit(x, y));
			if (FloorPlanCells.test(MegaCellBit(39 - x, y)) != set || FloorPlanCells.test(MegaCellBit(x, 39 - y)) != set
			    || FloorPlanCells.test(MegaCellBit(39 - x, 39 - y)) != set)
				return false;
		}
	}
	return PlanIsConnected();
}

struct HellCase {
	int level;
	bool warlord;
	bool fullQuests;
};

void PrintTo(const HellCase &c, std::ostream *out)
{
	*out << "level " << c.level;
}

class HellSeedsTest : public HellTest, public ::testing::WithParamInterface<HellCase> { };

TEST_P(HellSeedsTest, SeedsRebuildAlikeAndHoldTheInvariants)
{
	const HellCase &c = GetParam();
	services.lacksFullQuests = !c.fullQuests;
	services.questLevels[Q_BETRAYER] = 15;
	services.questLevels[Q_WARLORD] = 14;
	if (c.warlord) {
		services.availableQuests = { Q_WARLORD };
		services.questStates[Q_WARLORD] = 2;
	}
	constexpr uint8_t entries[] = { EntryFromAbove, EntryFromBelow, EntryTownWarpDown, EntryReturnFromSetLevel };
	for (uint32_t seed = 0; seed < 100; ++seed) {
		SCOPED_TRACE(testing::Message() << "level " << c.level << " seed " << seed);
		const uint8_t entry = entries[seed % 4];
		LayoutAttemptSeeds[c.level] = {};
		LevelViewStart = { -1, -1 };
		GenerateTestLevel(c.level, DTYPE_HELL, seed, entry);
		const LevelSnapshot first = TakeLevelSnapshot();
		ASSERT_TRUE(PlanIsConnectedAndMirrored());

		LevelViewStart = { -1, -1 };
		GenerateTestLevel(c.level, DTYPE_HELL, seed, entry);
		ASSERT_EQ(TakeLevelSnapshot(), first) << "a rebuild starts at the recorded attempt";
		ASSERT_EQ(LayoutAttempts, 1U);

		// Stairs: up everywhere; level 15 only the pentagram; no down stairs on 16 or beside the warlord;
		// the town warp on 13.
		const std::vector<Point> up = CellsHolding(36);
		ASSERT_EQ(up.size(), 1U);
		const std::vector<Point> down = CellsHolding(45);
		const bool hasDown = c.level != 15 && c.level != 16 && !c.warlord;
		ASSERT_EQ(down.size(), hasDown ? 1U : 0U);
		const std::vector<Point> warp = CellsHolding(134);
		ASSERT_EQ(warp.size(), c.level == 13 ? 1U : 0U);
		const Point vhorak = services.QuestPosition(Q_VHORAK);
		if (entry == EntryFromAbove) {
			ASSERT_EQ(LevelViewStart, (Point { 2 * up[0].x + 22, 2 * (up[0].y - 1) + 22 }));
		} else if (entry == EntryFromBelow) {
			Point expected;
			if (c.level == 15)
				expected = { 2 * vhorak.x + 22, 2 * vhorak.y + 21 };
			else if (c.warlord)
				expected = { 2 * SetPieceArea.x + 23, 2 * SetPieceArea.y + 23 };
			else if (hasDown)
				expected = { 2 * (down[0].x - 2) + 23, 2 * (down[0].y - 1) + 21 };
			else
				expected = { -1, -1 };
			ASSERT_EQ(LevelViewStart, expected);
		} else if (entry == EntryTownWarpDown && c.level == 13) {
			ASSERT_EQ(LevelViewStart, (Point { 2 * warp[0].x + 22, 2 * (warp[0].y - 1) + 22 }));
		} else {
			ASSERT_EQ(LevelViewStart, (Point { -1, -1 }));
		}

		if (c.level == 15) {
			// The pentagram is found open; with full quests and the quest not yet active it is closed
			// afterwards, which the saved layout does not show.
			ASSERT_EQ(SavedLayoutGrid[vhorak.x + 1][vhorak.y + 1], 107);
			ASSERT_EQ(MegaTileGrid[vhorak.x + 1][vhorak.y + 1], c.fullQuests ? 98 : 107);
			ASSERT_EQ(services.QuestPosition(Q_BETRAYER), (Point { 2 * (vhorak.x + 1) + 16, 2 * (vhorak.y + 1) + 16 }));
			if (!c.fullQuests) {
				ASSERT_EQ(CellsHolding(151).size(), 64U) << "the vile chamber's piece";
			}
		}
		if (c.level == 16) {
			// The quarters are stamped twice: b forms during the attempt, a forms at the end.
			const Point expected[4] = { { LairOrigin.x + 4, LairOrigin.y + 4 }, { 27 - LairOrigin.x, LairOrigin.y + 1 }, { LairOrigin.x + 1, 27 - LairOrigin.y },
				{ 28 - LairOrigin.x, 28 - LairOrigin.y } };
			for (int q = 0; q < 4; ++q) {
				ASSERT_EQ(LairQuarterPositions[q], expected[q]);
				ASSERT_EQ(MegaTileGrid[LairQuarterPositions[q].x][LairQuarterPositions[q].y], q == 0 ? 152 : 153);
				ASSERT_EQ(SavedLayoutGrid[LairQuarterPositions[q].x][LairQuarterPositions[q].y], q == 0 ? 152 : 154);
			}
		}
		if (c.warlord) {
			ASSERT_EQ(MegaTileGrid[SetPieceArea.x + 3][SetPieceArea.y + 3], 150);
		}
	}
}

INSTANTIATE_TEST_SUITE_P(Levels, HellSeedsTest,
    ::testing::Values(HellCase { 13, false, true }, HellCase { 14, true, true }, HellCase { 15, false, true }, HellCase { 15, false, false },
        HellCase { 16, false, true }),
    [](const ::testing::TestParamInfo<HellCase> &info) {
	    return "Level" + std::to_string(info.param.level) + (info.param.fullQuests ? "" : "WithoutFullQuests");
    });

TEST_F(HellTest, QuarterRoomsNeverTouchTheFirstRowOrColumn)
{
	FloorPlanCells.reset();
	FloorPlanCells.set(MegaCellBit(5, 5));
	const struct {
		HellRect rect;
		bool fits;
	} cases[] = {
		{ { 1, 1, 3, 3 }, true },
		{ { 0, 1, 3, 3 }, false },
		{ { 1, 0, 3, 3 }, false },
		{ { 17, 1, 3, 3 }, true },
		{ { 18, 1, 3, 3 }, false },  // reaches column 20
		{ { 4, 4, 2, 2 }, false },   // holds the set cell
		{ { 250, 3, 3, 3 }, false }, // a rectangle that wrapped left of the grid
		{ { 7, 7, 0, 0 }, true },
	};
	for (const auto &c : cases)
		EXPECT_EQ(HellRoomFits(c.rect), c.fits) << int(c.rect.x) << "," << int(c.rect.y) << " " << int(c.rect.w) << "x" << int(c.rect.h);
}

TEST_F(HellTest, HallsRunFromThePlanToTheQuarterEdge)
{
	FloorPlanCells.reset();
	MarkHellRoom({ 3, 3, 5, 5 });
	SetGameRandomSeed(3);
	AddHellHalls();
	// One hall two rows wide reaches column 19 from a row of the room, one two columns wide reaches row
	// 19; neither reaches the other's edge.
	std::vector<int> rows;
	std::vector<int> columns;
	for (int i = 0; i < 20; ++i) {
		if (FloorPlanCells.test(MegaCellBit(19, i)))
			rows.push_back(i);
		if (FloorPlanCells.test(MegaCellBit(i, 19)))
			columns.push_back(i);
	}
	ASSERT_EQ(rows.size(), 2U);
	EXPECT_EQ(rows[1], rows[0] + 1);
	EXPECT_GE(rows[0], 3);
	EXPECT_LE(rows[1], 7);
	for (int x = 8; x < 20; ++x)
		EXPECT_TRUE(FloorPlanCells.test(MegaCellBit(x, rows[0])) && FloorPlanCells.test(MegaCellBit(x, rows[1])));
	ASSERT_EQ(columns.size(), 2U);
	EXPECT_EQ(columns[1], columns[0] + 1);
	EXPECT_LT(columns[1], 19);

	// A plan cell in the last column or row leaves that column's and row's tile as it was.
	FillLayout(30);
	FloorPlanCells.reset();
	FloorPlanCells.set(MegaCellBit(39, 5));
	FloorPlanCells.set(MegaCellBit(5, 39));
	HellPlanToTiles();
	EXPECT_EQ(MegaTileGrid[39][5], 30);
	EXPECT_EQ(MegaTileGrid[5][39], 30);
	EXPECT_EQ(MegaTileGrid[38][5], 1);
}

TEST_F(HellTest, ATileFixIsSeenWhenTheScanReachesTheChangedCell)
{
	FillLayout(30);
	MegaTileGrid[5][5] = 2;
	MegaTileGrid[6][5] = 15;
	MegaTileGrid[7][5] = 15;
	FixHellTilePatterns();
	EXPECT_EQ(MegaTileGrid[6][5], 14) << "the 2's rule";
	EXPECT_EQ(MegaTileGrid[7][5], 14) << "the rule of the 14 the first change made";
}

/// The number of draws the call took from the seed.
template <typename Call>
int DrawsOf(uint32_t seed, Call &&call)
{
	SetGameRandomSeed(seed);
	call();
	const uint32_t after = GetGameRandomState();
	SetGameRandomSeed(seed);
	for (int draws = 0; draws < 100; ++draws) {
		if (GetGameRandomState() == after)
			return draws;
		DiscardGameRandom(1);
	}
	return -1;
}

TEST_F(HellTest, AWallEndIsTriedAgainByTheVerticalList)
{
	// A 12 that becomes 14 by its horizontal wall: one draw for each list and one for the door.
	FillLayout(30);
	for (int x = 6; x <= 9; ++x) {
		MegaTileGrid[x][9] = 6;
		MegaTileGrid[x][10] = 6;
		MegaTileGrid[x][11] = 6;
	}
	MegaTileGrid[5][10] = 12;
	MegaTileGrid[10][10] = 10;
	EXPECT_EQ(DrawsOf(11, [] { AddHellWalls(); }), 3);
	EXPECT_EQ(MegaTileGrid[5][10], 14);
	EXPECT_EQ(MegaTileGrid[10][10], 17);

	// An 8 that becomes 9 by its vertical wall is tried once more as 9; its end, now 10, takes the
	// horizontal list.
	FillLayout(30);
	for (int y = 11; y <= 14; ++y) {
		MegaTileGrid[4][y] = 6;
		MegaTileGrid[5][y] = 6;
		MegaTileGrid[6][y] = 6;
	}
	MegaTileGrid[5][10] = 8;
	MegaTileGrid[5][15] = 9;
	EXPECT_EQ(DrawsOf(11, [] { AddHellWalls(); }), 4);
	EXPECT_EQ(MegaTileGrid[5][10], 9);
	EXPECT_EQ(MegaTileGrid[5][15], 10);
}

} // namespace
} // namespace morvellian
