/*
 * Builds whole set levels through BuildSetLevel and checks what each leaves behind: layouts,
 * transparency, palette, view start, triggers, linked objects and quest progress. The fixture
 * fills an archive with tiny maps and palettes, each marked by its own tile, region or colour, so
 * that a value found in a grid tells which file it came from. A test first sets the quest states
 * in the fake services, then calls Enter to choose the level, and only then builds. Both the
 * globals and the fake's records persist between builds within a test.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/levels/fake_level_services.hpp"
#include "core/levels/level_test_support.hpp"
#include "fixtures/levels/level_fixtures.hpp"
#include "levels/level_grids.hpp"
#include "levels/set_levels.hpp"
#include "levels/triggers.hpp"
#include "palette/palette.hpp"
#include "world/world_ids.hpp"

namespace morvellian {
namespace {

using level_fixture::Dun;

/// A map of one tile with layers whose transparency regions are all `region`.
Dun Map(int size, uint16_t tile, uint16_t region)
{
	Dun dun = Dun::Filled(size, size, tile, true);
	// There are four region values per mega cell, one for each world tile: a map of size 10 has
	// 400.
	dun.transparency.assign(static_cast<size_t>(4 * size * size), region);
	return dun;
}

/// A palette whose first colour's red is the marker.
std::string Palette(uint8_t marker)
{
	// 256 colours of three bytes each, all black but the first.
	std::string bytes(768, '\0');
	bytes[0] = static_cast<char>(marker);
	return bytes;
}

// Shares the archive and the fake services between the tests. TearDown resets the level, trigger
// and set level globals, which would otherwise leak into other tests.
class SetLevelsTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		// Must include each tile that the maps and the loaders' fills use, up to 30 here, since
		// expanding a tile outside the table is fatal.
		InstallSequentialMegaTiles(160);
		assets.AddToArchive("levels\\l1data\\sklkng1.dun", Map(10, 5, 0).Bytes());
		assets.AddToArchive("levels\\l1data\\sklkng2.dun", Map(10, 7, 0).Bytes());
		assets.AddToArchive("levels\\l1data\\sklkngt.dun", Map(10, 0, 9).Bytes());
		assets.AddToArchive("levels\\l1data\\vile1.dun", Map(10, 5, 8).Bytes());
		assets.AddToArchive("levels\\l1data\\vile2.dun", Map(10, 7, 0).Bytes());
		assets.AddToArchive("levels\\l1data\\l1_2.pal", Palette(12));
		assets.AddToArchive("levels\\l2data\\bonecha2.dun", Map(10, 5, 0).Bytes());
		assets.AddToArchive("levels\\l2data\\bonechat.dun", Map(10, 0, 6).Bytes());
		assets.AddToArchive("levels\\l2data\\l2_2.pal", Palette(22));
		assets.AddToArchive("levels\\l3data\\foulwatr.dun", Map(10, 7, 0).Bytes());
		assets.AddToArchive("levels\\l3data\\l3pfoul.pal", Palette(32));
		assets.AddToArchive("arena\\hell.dun", Map(10, 6, 0).Bytes());
		// The four hell palettes share one marker, so a test passes whichever of them is loaded.
		for (int i = 1; i <= 4; ++i)
			assets.AddToArchive("levels\\l4data\\l4_" + std::to_string(i) + ".pal", Palette(40));
		// A bone chamber map too big for the level: its loader's error.
		assets.AddToArchive("levels\\l2data\\bonecha1.dun", Map(41, 3, 0).Bytes());
		assets.Install();
		OnSetLevel = true;
		TriggerCount = 0;
	}
	void TearDown() override
	{
		ResetGeneratedLevel();
		OnSetLevel = false;
		SetLevelId = 0;
		TriggerCount = 0;
	}
	// Sets both the set level's own type and the current level type, as the piece and layout code
	// reads the latter.
	static void Enter(uint8_t setLevel, int8_t type)
	{
		SetLevelId = setLevel;
		SetLevelType = type;
		CurrentLevelType = type;
		CurrentLevel = setLevel;
	}

	FakeLevelServices services;
	level_fixture::LevelAssets assets;
};

TEST_F(SetLevelsTest, TheSkeletonKingsLairStartsItsQuestOnce)
{
	services.questStates[Q_SKELKING] = 1;
	Enter(SL_SKELKING, DTYPE_CATHEDRAL);
	ASSERT_TRUE(BuildSetLevel());
	EXPECT_EQ(services.questStates[Q_SKELKING], 2);
	EXPECT_EQ(services.QuestVariable(Q_SKELKING, 1), 1);
	EXPECT_EQ(services.questCommands, (std::vector<std::pair<bool, int>> { { true, Q_SKELKING } }));
	EXPECT_EQ(LevelViewStart, (Point { 83, 44 }));
	EXPECT_EQ(SavedLayoutGrid[3][3], 5) << "the pre-map";
	EXPECT_EQ(MegaTileGrid[3][3], 7) << "the map";
	EXPECT_EQ(TransparencyMap[20][20], 9) << "the transparency file";
	EXPECT_EQ(LogicalPalette[0].r, 12);
	ASSERT_EQ(services.objectLinks.size(), 6U);
	EXPECT_EQ(services.objectLinks[0], (FakeLevelServices::ObjectLink { { 64, 34 }, { 20, 7 }, { 23, 10 }, 1 }));
	EXPECT_EQ(services.objectLinks[5], (FakeLevelServices::ObjectLink { { 27, 53 }, { 8, 1 }, { 15, 11 }, 3 }));
	// Asserted rather than expected, so that the test stops before reading an entry that was not
	// set.
	ASSERT_EQ(TriggerCount, 1);
	EXPECT_EQ(TriggerList[0].kind, ReturnFromSetLevel);
	EXPECT_EQ(TriggerList[0].x, 82);

	// Entering again, the quest is already active: nothing more is sent.
	ASSERT_TRUE(BuildSetLevel());
	// The fake keeps its commands across builds, so a count of 1 covers both visits.
	EXPECT_EQ(services.questCommands.size(), 1U);
}

TEST_F(SetLevelsTest, VadavazLairMarksTheQuestsProgressAndHasNoWayBackYet)
{
	// Progress is written for quest states 3 and 2 only, as 4 and 3; in state 1 the variable stays
	// 0.
	const struct {
		int state;
		uint8_t progress;
	} cases[] = { { 3, 4 }, { 2, 3 }, { 1, 0 } };
	for (const auto &c : cases) {
		SCOPED_TRACE(c.state);
		services.questStates[Q_BETRAYER] = c.state;
		// Without this, the 0 expected for the last case could not be told from a value left by
		// the one before.
		services.questVariables.clear();
		// Starts above zero to show that the build itself empties the trigger list.
		TriggerCount = 3;
		Enter(SL_VILEBETRAYER, DTYPE_CATHEDRAL);
		ASSERT_TRUE(BuildSetLevel());
		EXPECT_EQ(services.QuestVariable(Q_BETRAYER, 2), c.progress);
		EXPECT_EQ(TriggerCount, 0);
		EXPECT_EQ(TransparencyMap[20][20], 8) << "the pre-map is also the transparency file";
		// Links pile up over the three builds, so the last entry belongs to the current one.
		EXPECT_EQ(services.objectLinks.back(), (FakeLevelServices::ObjectLink { { 35, 36 }, { 7, 11 }, { 13, 18 }, 3 }));
	}
}

TEST_F(SetLevelsTest, ThePoisonedWaterCaveAndAnArena)
{
	services.questStates[Q_PWATER] = 1;
	Enter(SL_POISONWATER, DTYPE_CAVES);
	ASSERT_TRUE(BuildSetLevel());
	EXPECT_EQ(services.questStates[Q_PWATER], 2);
	// Unlike the Skeleton King's quest, this one becomes active without a quest command being
	// sent.
	EXPECT_TRUE(services.questCommands.empty());
	EXPECT_EQ(LevelViewStart, (Point { 31, 83 }));
	EXPECT_EQ(LogicalPalette[0].r, 32);
	ASSERT_EQ(TriggerCount, 1);
	EXPECT_EQ(TriggerList[0].x, 30);

	// An arena loads with the loader of its dungeon type, a palette of that type and one way back.
	TriggerHovered = true;
	Enter(SL_ARENA_HELL, DTYPE_HELL);
	ASSERT_TRUE(BuildSetLevel());
	EXPECT_EQ(LevelViewStart, (Point { 34, 26 }));
	EXPECT_EQ(MegaTileGrid[2][2], 6);
	// The arena map covers cells 0..9 only, so cell (20, 20) shows what the loader puts around it.
	EXPECT_EQ(MegaTileGrid[20][20], 30) << "the hell loader's fill";
	EXPECT_EQ(LogicalPalette[0].r, 40);
	// The cave had already left a count of 1, so the arena's trigger replaces that one instead of
	// being added to it.
	ASSERT_EQ(TriggerCount, 1);
	EXPECT_EQ(TriggerList[0].x, 33);
	EXPECT_EQ(TriggerList[0].y, 26);
	EXPECT_EQ(TriggerList[0].kind, ReturnFromSetLevel);
	EXPECT_FALSE(TriggerHovered);
}

TEST_F(SetLevelsTest, TheMazeBuildsNothingAndAFailedMapStopsTheBuild)
{
	FillLayout(99);
	TriggerCount = 2;
	Enter(SL_MAZE, DTYPE_CATHEDRAL);
	ASSERT_TRUE(BuildSetLevel());
	// All 40 * 40 cells still hold the marker: the maze reports success without touching the
	// layout or the triggers.
	EXPECT_EQ(CellsHolding(99).size(), 1600U);
	EXPECT_EQ(TriggerCount, 2);

	Enter(SL_BONECHAMB, DTYPE_CATACOMBS);
	// The 41-cell map exceeds the 40-cell level. The loader's error comes back as a value, and the
	// steps after it, object links and triggers, do not run.
	const std::expected<void, std::string> built = BuildSetLevel();
	ASSERT_FALSE(built);
	EXPECT_NE(built.error().find("bonecha1.dun"), std::string::npos) << built.error();
	EXPECT_TRUE(services.objectLinks.empty()) << "nothing after the failed step";
	EXPECT_EQ(TriggerCount, 2);
}

} // namespace
} // namespace morvellian
