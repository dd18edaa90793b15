// Level loading: the stages of every entry kind in their order (recorded by stand-in services), the
// graphics files of each level type, the players on the level, and stages that fail.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/fatal_exit.hpp"
#include "core/game/level_recording.hpp"
#include "render/clx_loading.hpp"
#include "fixtures/datatree/level_data.hpp"
#include "fixtures/gamedata/classic_art.hpp"
#include "fixtures/level_art/level_art.hpp"
#include "game/level_loading.hpp"
#include "game/level_transition.hpp"
#include "host_interface/core_services.hpp"
#include "levels/level_grids.hpp"
#include "objects/object.hpp"
#include "levels/level_pieces.hpp"
#include "levels/level_services.hpp"
#include "level_mesh/level_mesh.hpp"
#include "level_mesh/level_mesh_services.hpp"
#include "sound/music.hpp"
#include "utils/paths.hpp"
#include "world_view/floating_numbers.hpp"

namespace morvellian {
namespace {

using Entries = std::vector<std::string>;

/// True when `expected` appears in `log` in its order (other entries may lie between).
bool InOrder(const Entries &log, const Entries &expected)
{
	// The search for each expected entry starts where the last match ended, so order counts but
	// gaps do not. For a log of A, B, C the list A, C passes and C, A fails. An empty list passes
	// on any log.
	auto at = log.begin();
	for (const std::string &entry : expected) {
		at = std::find(at, log.end(), entry);
		if (at == log.end())
			return false;
		// Stepping past the match keeps one log entry from serving two expected ones: a stage
		// listed twice must have run twice. The end test above makes the step valid.
		++at;
	}
	return true;
}

// Compares whole strings, arguments included, so "InitPlayerOnLevelEntry 0" does not match the
// entry "InitPlayerOnLevelEntry 0 first". It says nothing about order; InOrder is for that.
bool Has(const Entries &log, const std::string &entry)
{
	return std::find(log.begin(), log.end(), entry) != log.end();
}

// Gives each test its own asset folder and its own recorder, and starts it on dungeon level 1. The
// level state and the asset path are globals shared by the whole process, so TearDown has to put
// them back for the next test.
class LevelLoadingTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		// Read before SetAssetsPath replaces it, because TearDown restores the path from this
		// copy.
		previousAssets = GetAssetsPath();
		test::WriteLooseFiles(data.Dir("assets"), test::LevelDataMembers());
		SetAssetsPath(data.Folder("assets"));
		// Level 1 plays track 1, so a current track of 8 forces the load to stop the old music and
		// start the new. With an equal track neither entry would reach the log.
		CurrentMusicTrack = 8;
		Enter(1, false);
	}
	void TearDown() override
	{
		// TearDown runs before the members are destroyed, so the global path stops naming the
		// folder of `data` while that object still exists.
		SetAssetsPath(previousAssets);
		ResetLevelState();
		FreeLevelGraphicsData();
	}
	// Only sets the globals that the loader reads; nothing is loaded until Load is called. For an
	// ordinary level the type follows from the level number and `setLevelType` is ignored, while a
	// set level takes its type from the caller.
	static void Enter(int level, bool setLevel, int8_t setLevelType = DTYPE_CATHEDRAL)
	{
		CurrentLevel = static_cast<uint8_t>(level);
		OnSetLevel = setLevel;
		CurrentLevelType = setLevel ? setLevelType : static_cast<int8_t>(GetDungeonTypeForLevel(level));
	}
	Entries Load(bool firstLoad, uint8_t entry)
	{
		// Cleared first, so the returned entries belong to this load alone even when a test loads
		// several times.
		services.log.Clear();
		const std::expected<void, std::string> result = LoadLevelForEntry(firstLoad, entry);
		// The error text is evaluated only when the check fails, which matters because error() may
		// not be called on a result that holds a value. A failed load is reported here, and the
		// entries logged up to then are still returned.
		EXPECT_TRUE(result.has_value()) << result.error();
		return services.log.Entries();
	}

	test::DataTree data;
	std::string previousAssets;
	test::LevelRecorder services;
};

