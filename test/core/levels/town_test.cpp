/*
 * Builds the town from small made-up map files and checks the tiles, entrances and arrival points
 * that result. Sector cells hold numbers worked out from their position, so the mega tile expected
 * at a place can be computed from its sector's origin. A test sets the quest, level and
 * multiplayer state in the fake services first and then calls Build, because the layout reads that
 * state to decide which entrances to patch over. Results are read back from global maps such as
 * PieceMap and MegaTileGrid.
 */
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/levels/fake_level_services.hpp"
#include "core/levels/level_test_support.hpp"
#include "engine/random.hpp"
#include "fixtures/levels/level_fixtures.hpp"
#include "levels/level_grids.hpp"
#include "levels/level_layout.hpp"
#include "levels/town.hpp"
#include "levels/triggers.hpp"
#include "world/world_ids.hpp"

namespace morvellian {
namespace {

using level_fixture::Dun;

/// A sector whose cell (i, j) holds mega tile 100 + i + j, except the empty cell (1, 0).
Dun Sector(int width, int height)
{
	Dun dun = Dun::Filled(width, height, 0);
	for (int j = 0; j < height; ++j) {
		for (int i = 0; i < width; ++i)
			dun.At(i, j) = static_cast<uint16_t>(100 + i + j);
	}
	// Must follow the loop, which has just written 101 to this cell. The hole lets a test see how
	// an empty cell is filled.
	dun.At(1, 0) = 0;
	return dun;
}

class TownTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		// The table size is also the limit that the last test exceeds with mega tile 401.
		InstallSequentialMegaTiles(400);
		// A cell covers 2 x 2 tiles, so 23 cells span 46 tiles and the sectors meet at tile 46.
		// The 33-cell sides then reach from 46 up to 46 + 66 = 112.
		assets.AddToArchive("levels\\towndata\\sector1s.dun", Sector(33, 33).Bytes());
		assets.AddToArchive("levels\\towndata\\sector2s.dun", Sector(33, 23).Bytes());
		assets.AddToArchive("levels\\towndata\\sector3s.dun", Sector(23, 33).Bytes());
		assets.AddToArchive("levels\\towndata\\sector4s.dun", Sector(23, 23).Bytes());
		Dun automap = Dun::Filled(40, 40, 0);
		// The one cell that is not zero, so any other value a test finds in MegaTileGrid was
		// written by a patch.
		automap.At(3, 3) = 9;
		assets.AddToArchive("levels\\towndata\\automap.dun", automap.Bytes());
		assets.Install();
		CurrentLevel = 0;
		CurrentLevelType = DTYPE_TOWN;
		TownWarpOrigin = 0;
		services.player.characterLevel = 1;
	}
	void TearDown() override { MegaTileTable.clear(); }
	void Build(uint8_t entry = EntryFromAbove, uint32_t seed = 1)
	{
		// Clears what an earlier Build in the same test left in the grid. The town is chosen by
		// the level type that SetUp stored.
		FillLayout(0);
		GenerateLevelLayout(seed, entry);
	}
	/// Whether the 2 x 2 tiles from (x, y) hold mega tile t.
	static bool HoldsMegaTile(int x, int y, int t)
	{
		// Piece 1 of a mega tile lies one step along x and piece 2 one step along y, so swapped
		// axes fail here.
		return PieceMap[x][y] == PieceOf(t, 0) && PieceMap[x + 1][y] == PieceOf(t, 1) && PieceMap[x][y + 1] == PieceOf(t, 2)
		    && PieceMap[x + 1][y + 1] == PieceOf(t, 3);
	}
	FakeLevelServices services;
	level_fixture::LevelAssets assets;
};

TEST_F(TownTest, BuiltFromItsFourSectors)
{
	services.multiplayer = true; // every entrance open: no patches over the sectors
	services.questStates[Q_PWATER] = 3;
	Build();
	EXPECT_EQ(DungeonMinPosition, (Point { 10, 10 }));
	EXPECT_EQ(DungeonMaxPosition, (Point { 84, 84 }));
	EXPECT_TRUE(HoldsMegaTile(0, 0, 100)) << "sector 4 at (0, 0)";
	// Tile (52, 8) is cell (3, 4) of sector 2, which holds 100 + 3 + 4 = 107.
	EXPECT_TRUE(HoldsMegaTile(46 + 2 * 3, 0 + 2 * 4, 107)) << "sector 2 at (46, 0)";
	EXPECT_TRUE(HoldsMegaTile(0 + 2 * 5, 46 + 2 * 2, 107)) << "sector 3 at (0, 46)";
	EXPECT_TRUE(HoldsMegaTile(46 + 2 * 32, 46 + 2 * 32, 164)) << "sector 1 at (46, 46)";
	// These are the empty cells (1, 0) of the four sectors, two tiles along x from each origin.
	for (const Point corner : { Point { 2, 0 }, Point { 48, 0 }, Point { 2, 46 }, Point { 48, 46 } }) {
		EXPECT_EQ(PieceMap[corner.x][corner.y], 218) << "an empty cell is four tiles of piece 218";
		EXPECT_EQ(PieceMap[corner.x + 1][corner.y + 1], 218);
	}
	EXPECT_EQ(MegaTileGrid[3][3], 9) << "the automap layout";
	// Sector 1 alone would give cell (7, 12), mega tile 119, here; 71 shows that the fountain is
	// written over the sector.
	EXPECT_TRUE(HoldsMegaTile(60, 70, 71)) << "clean fountain";
}

