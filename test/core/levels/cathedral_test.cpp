#include <algorithm>
#include <array>
#include <cstring>
#include <ostream>
#include <string>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "core/levels/fake_level_services.hpp"
#include "core/levels/level_test_support.hpp"
#include "engine/random.hpp"
#include "fixtures/levels/level_fixtures.hpp"
#include "levels/cathedral.hpp"
#include "levels/cathedral_dressing.hpp"
#include "levels/level_grids.hpp"
#include "levels/level_layout.hpp"
#include "world/world_ids.hpp"

namespace morvellian {
namespace {

using level_fixture::Dun;

/// A quest piece: a floor border (kept cells) around a core of the tile, which no dressing pass changes.
Dun QuestPiece(int width, int height, uint16_t core)
{
	Dun dun = Dun::Filled(width, height, 0);
	for (int j = 1; j < height - 1; ++j) {
		for (int i = 1; i < width - 1; ++i)
			dun.At(i, j) = core;
	}
	return dun;
}

class CathedralTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		InstallSequentialMegaTiles(220);
		assets.AddToArchive("levels\\l1data\\rnd6.dun", QuestPiece(8, 8, 40).Bytes());
		assets.AddToArchive("levels\\l1data\\skngdo.dun", QuestPiece(6, 7, 41).Bytes());
		assets.AddToArchive("levels\\l1data\\banner2.dun", QuestPiece(8, 8, 40).Bytes());
		assets.AddToArchive("levels\\l1data\\banner1.dun", QuestPiece(8, 8, 42).Bytes());
		assets.Install();
	}
	void TearDown() override { ResetGeneratedLevel(); }
	static void Generate(int level, uint32_t seed, uint8_t entry) { GenerateTestLevel(level, GetDungeonTypeForLevel(level), seed, entry); }

	FakeLevelServices services;
	level_fixture::LevelAssets assets;
};

struct LevelCase {
	int level;
	std::set<int> quests;
	uint16_t pieceCore; // 0: no quest piece
	bool downStairs;
};

void PrintTo(const LevelCase &c, std::ostream *out)
{
	*out << "level " << c.level;
}

class CathedralSeedsTest : public CathedralTest, public ::testing::WithParamInterface<LevelCase> { };