TEST_F(LevelLoadingTest, ANewGameRunsEveryStageInOrder)
{
	// clang-format off
	const Entries expected = {
		"ResetPlayersForLevel", "StopMusic",
		"LoadTranslationTables", "LoadSetPieceData", "LoadSolData", "LoadMinData", "ResetDrawingState",
		"CloseInventory", "LoadInventoryArt", "LoadGamePanelArt", "InitStores", "InitAutomap",
		"FreeStores", "LoadStash",
		"LoadAutomapData 1", "ResetVisionRecords", "InitLevelMonsters", "LoadMonsterGraphics",
		// The dungeon level itself.
		"GenerateLevelLayout 1234 0", "SetupLevelTriggers 1", "SetupLevelMarkers", "ChooseLevelMonsterTypes", "InitThemes", "LoadObjectGraphics",
		"LoadMissileGraphics",
		// The lights start afresh before the hero and the unique monsters take theirs.
		"InitLighting",
		"InitPlayerGraphicsForLevel 0", "InitPlayerOnLevelEntry 0 first", "UpdatePlayersVisibility",
		"CreateThemes", "ReserveGolemRecords", "InitObjects", "PopulateLevelMonsters", "InitItems", "CreateThemeRooms", "ClearMissiles",
		"FinishPlayersLevelData", "SyncQuestLevelState",
		// Back in the loader.
		"ApplyCathedralPortal 1", "PlacePlayerOnFreeTile 0", "InitControlPanel", "LightBerserkMonsters 3", "SyncMonsterLights -1",
		"ResetWaitingMonsters", "ProcessLightList", "ProcessVisionList", "StartPlayerOnLevel", "StartMusicStream 1",
		"UpdateViewSize", "MarkLevelGeometryDirty", "UpdateCursorTarget", "OnLevelLoaded",
	};
	// clang-format on
	AddFloatingNumber({ 10, 10 }, {}, "12", UiFlags::ColorRed, 0, false);
	// The two lists are compared as a whole, so a missing, extra, repeated or swapped stage fails.
	// A new stage in the loader has to be added to the list at its exact place.
	EXPECT_EQ(Load(true, EntryFromAbove), expected);
	EXPECT_TRUE(LiveFloatingNumbers().empty()) << "the level starts without the last level's floating numbers";
}

TEST_F(LevelLoadingTest, EachEntryKindRunsItsOwnStages)
{
	// `firstLoad` and `entry` go to the loader, while `levelSave` tells the recorder whether the
	// level has a saved state. `present` and `absent` are checked without regard to order.
	struct Case {
		const char *name;
		uint8_t entry;
		bool firstLoad;
		bool levelSave;
		Entries present;
		Entries absent;
	} const cases[] = {
		{ "from below", EntryFromBelow, false, false, { "PlacePlayerOnFreeTile 0", "StartPlayerOnLevel", "InitPlayerOnLevelEntry 0" },
		    { "CloseInventory", "InitControlPanel", "LoadStash", "RestoreReturnView", "PreparePortalArrival" } },
		{ "back from a quest level", EntryReturnFromSetLevel, false, false, { "RestoreReturnView", "InitPlayerGraphicsForLevel 0" },
		    { "PreparePortalArrival" } },
		{ "through a portal", EntryPortal, false, false, { "PreparePortalArrival" }, { "RestoreReturnView" } },
		{ "town warp down", EntryTownWarpDown, false, false, { "StartPlayerOnLevel" }, { "RestoreReturnView", "PreparePortalArrival" } },
		{ "town warp up", EntryTownWarpUp, false, false, { "StartPlayerOnLevel" }, { "RestoreReturnView", "PreparePortalArrival" } },
		{ "a saved game", EntrySavedGame, true, false, { "LoadStash", "ApplyCathedralPortal 0", "InitPlayerGraphicsForLevel 0" },
		    { "PlacePlayerOnFreeTile 0", "StartPlayerOnLevel", "InitPlayerOnLevelEntry 0 first", "ResetVisionRecords" } },
		{ "a level visited before", EntryFromAbove, false, true,
		    { "InitLighting", "HoldThemes", "ReserveGolemRecords", "PopulateLevelMonsters", "ClearMissiles", "LoadLevelState" },
		    { "CreateThemes", "InitObjects", "CreateThemeRooms" } },
		{ "a saved game ignores the level's saved state", EntrySavedGame, true, true, { "CreateThemes" }, { "LoadLevelState" } },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		// All cases run on one fixture, so the flag is set anew each time; otherwise a case would
		// inherit the value of the one before it.
		services.saves.levelSave = c.levelSave;
		const Entries log = Load(c.firstLoad, c.entry);
		for (const std::string &entry : c.present)
			EXPECT_TRUE(Has(log, entry)) << entry;
		for (const std::string &entry : c.absent)
			EXPECT_FALSE(Has(log, entry)) << entry;
	}
	// The saved level's stages run in their order.
	services.saves.levelSave = true;
	EXPECT_TRUE(InOrder(Load(false, EntryFromAbove), { "InitLighting", "InitPlayerOnLevelEntry 0", "HoldThemes", "ReserveGolemRecords", "PopulateLevelMonsters", "ClearMissiles", "LoadLevelState", "FinishPlayersLevelData" }));
}