TEST_F(TownTest, EntrancesOpenByTheRules)
{
	const struct {
		const char *name;
		bool multiplayer;
		bool expansion;
		int level;
		// Bit 0 stands for type 2, so 0b110 opens types 3 and 4.
		uint8_t openedBits;
		int farmer;
		int grave;
		bool open[5]; // types 2..6
	} cases[] = {
		{ "new hero, classic game", false, false, 30, 0, 3, 3, { false, false, false, false, false } },
		{ "expansion hero below level 10", false, true, 9, 0, 0, 0, { false, false, false, false, false } },
		{ "expansion hero of level 10", false, true, 10, 0, 0, 0, { true, false, false, false, false } },
		{ "expansion hero of level 20", false, true, 20, 0, 0, 0, { true, true, true, false, false } },
		{ "visited caves and hell", false, false, 1, 0b110, 0, 0, { false, true, true, false, false } },
		{ "farmer done, grave done", false, true, 1, 0, 10, 3, { false, false, false, true, true } },
		{ "multiplayer, classic", true, false, 1, 0, 3, 0, { true, true, true, false, true } },
		{ "multiplayer with the hive", true, true, 1, 0, 3, 0, { true, true, true, true, true } },
	};
	// Every row sets all the inputs the table varies, so nothing carries over between rows. No
	// Build is needed, since the answer comes from the services.
	for (const auto &c : cases) {
		services.multiplayer = c.multiplayer;
		services.expansion = c.expansion;
		services.player.characterLevel = static_cast<uint8_t>(c.level);
		services.player.openedTownEntrances = c.openedBits;
		services.questStates[Q_FARMER] = c.farmer;
		services.questStates[Q_GRAVE] = c.grave;
		for (int type = 2; type <= 6; ++type)
			EXPECT_EQ(IsTownEntranceOpen(type), c.open[type - 2]) << c.name << ", type " << type;
	}
}

TEST_F(TownTest, ClosedEntrancesArePatched)
{
	// The hero's level 1 from SetUp is below the 10 at which an expansion hero gets the first
	// entrance.
	services.expansion = true;
	services.questStates[Q_PWATER] = 2;
	const uint32_t seed = 123;
	Build(EntryFromAbove, seed);
	EXPECT_EQ(MegaTileGrid[20][6], 8);
	EXPECT_EQ(MegaTileGrid[20][7], 10);
	EXPECT_TRUE(HoldsMegaTile(48, 20, 320));
	EXPECT_EQ(MegaTileGrid[4][30], 8);
	EXPECT_TRUE(HoldsMegaTile(16, 68, 332));
	EXPECT_TRUE(HoldsMegaTile(16, 70, 331));
	EXPECT_EQ(MegaTileGrid[16][35], 7);
	EXPECT_TRUE(HoldsMegaTile(60, 70, 342)) << "foul water while the quest runs";

	// The hell entrance's floor: ten draws, each fill overlapping the one before.
	SetGameRandomSeed(seed);
	int tiles[10];
	for (int &t : tiles)
		t = 1 + GameRandomBelow(4);
	// Kept now because the next Build seeds the generator again; equal states afterwards mean
	// equally many draws.
	const uint32_t afterTen = GetGameRandomState();
	for (int i = 0; i < 10; ++i)
		EXPECT_EQ(PieceMap[36 + i][78], PieceOf(tiles[i], 0)) << i;
	// Fill i starts at x = 36 + i and is two tiles wide, so the next fill covers its second
	// column. Only the tenth keeps its own, at x = 46.
	EXPECT_EQ(PieceMap[46][78], PieceOf(tiles[9], 1));
	Build(EntryFromAbove, seed);
	EXPECT_EQ(GetGameRandomState(), afterTen) << "the town draws exactly ten values";

	// Hive and crypt, closed.
	EXPECT_EQ(PieceMap[78][61], 1259);
	EXPECT_EQ(PieceMap[85][64], 15);
	EXPECT_EQ(MegaTileGrid[36][27], 63);
	EXPECT_EQ(PieceMap[36][21], 1322);
	EXPECT_EQ(PieceMap[35][21], 1338);
	// Opened by their commands.
	ApplyHiveEntranceOpened();
	EXPECT_EQ(PieceMap[78][61], 1163);
	EXPECT_EQ(PieceMap[85][64], 15);
	EXPECT_EQ(MegaTileGrid[36][27], 47);
	// Set before the call because the rebuilt triggers include the crypt only while its entrance
	// counts as open.
	services.questStates[Q_GRAVE] = 3;
	ApplyCryptEntranceOpened();
	EXPECT_EQ(PieceMap[36][21], 1330);
	EXPECT_EQ(MegaTileGrid[14][8], 47);
	// The list covers the whole test, so the two openings together play exactly one sound.
	EXPECT_EQ(services.sounds, std::vector<int> { 54 });
	EXPECT_EQ(TriggerList[TriggerCount - 1].level, 21) << "the town's triggers now lead into the crypt";
	CleanTownFountain();
	EXPECT_TRUE(HoldsMegaTile(60, 70, 71));
}

