#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/levels/fake_level_services.hpp"
#include "core/levels/level_test_support.hpp"
#include "engine/random.hpp"
#include "fixtures/levels/level_fixtures.hpp"
#include "levels/catacombs.hpp"
#include "levels/catacombs_plan.hpp"
#include "levels/level_grids.hpp"
#include "levels/tile_pattern.hpp"
#include "world/world_ids.hpp"

namespace morvellian {
namespace {

using level_fixture::Dun;

/// The quest rooms' stamped cores: tiles no dressing pass writes or matches.
constexpr uint8_t QuestCore = 155;

Dun QuestRoom(int width, int height)
{
	Dun dun = Dun::Filled(width, height, 0);
	for (int j = 1; j < height - 1; ++j) {
		for (int i = 1; i < width - 1; ++i)
			dun.At(i, j) = QuestCore;
	}
	return dun;
}

class CatacombsTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		InstallSequentialMegaTiles(160);
		// The blood room and the bone chamber's stairs get their second piece after the dressing.
		assets.AddToArchive("levels\\l2data\\blood1.dun", QuestRoom(12, 18).Bytes());
		assets.AddToArchive("levels\\l2data\\blood2.dun", QuestRoom(12, 18).Bytes());
		assets.AddToArchive("levels\\l2data\\bonestr1.dun", QuestRoom(8, 8).Bytes());
		assets.AddToArchive("levels\\l2data\\bonestr2.dun", QuestRoom(8, 8).Bytes());
		assets.AddToArchive("levels\\l2data\\blind1.dun", QuestRoom(13, 13).Bytes());
		assets.Install();
	}
	void TearDown() override
	{
		ResetGeneratedLevel();
		SetPieceRoomArea = {};
	}

	FakeLevelServices services;
	level_fixture::LevelAssets assets;
};

/// Whether the plan's floor and doors are one region.
bool PlanFloorIsConnected()
{
	return CellsAreConnected([](int x, int y) { return CatacombsPlanGrid[x][y] == '.' || CatacombsPlanGrid[x][y] == 'D'; });
}

struct CatacombsCase {
	int level;
	int quest; ///< Q_INVALID for none
	int roomWidth;
	int roomHeight;
};

void PrintTo(const CatacombsCase &c, std::ostream *out)
{
	*out << "level " << c.level;
}

class CatacombsSeedsTest : public CatacombsTest, public ::testing::WithParamInterface<CatacombsCase> { };

TEST_P(CatacombsSeedsTest, SeedsRebuildAlikeAndHoldTheInvariants)
{
	const CatacombsCase &c = GetParam();
	if (c.quest != Q_INVALID) {
		services.availableQuests = { c.quest };
		services.questStates[c.quest] = 2;
	}
	constexpr uint8_t entries[] = { EntryFromAbove, EntryFromBelow, EntryTownWarpDown, EntryReturnFromSetLevel };
	for (uint32_t seed = 0; seed < 100; ++seed) {
		SCOPED_TRACE(testing::Message() << "level " << c.level << " seed " << seed);
		const uint8_t entry = entries[seed % 4];
		LayoutAttemptSeeds[c.level] = {};
		LevelViewStart = { -1, -1 };
		GenerateTestLevel(c.level, DTYPE_CATACOMBS, seed, entry);
		const LevelSnapshot first = TakeLevelSnapshot();
		ASSERT_TRUE(PlanFloorIsConnected());

		LevelViewStart = { -1, -1 };
		GenerateTestLevel(c.level, DTYPE_CATACOMBS, seed, entry);
		ASSERT_EQ(TakeLevelSnapshot(), first) << "a rebuild starts at the recorded attempt";
		ASSERT_EQ(LayoutAttempts, 1U);

		// The first room lies inside rows and columns 2..38.
		const CatacombsRoom &room = CatacombsRoomList[1];
		ASSERT_GE(room.x1, 2);
		ASSERT_GE(room.y1, 2);
		ASSERT_LE(room.x2, 38);
		ASSERT_LE(room.y2, 38);

		// Stairs, level 5's town warp, and where each entry kind starts.
		const std::vector<Point> up = CellsHolding(72);
		const std::vector<Point> down = CellsHolding(71);
		const std::vector<Point> warp = CellsHolding(158);
		ASSERT_EQ(up.size(), 1U);
		ASSERT_EQ(down.size(), 1U);
		ASSERT_EQ(warp.size(), c.level == 5 ? 1U : 0U);
		if (entry == EntryFromAbove)
			ASSERT_EQ(LevelViewStart, (Point { 2 * (up[0].x - 1) + 21, 2 * (up[0].y - 1) + 20 }));
		else if (entry == EntryFromBelow)
			ASSERT_EQ(LevelViewStart, (Point { 2 * (down[0].x - 2) + 20, 2 * (down[0].y - 1) + 22 }));
		else if (entry == EntryTownWarpDown && c.level == 5)
			ASSERT_EQ(LevelViewStart, (Point { 2 * (warp[0].x - 1) + 21, 2 * (warp[0].y - 1) + 20 }));
		else
			ASSERT_EQ(LevelViewStart, (Point { -1, -1 })) << "other entry kinds leave the view alone";

		// The quest's room has its fixed size, the reserved room lies two cells inside it, and the piece
		// stamped there is untouched by the dressing.
		if (c.roomWidth != 0) {
			ASSERT_EQ(SetPieceRoomArea.w, c.roomWidth - 1);
			ASSERT_EQ(SetPieceRoomArea.h, c.roomHeight - 1);
			ASSERT_EQ(SetPieceArea.x, SetPieceRoomArea.x);
			ASSERT_EQ(SetPieceArea.y, SetPieceRoomArea.y);
			for (int j = 1; j < SetPieceArea.h - 1; ++j) {
				for (int i = 1; i < SetPieceArea.w - 1; ++i) {
					const uint8_t tile = MegaTileGrid[SetPieceArea.x + i][SetPieceArea.y + j];
					ASSERT_TRUE(tile == QuestCore || (c.quest == Q_BLIND && tile == 154)) << int(tile); // the blind room's doors
				}
			}
		}
	}
}