TEST_F(LevelLoadingTest, AQuestLevelComesFromItsSetMap)
{
	// The type is passed in because a set level's type does not come from its level number.
	Enter(SL_BONECHAMB, true, DTYPE_CATACOMBS);
	const Entries first = Load(false, EntrySetLevel);
	EXPECT_TRUE(InOrder(first, { "LoadMonsterGraphics", "LoadSetMap", "ChooseLevelMonsterTypes", "ReserveGolemRecords", "PopulateLevelMonsters", "LoadMissileGraphics", "InitLighting", "InitPlayerGraphicsForLevel 0", "InitPlayerOnLevelEntry 0", "UpdatePlayersVisibility", "InitItems", "FinishPlayersLevelData", "ClearMissiles", "ApplyCathedralPortal 1" }));
	EXPECT_FALSE(Has(first, "SetupLevelTriggers 2"));
	EXPECT_FALSE(Has(first, "LoadLevelState"));

	// Visited before: from its saved state; without full quests the quest state is synchronised.
	services.world.setLevelVisited = true;
	services.quests.lacksFullQuests = true;
	// Entry kind and level are the same as in the first load, so the differences in the log come
	// from the state changed since then. InitItems, which ran on the first visit, must now be
	// missing.
	const Entries again = Load(false, EntrySetLevel);
	EXPECT_TRUE(InOrder(again, { "LoadLevelState", "SyncQuestLevelState reduced", "FinishPlayersLevelData" }));
	EXPECT_FALSE(Has(again, "InitItems"));
}

TEST_F(LevelLoadingTest, TheTownIsLitExploredAndStocked)
{
	Enter(0, false);
	// Zeroed beforehand, so that a bit found after the load was set by the load and is not left
	// over.
	std::memset(DungeonFlagMap, 0, sizeof(DungeonFlagMap));
	const Entries log = Load(false, EntryFromAbove);
	EXPECT_TRUE(InOrder(log, { "SetupLevelTriggers 0", "LoadMissileGraphics", "ClearObjects", "SetupTowners", "SetupStashAndVisualStore", "InitItems", "ClearMissiles", "ExploreTownAutomap", "FinishPlayersLevelData" }));
	EXPECT_TRUE(Has(log, "SetupTownStores"));
	EXPECT_FALSE(Has(log, "FreeStores"));
	EXPECT_FALSE(Has(log, "ProcessLightList"));
	EXPECT_FALSE(Has(log, "ChooseLevelMonsterTypes"));
	// The mask tests one bit and lets the others be anything: 0x41 passes, 0x01 does not. The end
	// pointer is built from sizeof, which counts bytes, so the range is right only while a flag
	// takes one byte.
	EXPECT_TRUE(std::all_of(&DungeonFlagMap[0][0], &DungeonFlagMap[0][0] + sizeof(DungeonFlagMap), [](uint8_t f) { return (f & 0x40) != 0; }));

	// The town's saved state loads only when it is not a first load; a multiplayer town without one gets the delta.
	services.saves.levelSave = true;
	EXPECT_TRUE(Has(Load(false, EntryFromAbove), "LoadLevelState"));
	EXPECT_FALSE(Has(Load(true, EntryFromAbove), "LoadLevelState"));
}