TEST_P(CathedralSeedsTest, ThousandSeedsRebuildAlikeAndHoldTheInvariants)
{
	const LevelCase &c = GetParam();
	constexpr uint8_t entries[] = { EntryFromAbove, EntryFromBelow, EntryReturnFromSetLevel };
	services.availableQuests = c.quests;
	for (uint32_t seed = 0; seed < 1000; ++seed) {
		SCOPED_TRACE(testing::Message() << "level " << c.level << " seed " << seed);
		const uint8_t entry = entries[seed % 3];
		LayoutAttemptSeeds[c.level] = {};
		LevelViewStart = { -1, -1 };
		Generate(c.level, seed, entry);
		const LevelSnapshot first = TakeLevelSnapshot();
		ASSERT_EQ(LayoutAttemptSeeds[c.level].valid, 1);

		// A rebuild starts at the recorded attempt and ends the same, generator state included.
		LevelViewStart = { -1, -1 };
		Generate(c.level, seed, entry);
		ASSERT_EQ(TakeLevelSnapshot(), first);
		ASSERT_EQ(LastCathedralLayout.attempts, 1);

		// Stairs for the entry kind.
		const std::vector<Point> up = CellsHolding(64);
		ASSERT_EQ(up.size(), 1U);
		const std::vector<Point> down = CellsHolding(59);
		ASSERT_EQ(down.size(), c.downStairs ? 1U : 0U);
		if (entry == EntryFromAbove) {
			ASSERT_EQ(LevelViewStart, (Point { 2 * up[0].x + 17, 2 * up[0].y + 18 }));
		} else if (entry == EntryFromBelow) {
			const Point expected = c.downStairs ? Point { 2 * down[0].x + 17, 2 * down[0].y + 17 }
			                                    : Point { 2 * SetPieceArea.x + 19, 2 * SetPieceArea.y + 27 };
			ASSERT_EQ(LevelViewStart, expected);
		} else if (c.quests.contains(Q_PWATER)) {
			ASSERT_EQ(LevelViewStart, services.QuestPosition(Q_PWATER));
		} else {
			ASSERT_EQ(LevelViewStart, (Point { -1, -1 })) << "no entrance to return to";
		}

		// The set piece's cells are as stamped; the banner's own room went to the saved layout only.
		if (c.pieceCore != 0) {
			ASSERT_EQ(SetPieceArea.w, c.level == 3 ? 6 : 8);
			for (int i = 1; i < SetPieceArea.w - 1; ++i) {
				for (int j = 1; j < SetPieceArea.h - 1; ++j) {
					ASSERT_EQ(MegaTileGrid[SetPieceArea.x + i][SetPieceArea.y + j], c.pieceCore);
					ASSERT_EQ(SavedLayoutGrid[SetPieceArea.x + i][SetPieceArea.y + j], c.level == 4 ? 42 : c.pieceCore);
				}
			}
			// The set piece is kept free of random monsters.
			ASSERT_TRUE(DungeonFlagMap[2 * SetPieceArea.x + 16][2 * SetPieceArea.y + 16] & TileReserved);
		}
		if (c.quests.contains(Q_SKELKING)) {
			ASSERT_EQ(services.QuestPosition(Q_SKELKING), (Point { 2 * SetPieceArea.x + 28, 2 * SetPieceArea.y + 23 }));
		}

		// The plan of the accepted attempt reaches the level's area and is one connected floor.
		SetGameRandomSeed(static_cast<uint32_t>(LayoutAttemptSeeds[c.level].state));
		PlanCathedralRooms();
		ASSERT_GE(static_cast<int>(FloorPlanCells.count()), CathedralMinimumArea(c.level));
		ASSERT_TRUE(PlanIsConnected());
	}
}

INSTANTIATE_TEST_SUITE_P(Levels, CathedralSeedsTest,
    ::testing::Values(LevelCase { 1, {}, 0, true }, LevelCase { 2, { Q_BUTCHER, Q_PWATER }, 40, true }, LevelCase { 3, { Q_SKELKING }, 41, true },
        // The banner piece brings its own way down: no down stairs, arrival from below at the piece.
        LevelCase { 4, { Q_LTBANNER }, 40, false }),
    [](const ::testing::TestParamInfo<LevelCase> &info) { return "Level" + std::to_string(info.param.level); });

TEST_F(CathedralTest, SpecialCases)
{
	// The area threshold of each level.
	const struct {
		int level;
		int minimum;
	} areas[] = { { 1, 533 }, { 2, 693 }, { 3, 761 }, { 4, 761 }, { 21, 761 }, { 24, 761 } };
	for (const auto &a : areas)
		EXPECT_EQ(CathedralMinimumArea(a.level), a.minimum) << a.level;

	// The band that joins the halls, by the halls present (horizontal layout, then vertical).
	const struct {
		uint8_t first;
		uint8_t third;
		uint8_t vertical;
		MegaRect band;
	} bands[] = {
		{ 1, 1, 0, { 1, 17, 38, 6 } },
		{ 0, 1, 0, { 18, 17, 21, 6 } },
		{ 1, 0, 0, { 1, 17, 22, 6 } },
		{ 0, 0, 0, { 18, 17, 5, 6 } },
		{ 0, 1, 1, { 17, 18, 6, 21 } },
	};
	for (const auto &b : bands) {
		HasFirstHall = b.first;
		HasThirdHall = b.third;
		LayoutIsVertical = b.vertical;
		EXPECT_EQ(CathedralConnectingBand(), b.band) << int(b.first) << int(b.third) << int(b.vertical);
	}

	// Whatever the draws, the second hall exists when an end hall is missing.
	for (uint32_t seed = 0; seed < 200; ++seed) {
		SetGameRandomSeed(seed);
		PlanCathedralRooms();
		if (HasFirstHall == 0 || HasThirdHall == 0) {
			EXPECT_EQ(HasSecondHall, 1) << seed;
		}
	}
}