INSTANTIATE_TEST_SUITE_P(Levels, CatacombsSeedsTest,
    ::testing::Values(CatacombsCase { 5, Q_BLOOD, 14, 20 }, CatacombsCase { 6, Q_SCHAMB, 10, 10 }, CatacombsCase { 7, Q_BLIND, 15, 15 },
        CatacombsCase { 8, Q_INVALID, 0, 0 }),
    [](const ::testing::TestParamInfo<CatacombsCase> &info) { return "Level" + std::to_string(info.param.level); });

TEST_F(CatacombsTest, AFixedSizeRoomPinsPartOfItsTopRowBoundedByItsBottom)
{
	const struct {
		uint8_t x1, y1, x2, y2;
		int pinnedFrom;
		int pinnedTo; ///< exclusive
	} cases[] = {
		{ 5, 10, 20, 30, 5, 30 }, // reaches past the room's right edge
		{ 12, 3, 30, 12, 0, 0 },  // y2 not above x1: nothing
		{ 4, 4, 10, 9, 4, 9 },
	};
	for (const auto &c : cases) {
		ClearCatacombsPlan();
		ProtectedMegaTiles.reset();
		CatacombsRoomCount = 0;
		DefineCatacombsRoom(c.x1, c.y1, c.x2, c.y2, true);
		for (int x = 0; x < MegaGridSize; ++x)
			EXPECT_EQ(IsProtectedMegaCell(x, c.y1), x >= c.pinnedFrom && x < c.pinnedTo) << "x " << x;
		EXPECT_EQ(ProtectedMegaTiles.count(), static_cast<size_t>(c.pinnedTo - c.pinnedFrom));
		EXPECT_EQ(CatacombsPlanGrid[c.x1][c.y1], 'C');
		EXPECT_EQ(CatacombsPlanGrid[c.x2][c.y2], 'A');
		EXPECT_EQ(CatacombsPlanGrid[c.x1 + 1][c.y1 + 1], '.');
	}
	ProtectedMegaTiles.reset();
}

TEST_F(CatacombsTest, VoidFillingStopsAtSevenHundredEmptyCells)
{
	// Exactly 700 empty cells: accepted at once, without a draw.
	for (auto &column : CatacombsPlanGrid)
		std::fill(std::begin(column), std::end(column), '#');
	for (int i = 0; i < 700; ++i)
		CatacombsPlanGrid[i % 40][i / 40] = ' ';
	SetGameRandomSeed(5);
	EXPECT_TRUE(FillCatacombsVoids());
	EXPECT_EQ(GetGameRandomState(), 5U);
	// One more, with walls that offer no room: the hundred examined walls end the plan.
	CatacombsPlanGrid[20][20] = ' ';
	EXPECT_FALSE(FillCatacombsVoids());
}