TEST_F(LevelLoadingTest, PlayersOnTheLevelAreMarkedOrPlaced)
{
	services.players.players[1] = { true, true, false, 10, { 30, 31 } };    // dead
	services.players.players[2] = { true, true, true, 64 * 9, { 5, 5 } };   // the authority holds its world
	services.players.players[3] = { true, false, false, 64 * 9, { 6, 6 } }; // on another level
	// Cleared so that the flag expected at (30, 31) must come from the load, and the zero expected
	// at (5, 5) cannot be spoiled by an earlier test.
	std::memset(DungeonFlagMap, 0, sizeof(DungeonFlagMap));
	Entries log = Load(false, EntryFromAbove);
	EXPECT_TRUE(Has(log, "PlacePlayerOnFreeTile 0"));
	for (const char *other : { "PlacePlayerOnFreeTile 1", "PlacePlayerOnFreeTile 2", "PlacePlayerOnFreeTile 3" })
		EXPECT_FALSE(Has(log, other)) << other;
	// Masked before comparing, since other bits of the tile may be set as well.
	EXPECT_EQ(DungeonFlagMap[30][31] & TileDeadPlayer, TileDeadPlayer);
	// Player 2 is on the level but alive, so its tile gets no dead flag, and the loop above shows
	// that it is not moved either.
	EXPECT_EQ(DungeonFlagMap[5][5] & TileDeadPlayer, 0);
	// Another player on the level keeps waiting monsters waiting.
	EXPECT_FALSE(Has(log, "ResetWaitingMonsters"));

	// A saved game moves nobody, and the dead player's tile keeps its flag.
	log = Load(false, EntrySavedGame);
	EXPECT_FALSE(Has(log, "PlacePlayerOnFreeTile 0"));
	EXPECT_EQ(DungeonFlagMap[30][31] & TileDeadPlayer, TileDeadPlayer);
}

TEST_F(LevelLoadingTest, LightsMusicAndTheCryptsQuest)
{
	// A berserk monster's light: radius 9 in the hive, 3 elsewhere; the local player's light follows it.
	Enter(17, false);
	// Level 17 wants track 5, so setting it here makes this a load without a change of music.
	CurrentMusicTrack = 5;
	// This number comes back as the argument in "SyncMonsterLights 4". In the new game test, which
	// leaves the field alone, the argument is -1.
	services.players.localLight = 4;
	Entries log = Load(false, EntryFromAbove);
	EXPECT_TRUE(InOrder(log, { "LightBerserkMonsters 9", "SyncMonsterLights 4", "ProcessLightList" }));

	// The same track goes on playing; a muted game stays muted.
	EXPECT_FALSE(Has(log, "StopMusic"));
	EXPECT_FALSE(Has(log, "StartMusicStream 5"));
	services.engine.musicMuted = true;
	Enter(21, false);
	log = Load(false, EntryFromAbove);
	// Level 21 wants track 6 while 5 is current, so the music changes. The mute has to follow the
	// start of the new stream.
	EXPECT_TRUE(InOrder(log, { "StopMusic", "StartMusicStream 6", "MuteMusic" }));
	EXPECT_TRUE(Has(log, "RestoreCryptQuestItem"));
	EXPECT_FALSE(Has(log, "ApplyDarazoMapChange"));
	services.world.darazoDone = true;
	Enter(24, false);
	EXPECT_TRUE(Has(Load(false, EntryFromAbove), "ApplyDarazoMapChange"));
}

TEST_F(LevelLoadingTest, AFailingStageEndsTheLoadWithItsText)
{
	for (const char *stage : { "LoadTranslationTables", "LoadSolData", "LoadMinData", "LoadMonsterGraphics", "ChooseLevelMonsterTypes",
	         "LoadObjectGraphics", "PopulateLevelMonsters", "InitControlPanel" }) {
		SCOPED_TRACE(stage);
		// Assigning replaces the whole list, so exactly one stage fails in each turn.
		services.log.failures = { { stage, std::string("broken ") + stage } };
		services.log.Clear();
		const std::expected<void, std::string> result = LoadLevelForEntry(true, EntryFromAbove);
		// Has to end the test on an unexpected success, because the next line calls error(), which
		// is valid only on a failed result.
		ASSERT_FALSE(result.has_value());
		EXPECT_EQ(result.error(), std::string("broken ") + stage);
		// The failing stage logs its own entry, and being last in the log proves that no recorded
		// stage ran after it.
		EXPECT_EQ(services.log.Entries().back(), stage);
	}
	// Emptied so that the calls below fail because of the level type and not because of a stage
	// left set to fail.
	services.log.failures.clear();

	// An unknown level type has no graphics and no triggers.
	CurrentLevelType = 7;
	// The types with graphics files run from 0 to 6, so 7 is the first value without any.
	EXPECT_EQ(LoadLvlGFX().error(), "LoadLvlGFX");
	// CreateLevel reports the unknown type as a fatal error and not through its result, which is
	// why the result is discarded and the fatal message compared.
	EXPECT_EQ(test::FatalMessageOf([] { (void)CreateLevel(false, EntryFromAbove); }), "Error: CreateLevel");
}