TEST_F(TownTest, ArrivalPoints)
{
	// clang-format off
	const struct {
		uint8_t entry;
		int origin;
		Point view;
	} cases[] = {
		{ EntryFromAbove, 0, { 75, 68 } }, { EntryFromBelow, 0, { 25, 31 } }, { EntryTownWarpUp, 5, { 49, 22 } },
		{ EntryTownWarpUp, 9, { 18, 69 } }, { EntryTownWarpUp, 13, { 41, 81 } }, { EntryTownWarpUp, 17, { 79, 62 } },
		{ EntryTownWarpUp, 21, { 36, 25 } }, { EntryTownWarpUp, 3, { -1, -1 } }, { EntryTownWarpDown, 5, { -1, -1 } },
	};
	// clang-format on
	for (const auto &c : cases) {
		TownWarpOrigin = c.origin;
		// A marker no real arrival uses: rows that expect (-1, -1) check that the view start is
		// left untouched, as for a warp from level 3.
		LevelViewStart = { -1, -1 };
		Build(c.entry);
		EXPECT_EQ(LevelViewStart, c.view) << int(c.entry) << " from " << c.origin;
	}
}

TEST_F(TownTest, SpecialPiecesAndEntranceAreas)
{
	// Piece 359 (mega tile 89's fourth) in a sector gives special code 1.
	Dun sector = Sector(23, 23);
	// Cell (5, 5) covers tiles (10, 10) to (11, 11), so its fourth piece, 4 * 89 + 3 = 359, lands
	// on (11, 11).
	sector.At(5, 5) = 89;
	assets.AddOverride("levels\\towndata\\sector4s.dun", sector.Bytes());
	assets.Install();
	services.multiplayer = true;
	Build();
	EXPECT_EQ(PieceMap[11][11], 359);
	EXPECT_EQ(SpecialPieceMap[11][11], 1);

	// The rows probe the borders, which are inclusive: the hive area reaches (82, 64) but not (83,
	// 64), the crypt area (38, 24) but not (38, 25).
	const struct {
		Point tile;
		bool hive;
		bool crypt;
	} areas[] = { { { 79, 61 }, true, false }, { { 82, 64 }, true, false }, { { 83, 64 }, false, false }, { { 79, 60 }, false, false },
		{ { 35, 20 }, false, true }, { { 38, 24 }, false, true }, { { 38, 25 }, false, false } };
	for (const auto &a : areas) {
		EXPECT_EQ(IsInHiveEntranceArea(a.tile), a.hive) << a.tile.x << "," << a.tile.y;
		EXPECT_EQ(IsInCryptEntranceArea(a.tile), a.crypt) << a.tile.x << "," << a.tile.y;
	}
}

TEST_F(TownTest, OpeningTheExpansionEntrances)
{
	// Mind the names: the second entrance is the hive and the first is the crypt.
	OpenSecondTownEntrance();
	EXPECT_EQ(services.commands, (std::vector<FakeLevelServices::Command> { { false, OpenHiveCommand, {} } }));
	EXPECT_EQ(services.questStates[Q_FARMER], 3);
	EXPECT_TRUE(services.questCommands.empty()) << "single player: no quest command";
	services.multiplayer = true;
	OpenFirstTownEntrance();
	EXPECT_EQ(services.commands.back(), (FakeLevelServices::Command { false, OpenCryptCommand, {} }));
	EXPECT_EQ(services.questStates[Q_GRAVE], 3);
	EXPECT_EQ(services.questCommands, (std::vector<std::pair<bool, int>> { { true, Q_GRAVE } }));
}

TEST_F(TownTest, ModSectorThatDoesNotFitIsRefused)
{
	// One cell too wide: 46 + 2 * 34 = 114, past the 112 where the regular sector ends.
	assets.AddOverride("levels\\towndata\\sector1s.dun", Sector(34, 33).Bytes());
	assets.Install();
	const std::string message = FatalMessageOf([this] { Build(); });
	EXPECT_NE(message.find("sector1s.dun of 34 x 33 cells does not fit the town at (46, 46)"), std::string::npos) << message;

	Dun sector = Sector(33, 33);
	sector.At(0, 0) = 401;
	assets.AddOverride("levels\\towndata\\sector1s.dun", sector.Bytes());
	assets.Install();
	EXPECT_NE(FatalMessageOf([this] { Build(); }).find("The town uses mega tile 401; the level has 400 mega tiles."), std::string::npos);
}

} // namespace
} // namespace morvellian