TEST_F(CatacombsTest, AVoidRoomNeedsSixCellsInItsMeasuredDirection)
{
	// A room's west wall at x 20, floor east of it, rock west of it up to a wall at column `stop`.
	for (const auto &[stop, drawn] : { std::pair { 13, false }, std::pair { 12, true } }) {
		SCOPED_TRACE(stop);
		ClearCatacombsPlan();
		for (int y = 2; y <= 37; ++y) {
			CatacombsPlanGrid[20][y] = '#';
			CatacombsPlanGrid[21][y] = '.';
			CatacombsPlanGrid[stop][y] = '#';
		}
		FillCatacombsVoid(true, true, false, true, 20, 20);
		EXPECT_EQ(CatacombsPlanGrid[stop + 3][20] == '.', drawn);
		if (drawn) {
			EXPECT_EQ(CatacombsPlanGrid[stop + 2][20], '#') << "the room's west wall";
			EXPECT_EQ(CatacombsPlanGrid[20][20], '.') << "the wall between the rooms is opened";
		}
	}
}

TEST_F(CatacombsTest, ASurvivorsArenaHasItsCornersFromTheSeedsLowBits)
{
	services.survivors = true;
	for (uint32_t seed = 0; seed < 16; ++seed) {
		SCOPED_TRACE(seed);
		GenerateTestLevel(6, DTYPE_CATACOMBS, seed, EntryFromAbove);
		const int x1 = static_cast<int>(seed & 1) + 3;
		const int y1 = static_cast<int>((seed >> 1) & 1) + 3;
		const int x2 = static_cast<int>((seed >> 2) & 1) + 35;
		const int y2 = static_cast<int>((seed >> 3) & 1) + 35;
		EXPECT_EQ(CatacombsPlanGrid[x1][y1], '#');
		EXPECT_EQ(CatacombsPlanGrid[x2][y2], '#');
		EXPECT_EQ(CatacombsPlanGrid[x1 + 1][y1 + 1], '.');
		EXPECT_EQ(CatacombsPlanGrid[x1 - 1][y1 - 1], ' ');
		EXPECT_EQ(CatacombsPlanGrid[x2 + 1][y2 + 1], ' ');
		EXPECT_EQ(LevelViewStart, (Point { 56, 56 }));
		EXPECT_TRUE(CellsHolding(72).empty()) << "no stairs";
	}
}

TEST_F(CatacombsTest, TheReservedRoomAndProtectedCellsKeepTheirTiles)
{
	// Substitution skips the reserved room without a draw.
	FillLayout(1);
	SetPieceRoomArea = { 0, 0, 40, 40 };
	SetGameRandomSeed(77);
	SubstituteCatacombsTiles();
	EXPECT_EQ(CellsHolding(1).size(), 1600U);
	EXPECT_EQ(GetGameRandomState(), 77U);
	SetPieceRoomArea = {};

	// Outside it, some tiles take variants, but never one that lies in the window above and left of them.
	SubstituteCatacombsTiles();
	EXPECT_LT(CellsHolding(1).size(), 1600U);

	// Decorations never touch protected cells.
	FillLayout(3);
	for (int i = 0; i < MegaGridSize * MegaGridSize; ++i)
		ProtectedMegaTiles.set(i);
	ScatterCatacombsPattern(MakeTilePattern(2, 2, { 3, 3, 3, 3 }, { 113, 0, 112, 0 }), 100);
	EXPECT_EQ(CellsHolding(3).size(), 1600U);
	ProtectedMegaTiles.reset();
	ScatterCatacombsPattern(MakeTilePattern(2, 2, { 3, 3, 3, 3 }, { 113, 0, 112, 0 }), 100);
	const std::vector<Point> placed = CellsHolding(113);
	ASSERT_FALSE(placed.empty());
	for (size_t i = 1; i < placed.size(); ++i) {
		const int dx = std::abs(placed[i].x - placed[0].x);
		const int dy = std::abs(placed[i].y - placed[0].y);
		EXPECT_TRUE(dx >= 2 || dy >= 2) << "no copy of the first replacement tile near another";
	}
}

} // namespace
} // namespace morvellian