/// The special art files written so far; file i is one 64 x 1 CEL frame of colour i + 1.
std::vector<std::string> SpecialArtNames;

// Registers a new name at the end of the list, or finds it again, so one name has the same colour
// on every call. The list must stay unchanged between writing the files and LoadedSpecialArt,
// which turns the colour back into a name.
std::string SpecialArt(std::string_view name)
{
	auto found = std::find(SpecialArtNames.begin(), SpecialArtNames.end(), name);
	if (found == SpecialArtNames.end())
		found = SpecialArtNames.insert(SpecialArtNames.end(), std::string(name));
	// Counting starts at 1, so the first name gets colour 1 and the second colour 2, and colour 0
	// never stands for a file.
	const auto colour = static_cast<uint8_t>(1 + (found - SpecialArtNames.begin()));
	const std::vector<std::vector<uint8_t>> frames { test::gamedata::EncodeCelFrame(test::gamedata::Picture::Filled(64, 1, colour), false) };
	return test::gamedata::FrameList(frames);
}

/// The name of the special art file that was loaded, told by its colour (its first run fills the row).
std::string LoadedSpecialArt()
{
	// Byte 0 of the pixel data introduces the run and byte 1 holds its colour.
	const uint8_t colour = LevelGfx.specialArt.list()[0].pixelData()[1];
	// Colour 1 is name 0. A colour outside the registered range gives "?" instead of an index past
	// the list.
	return colour >= 1 && colour <= SpecialArtNames.size() ? SpecialArtNames[colour - 1] : "?";
}