TEST_F(CathedralTest, QuestLevelWithoutDownStairsStillFindsItsWayUp)
{
	services.availableQuests = { Q_LTBANNER };
	Generate(2, 77, EntryFromBelow);
	EXPECT_EQ(CellsHolding(59).size(), 0U);
	EXPECT_EQ(CellsHolding(64).size(), 1U);
	EXPECT_EQ(LevelViewStart, (Point { 2 * SetPieceArea.x + 19, 2 * SetPieceArea.y + 27 }));
}

TEST_F(CathedralTest, HeroesOfClassicGamesGetTheUpStairsInAWall)
{
	// The classic pattern stands in solid rock and puts a wall end (capped to 204) beside 66; the other
	// stands in floor with 6 there.
	for (const bool classic : { false, true }) {
		services.player.startedWithoutExpansion = classic;
		Generate(1, 5, EntryFromAbove);
		const std::vector<Point> up = CellsHolding(64);
		ASSERT_EQ(up.size(), 1U);
		EXPECT_EQ(MegaTileGrid[up[0].x + 1][up[0].y - 1], classic ? 204 : 6) << classic;
	}
}

TEST_F(CathedralTest, ModQuestPieceThatDoesNotFitIsRefused)
{
	services.availableQuests = { Q_BUTCHER };
	assets.AddOverride("levels\\l1data\\rnd6.dun", QuestPiece(30, 8, 40).Bytes());
	assets.Install();
	const std::string message = FatalMessageOf([this] { Generate(1, 3, EntryFromAbove); });
	EXPECT_NE(message.find("rnd6.dun of 30 x 8 cells does not fit the 40 x 40 level"), std::string::npos) << message;
}

TEST_F(CathedralTest, SurvivorsArenaIsBuiltFromTheGeneratorStateAlone)
{
	services.survivors = true;
	CurrentLevel = 1;
	CurrentLevelType = DTYPE_CATHEDRAL;
	SetGameRandomSeed(1234);
	BuildCathedralLayout(EntryFromAbove);
	const std::bitset<MegaGridSize *MegaGridSize> bands = FloorPlanCells;
	EXPECT_EQ(LevelViewStart, (Point { 56, 56 }));
	EXPECT_EQ(SetPieceArea, MegaRect {});
	// Six bands of rows 3-7, 8-13, 14-19, 20-24, 25-30, 31-36; nothing outside them.
	for (int y = 0; y < MegaGridSize; ++y) {
		bool any = false;
		for (int x = 0; x < MegaGridSize; ++x)
			any = any || bands.test(MegaCellBit(x, y));
		EXPECT_EQ(any, y >= 3 && y <= 36) << y;
	}
	SetGameRandomSeed(1234);
	BuildCathedralLayout(EntryFromAbove);
	EXPECT_EQ(FloorPlanCells, bands);
	EXPECT_EQ(LayoutAttemptSeeds[1].valid, 0) << "the arena records no attempt";
}

TEST_F(CathedralTest, InvalidLevelTypesAreRefused)
{
	CurrentLevel = 5;
	CurrentLevelType = 7;
	EXPECT_NE(FatalMessageOf([] { GenerateLevelLayout(1, 0); }).find("Invalid level type"), std::string::npos);
	CurrentLevelType = DTYPE_NONE;
	EXPECT_NE(FatalMessageOf([] { GenerateLevelLayout(1, 0); }).find("Invalid level type"), std::string::npos);
}

} // namespace
} // namespace morvellian