TEST(LevelGraphics, EachLevelTypeReadsItsOwnFiles)
{
	// Every file holds its own name, so what was read shows where it came from.
	test::DataTree data;
	std::vector<test::ArchiveMember> members;
	for (int8_t type = 0; type < 7; ++type) {
		const LevelGraphicsFiles *files = GraphicsFilesForLevelType(type);
		ASSERT_NE(files, nullptr);
		members.emplace_back(files->tilePixels, files->tilePixels);
		// Makes the content exactly 24 bytes: a longer path is cut, a shorter one padded with
		// spaces. "levels\l1data\l1.til" has 20 characters and gets 4 spaces.
		members.emplace_back(files->megaTiles, std::string(files->megaTiles).substr(0, 24).append(24 - std::min<size_t>(24, std::strlen(files->megaTiles)), ' '));
		// The table holds the special art's path without its extension. Several types share a
		// path, so the same file is written more than once, each time with the same colour and
		// therefore the same bytes.
		members.emplace_back(std::string(files->specialArt) + ".cel", SpecialArt(files->specialArt));
	}
	test::WriteLooseFiles(data.Dir("assets"), members);
	const std::string previousAssets = GetAssetsPath();
	SetAssetsPath(data.Folder("assets"));

	struct Case {
		int8_t type;
		const char *pixels;
		const char *special;
	} const cases[] = {
		{ DTYPE_TOWN, "nlevels\\towndata\\town.cel", "levels\\towndata\\towns" },
		{ DTYPE_CATHEDRAL, "levels\\l1data\\l1.cel", "levels\\l1data\\l1s" },
		{ DTYPE_CATACOMBS, "levels\\l2data\\l2.cel", "levels\\l2data\\l2s" },
		{ DTYPE_CAVES, "levels\\l3data\\l3.cel", "levels\\l1data\\l1s" },
		{ DTYPE_HELL, "levels\\l4data\\l4.cel", "levels\\l2data\\l2s" },
		{ DTYPE_HIVE, "nlevels\\l6data\\l6.cel", "levels\\l1data\\l1s" },
		{ DTYPE_CRYPT, "nlevels\\l5data\\l5.cel", "nlevels\\l5data\\l5s" },
	};
	// Caves and hive use the cathedral's special art and hell uses that of the catacombs, so seven
	// types need only four special art files.
	for (const Case &c : cases) {
		SCOPED_TRACE(c.pixels);
		CurrentLevelType = c.type;
		ASSERT_TRUE(LoadLvlGFX().has_value());
		// The pixels are a raw buffer, so the string is built from pointer and size and relies on
		// no terminating zero.
		EXPECT_EQ(std::string(reinterpret_cast<const char *>(LevelGfx.tilePixels.get()), LevelGfx.tilePixelSize), c.pixels);
		// A mega-tile record takes 8 bytes, so the 24 bytes written above make 3 records.
		EXPECT_EQ(MegaTileTable.size(), 3U);
		EXPECT_EQ(LoadedSpecialArt(), c.special);
	}

	// Without the "nlevels" town files the town comes from "levels"; with neither the error names "levels".
	std::filesystem::remove_all(data.Dir("assets") / "nlevels" / "towndata");
	// Eight bytes are one whole mega-tile record, the least that forms a table. The town's special
	// art needs no new file, as it was written under "levels" from the start.
	test::WriteLooseFiles(data.Dir("assets"), { { "levels\\towndata\\town.cel", "classic town" }, { "levels\\towndata\\town.til", std::string(8, '\0') } });
	CurrentLevelType = DTYPE_TOWN;
	ASSERT_TRUE(LoadLvlGFX().has_value());
	EXPECT_EQ(std::string(reinterpret_cast<const char *>(LevelGfx.tilePixels.get()), LevelGfx.tilePixelSize), "classic town");
	std::filesystem::remove(data.Dir("assets") / "levels" / "towndata" / "town.cel");
	const std::expected<void, std::string> missing = LoadLvlGFX();
	ASSERT_FALSE(missing.has_value());
	EXPECT_NE(missing.error().find("levels\\towndata\\town.cel"), std::string::npos) << missing.error();
	// Needed beside the check above, because "nlevels\towndata\town.cel" contains
	// "levels\towndata\town.cel" and would pass that one too.
	EXPECT_EQ(missing.error().find("nlevels"), std::string::npos) << missing.error();

	// A mega-tile file that does not hold whole records is refused; the tile pixels read before it stay,
	// and the mega tiles and the special art are those of the last load.
	test::WriteLooseFiles(data.Dir("assets"), { { "levels\\l1data\\l1.til", std::string(10, '\0') } });
	CurrentLevelType = DTYPE_CATHEDRAL;
	const size_t tilesBefore = MegaTileTable.size();
	// The last successful load was the town's, so this is the town's special art. Had the refused
	// load gone on to the cathedral's, the name would differ afterwards.
	const std::string specialBefore = LoadedSpecialArt();
	// Ten bytes are one record of 8 and 2 left over, so the file is refused.
	EXPECT_FALSE(LoadDungeonGraphics(*GraphicsFilesForLevelType(DTYPE_CATHEDRAL)).has_value());
	EXPECT_EQ(std::string(reinterpret_cast<const char *>(LevelGfx.tilePixels.get()), LevelGfx.tilePixelSize), "levels\\l1data\\l1.cel");
	EXPECT_EQ(MegaTileTable.size(), tilesBefore);
	EXPECT_EQ(LoadedSpecialArt(), specialBefore);
	EXPECT_FALSE(LoadLvlGFX().has_value());

	// These tests have no fixture, so they restore the path and free the graphics themselves.
	SetAssetsPath(previousAssets);
	FreeLevelGraphicsData();
	ResetLevelState();
}

TEST(LevelMeshObjects, TheMeshSeesTheLevelsLiveObjectsInListOrderWithTheirDoorState)
{
	ClearObjects();
	Objects[4].type = OBJ_L1LDOOR;
	Objects[4].isDoor = true;
	Objects[4].position = { 20, 30 };
	Objects[4].param4 = 1;
	Objects[9].type = OBJ_BARREL;
	Objects[9].position = { 22, 31 };
	// Not zero on purpose: the expected state of 0 shows that the value of an object that is no
	// door is not passed on.
	Objects[9].param4 = 5;
	// Slot 9 is listed before slot 4, so the result tells list order from slot order.
	ActiveObjects[0] = 9;
	ActiveObjects[1] = 4;
	ActiveObjectCount = 2;
	// Returns the services installed so far, which are put back at the end.
	LevelMeshServices *previous = SetLevelMeshServices(nullptr);
	InstallLevelMeshArt();
	const std::span<const LevelObject> objects = GetLevelMeshServices().ActiveObjects();
	ASSERT_EQ(objects.size(), 2U);
	// The index is the object's slot in Objects, not its place in the active list.
	EXPECT_EQ(objects[0].index, 9);
	EXPECT_EQ(objects[0].type, OBJ_BARREL);
	EXPECT_EQ(objects[0].state, 0) << "only a door has a state";
	EXPECT_EQ(objects[1].index, 4);
	EXPECT_EQ(objects[1].type, OBJ_L1LDOOR);
	EXPECT_EQ(objects[1].x, 20);
	EXPECT_EQ(objects[1].y, 30);
	EXPECT_EQ(objects[1].state, 1);
	ClearObjects();
	// Asks for the objects again, since the span above was taken while the list still held two.
	EXPECT_TRUE(GetLevelMeshServices().ActiveObjects().empty());
	SetLevelMeshServices(previous);
}

TEST(LevelMeshFromLoading, TheLoadersPieceTablesAndFramesBuildTheLevelMesh)
{
	// A cathedral level's files in their file forms: the standard pieces, their flags and their frames.
	const std::unique_ptr<level_art_fixture::LevelArt> art = level_art_fixture::LoadStandardArt(DTYPE_CATHEDRAL);
	std::vector<test::ArchiveMember> members = test::LevelDataMembers();
	for (const auto &[name, bytes] : art->Files())
		members.emplace_back(name, bytes);
	members.emplace_back(GraphicsFilesForLevelType(DTYPE_CATHEDRAL)->tilePixels, art->CelFile());
	test::DataTree data;
	test::WriteLooseFiles(data.Dir("assets"), members);
	const std::string previousAssets = GetAssetsPath();
	SetAssetsPath(data.Folder("assets"));
	std::memset(PieceFlags, 0, sizeof(PieceFlags));
	std::memset(PieceMicros, 0, sizeof(PieceMicros));
	// Starts from zero so that the count checked after LoadPieceTable can only come from this
	// load.
	MicroTileCount = 0;
	level_art_fixture::InstallGreyPalette();

	// The loader's steps for the level's art, through the game's own level services, with the mesh
	// reading what the loader holds.
	LevelServices *previousServices = SetLevelServices(nullptr);
	LevelMeshServices *previousMesh = SetLevelMeshServices(nullptr);
	InstallLevelMeshArt();
	CurrentLevelType = DTYPE_CATHEDRAL;
	CurrentLevel = 1;
	ASSERT_TRUE(GetLevelServices().LoadPieceFlags().has_value());
	ASSERT_TRUE(LoadLvlGFX().has_value());
	// Must follow LoadLvlGFX, since it reads the tile pixels that call placed in LevelGfx.
	ASSERT_TRUE(GetLevelServices().LoadPieceTable(LevelGfx.tilePixels, LevelGfx.tilePixelSize, std::nullopt).has_value());
	EXPECT_GT(MicroTileCount, 0);
	level_art_fixture::BuildTileMap(10, 10, { "######", "#....#", "#....#", "######" });

	LevelMeshState &mesh = GetLevelMeshState();
	// The mesh state is shared by the process, so it is marked dirty once the new tile map is in
	// place and before the build.
	MarkLevelMeshDirty();
	ASSERT_TRUE(BuildLevelMesh3D(mesh)) << "the level's art is loaded";
	EXPECT_GT(mesh.mesh.vertices.size(), 0U);
	EXPECT_GT(mesh.mesh.indices.size(), 0U);
	EXPECT_GT(mesh.mesh.atlasHeight, 0);

	SetLevelMeshServices(previousMesh);
	SetLevelServices(previousServices);
	SetAssetsPath(previousAssets);
	FreeLevelGraphicsData();
	ResetLevelState();
}

} // namespace
} // namespace morvellian
