/*
 * Checks how stairs and entrances become triggers, how pointing at them gives a text and moves the
 * cursor, and how standing on one changes the level. Tests write piece numbers into PieceMap, set
 * the level and its type, and call a builder that fills TriggerList and TriggerCount. Hover and
 * activation are then run against that list and the fake services, which record texts, level
 * changes, messages and commands. The level, maps and trigger list are globals, so SetUp resets
 * them and some tests call it again between cases.
 */
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/levels/fake_level_services.hpp"
#include "core/levels/level_test_support.hpp"
#include "render/ui_canvas.hpp"
#include "levels/level_grids.hpp"
#include "levels/triggers.hpp"
#include "panels/panel_layout.hpp"
#include "world/world_ids.hpp"

namespace morvellian {
namespace {

struct Expected {
	int x;
	int y;
	uint8_t kind;
	// Defaults to zero so that rows for triggers without a target level can leave it out.
	int level = 0;
};

std::vector<Expected> TriggersNow()
{
	// Copies just the first TriggerCount entries, since the array may still hold older ones behind
	// them. The order is kept, so comparisons check it too.
	std::vector<Expected> list;
	for (int i = 0; i < TriggerCount; ++i)
		list.push_back({ TriggerList[i].x, TriggerList[i].y, TriggerList[i].kind, TriggerList[i].level });
	return list;
}

bool operator==(const Expected &a, const Expected &b)
{
	return a.x == b.x && a.y == b.y && a.kind == b.kind && a.level == b.level;
}

std::ostream &operator<<(std::ostream &out, const Expected &e)
{
	// The kind is cast because a uint8_t would be printed as a character.
	return out << "(" << e.x << ", " << e.y << ") kind " << int(e.kind) << " level " << e.level;
}

class TriggersTest : public ::testing::Test {
protected:
	// Resets globals but not the services member, so a test that calls this again between cases
	// must put back the service fields it changed.
	void SetUp() override
	{
		std::memset(PieceMap, 0, sizeof(PieceMap));
		std::memset(DungeonFlagMap, 0, sizeof(DungeonFlagMap));
		OnSetLevel = false;
		SetLevelId = 0;
		TriggerCount = 0;
		TownWarpOrigin = 0;
		MousePosition = { 320, 400 }; // away from the main panel
	}
	void TearDown() override
	{
		OnSetLevel = false;
		CurrentLevel = 0;
		CurrentLevelType = DTYPE_TOWN;
	}
	void OnLevel(int level, int8_t type)
	{
		CurrentLevel = static_cast<uint8_t>(level);
		CurrentLevelType = type;
	}
	/// Hovers the tile; returns the hover text ("" for none) and leaves TriggerHovered and the cursor.
	std::string Hover(Point tile)
	{
		// Cleared first, so an empty result means that this check wrote no text.
		services.hoverInfoText.clear();
		services.cursor = tile;
		CheckTriggerUnderCursor();
		return services.hoverInfoText;
	}
	FakeLevelServices services;
};

TEST_F(TriggersTest, TownTriggersByOpenEntrances)
{
	OnLevel(0, DTYPE_TOWN);
	BuildTownTriggers();
	EXPECT_EQ(TriggersNow(), (std::vector<Expected> { { 25, 29, TriggerNextLevel } }));

	services.multiplayer = true;
	services.expansion = true;
	services.questStates[Q_FARMER] = 10;
	// The second build replaces the list instead of adding to it: the cathedral trigger still
	// appears once, followed by the entrances of types 2 to 6.
	BuildTownTriggers();
	EXPECT_EQ(TriggersNow(), (std::vector<Expected> { { 25, 29, TriggerNextLevel }, { 49, 21, TriggerTownWarpDown, 5 }, { 17, 69, TriggerTownWarpDown, 9 }, { 41, 80, TriggerTownWarpDown, 13 }, { 80, 62, TriggerTownWarpDown, 17 }, { 36, 24, TriggerTownWarpDown, 21 } }));
}

TEST_F(TriggersTest, GeneratedLevelsFindTheirTriggersInThePieces)
{
	const struct {
		const char *name;
		int8_t type;
		// Tiles and the piece numbers put on them; the rest of the map is piece 0.
		std::vector<std::pair<Point, uint16_t>> pieces;
		bool boneChamber;
		// Piece 369 in hell becomes a trigger at state 3 but not at state 2.
		int betrayerState;
		// In scan order, with y as the outer loop: in the first row (70, 30) comes before (50,
		// 40), and (20, 41) is last.
		std::vector<Expected> triggers;
	} cases[] = {
		{ "cathedral, row by row", DTYPE_CATHEDRAL, { { { 50, 40 }, 114 }, { { 20, 41 }, 128 }, { { 70, 30 }, 128 } }, false, 0,
		    { { 70, 30, TriggerPreviousLevel }, { 50, 40, TriggerNextLevel }, { 20, 41, TriggerPreviousLevel } } },
		{ "catacombs", DTYPE_CATACOMBS, { { { 30, 30 }, 266 }, { { 31, 30 }, 558 }, { { 32, 30 }, 270 } }, false, 0,
		    { { 30, 30, TriggerPreviousLevel }, { 31, 30, TriggerWarpUpToTown }, { 32, 30, TriggerNextLevel } } },
		{ "catacombs: the bone chamber's stairs lead nowhere up", DTYPE_CATACOMBS, { { { 30, 30 }, 266 }, { { 40, 40 }, 266 } }, true, 0,
		    { { 40, 40, TriggerPreviousLevel } } },
		{ "caves", DTYPE_CAVES, { { { 10, 10 }, 170 }, { { 11, 10 }, 167 }, { { 12, 10 }, 548 } }, false, 0,
		    { { 10, 10, TriggerPreviousLevel }, { 11, 10, TriggerNextLevel }, { 12, 10, TriggerWarpUpToTown } } },
		{ "hell before the betrayer dies", DTYPE_HELL, { { { 10, 10 }, 82 }, { { 5, 20 }, 369 } }, false, 2, { { 10, 10, TriggerPreviousLevel } } },
		{ "hell after", DTYPE_HELL, { { { 10, 10 }, 82 }, { { 5, 20 }, 369 }, { { 5, 5 }, 119 } }, false, 3,
		    { { 5, 5, TriggerNextLevel }, { 10, 10, TriggerPreviousLevel }, { 5, 20, TriggerNextLevel } } },
		{ "nest", DTYPE_HIVE, { { { 10, 10 }, 65 }, { { 11, 10 }, 62 }, { { 12, 10 }, 79 } }, false, 0,
		    { { 10, 10, TriggerPreviousLevel }, { 11, 10, TriggerNextLevel }, { 12, 10, TriggerWarpUpToTown } } },
		{ "crypt", DTYPE_CRYPT, { { { 10, 10 }, 183 }, { { 11, 10 }, 157 }, { { 12, 10 }, 125 } }, false, 0,
		    { { 10, 10, TriggerWarpUpToTown }, { 11, 10, TriggerPreviousLevel }, { 12, 10, TriggerNextLevel } } },
	};
	for (const auto &c : cases) {
		SetUp();
		// The depth is the same for every row, so what differs is the level type and with it the
		// piece numbers looked for.
		OnLevel(5, c.type);
		for (const auto &[tile, piece] : c.pieces)
			PieceMap[tile.x][tile.y] = piece;
		// The fake outlives SetUp, so without this the bone chamber row would leave its quest
		// available to the rows after it.
		services.availableQuests.clear();
		if (c.boneChamber)
			services.availableQuests.insert(Q_SCHAMB);
		// Both catacombs rows have an up stairs piece at (30, 30). It is passed over just in the
		// row where the quest is available, so the position alone does not exclude it.
		services.SetQuestPosition(Q_SCHAMB, { 30, 30 });
		services.questStates[Q_BETRAYER] = c.betrayerState;
		// Starts as true so that the check below proves the builder clears it.
		TriggerHovered = true;
		BuildLevelTriggers();
		EXPECT_EQ(TriggersNow(), c.triggers) << c.name;
		EXPECT_FALSE(TriggerHovered) << c.name;
		// Outside town the 5 x 5 tiles around each trigger are reserved.
		const Expected &first = c.triggers.front();
		// Two tiles away in both directions is still a corner of the 5 x 5 square, while three
		// tiles away is outside it.
		EXPECT_TRUE(DungeonFlagMap[first.x - 2][first.y + 2] & TileReserved) << c.name;
		EXPECT_FALSE(DungeonFlagMap[first.x - 3][first.y] & TileReserved) << c.name;
	}
}

TEST_F(TriggersTest, ListKeepsAtMostEightTriggers)
{
	OnLevel(1, DTYPE_CATHEDRAL);
	// Twelve stairs at x = 10 to 21 exceed the list. The first eight found are kept, so the last
	// entry is the one at x = 10 + 7 = 17.
	for (int i = 0; i < 12; ++i)
		PieceMap[10 + i][10] = 114;
	BuildCathedralTriggers();
	EXPECT_EQ(TriggerCount, MaxTriggers);
	EXPECT_EQ(TriggerList[7].x, 17);
}

TEST_F(TriggersTest, SetLevelTriggers)
{
	const struct {
		void (*place)();
		Point tile;
	} cases[] = { { PlaceSkelKingReturnTrigger, { 82, 42 } }, { PlaceBoneChamberReturnTrigger, { 70, 39 } },
		{ PlacePoisonWaterReturnTrigger, { 30, 83 } }, { PlaceBetrayerReturnTrigger, { 35, 32 } } };
	for (const auto &c : cases) {
		// Each call must replace the trigger of the previous row, as the list is expected to hold
		// exactly one.
		c.place();
		EXPECT_EQ(TriggersNow(), (std::vector<Expected> { { c.tile.x, c.tile.y, ReturnFromSetLevel } }));
	}
	ClearTriggers();
	EXPECT_EQ(TriggerCount, 0);
}

TEST_F(TriggersTest, HoverTextsAndCursorSnapping)
{
	// Cathedral: up stairs of level 1 lead to town, of level 2 to level 1; the cursor moves to the trigger.
	OnLevel(1, DTYPE_CATHEDRAL);
	PieceMap[30][30] = 128;
	PieceMap[31][30] = 130;
	PieceMap[60][60] = 114;
	BuildCathedralTriggers();
	EXPECT_EQ(Hover({ 31, 30 }), "Up to town");
	EXPECT_TRUE(TriggerHovered);
	EXPECT_EQ(services.cursor, (Point { 30, 30 }));
	// The triggers are not rebuilt: the text takes its number from the current level at the time
	// of hovering.
	OnLevel(2, DTYPE_CATHEDRAL);
	EXPECT_EQ(Hover({ 31, 30 }), "Up to level 1");
	EXPECT_EQ(Hover({ 60, 60 }), "Down to level 3");
	EXPECT_EQ(Hover({ 5, 5 }), "");
	EXPECT_FALSE(TriggerHovered);

	// Pointing at the main panel with the mouse hovers nothing.
	MousePosition = { MainPanelRect().x + 1, MainPanelRect().y + 1 };
	// The same tile gave a text before, so the panel under the mouse is what suppresses it.
	EXPECT_EQ(Hover({ 31, 30 }), "");
	EXPECT_FALSE(TriggerHovered);
	services.inputDevice = 2;
	EXPECT_EQ(Hover({ 31, 30 }), "Up to level 1") << "a gamepad is not stopped by the panel";
	// Put back by hand, since SetUp does not touch the input device.
	services.inputDevice = 1;
	MousePosition = { 320, 400 };

	// Caves: up stairs count only near their trigger; the text stays although nothing is hovered.
	SetUp();
	OnLevel(10, DTYPE_CAVES);
	PieceMap[40][40] = 170;
	PieceMap[50][40] = 175;
	PieceMap[60][40] = 167;
	BuildCavesTriggers();
	// The stairs piece at (50, 40) is ten tiles from the trigger at (40, 40), too far to count as
	// hovered, so the cursor stays where it is.
	EXPECT_EQ(Hover({ 50, 40 }), "Up to level 9");
	EXPECT_FALSE(TriggerHovered);
	EXPECT_EQ(services.cursor, (Point { 50, 40 }));
	EXPECT_EQ(Hover({ 42, 41 }), "");
	// The tile gave nothing while it held piece 0. With a stairs piece, two tiles along x and one
	// along y from the trigger, it snaps to it.
	PieceMap[42][41] = 175;
	EXPECT_EQ(Hover({ 42, 41 }), "Up to level 9");
	EXPECT_TRUE(TriggerHovered);
	EXPECT_EQ(services.cursor, (Point { 40, 40 }));
	// Down stairs also match one and two tiles to the right of the cursor.
	EXPECT_EQ(Hover({ 58, 40 }), "Down to level 11");
	EXPECT_EQ(services.cursor, (Point { 60, 40 }));

	// Crypt: the cornerstone names itself and leaves the cursor alone.
	SetUp();
	OnLevel(21, DTYPE_CRYPT);
	PieceMap[44][44] = 316;
	BuildCryptTriggers();
	EXPECT_EQ(Hover({ 44, 44 }), "Cornerstone of the World");
	EXPECT_TRUE(TriggerHovered);
	EXPECT_EQ(services.cursor, (Point { 44, 44 }));

	// Town: the entrances' fixed tiles, open ones only.
	SetUp();
	OnLevel(0, DTYPE_TOWN);
	PieceMap[48][20] = 1175;
	PieceMap[24][28] = 720;
	BuildTownTriggers();
	EXPECT_EQ(Hover({ 48, 20 }), "") << "the catacombs entrance is closed";
	EXPECT_FALSE(TriggerHovered);
	EXPECT_EQ(Hover({ 24, 28 }), "Down to dungeon");
	EXPECT_EQ(services.cursor, (Point { 25, 29 }));
	services.multiplayer = true;
	// The list was built while this entrance was closed, yet the hover works, so it asks for the
	// entrance's state each time and does not depend on a rebuild.
	EXPECT_EQ(Hover({ 48, 20 }), "Down to catacombs");
	EXPECT_EQ(services.cursor, (Point { 49, 21 }));
}

TEST_F(TriggersTest, SetLevelAndQuestEntranceHovers)
{
	OnLevel(1, DTYPE_CATHEDRAL);
	OnSetLevel = true;
	SetLevelId = SL_SKELKING;
	// Differs from the current level 1, so the text must take its number from the quest.
	services.questLevels[Q_SKELKING] = 3;
	PlaceSkelKingReturnTrigger();
	PieceMap[83][43] = 126;
	EXPECT_EQ(Hover({ 83, 43 }), "Back to Level 3");
	EXPECT_TRUE(TriggerHovered);
	EXPECT_EQ(services.cursor, (Point { 82, 42 }));
	EXPECT_EQ(Hover({ 10, 10 }), "");
	EXPECT_FALSE(TriggerHovered);
	// The maze has nothing to hover.
	SetLevelId = SL_MAZE;
	// Tile, piece and trigger are unchanged, so the set level's id alone decides this.
	EXPECT_EQ(Hover({ 83, 43 }), "");

	// A quest's entrance on a generated level, on any tile of its footprint.
	OnSetLevel = false;
	OnLevel(3, DTYPE_CATHEDRAL);
	// With an empty list, only the quest's entrance can produce a hover.
	TriggerCount = 0;
	services.questLevels[Q_SKELKING] = 3;
	services.questSetLevels[Q_SKELKING] = SL_SKELKING;
	services.SetQuestPosition(Q_SKELKING, { 50, 50 });
	EXPECT_EQ(Hover({ 48, 48 }), "To King Vezudu's Tomb");
	EXPECT_TRUE(TriggerHovered);
	EXPECT_EQ(services.cursor, (Point { 50, 50 }));
	EXPECT_EQ(Hover({ 48, 50 }), "") << "not on the footprint";
	// Tile (49, 49) is on the footprint, so the missing text comes from this flag.
	services.lacksFullQuests = true;
	EXPECT_EQ(Hover({ 49, 49 }), "");

	const struct {
		Point tile;
		// Relative to the trigger, the footprint holds the 2 x 2 tiles towards smaller x and y,
		// plus (-2, -1), (-1, -2) and (-2, -2). The straight steps (-2, 0) and (0, -2) are not
		// part of it.
		bool on;
	} footprint[] = { { { 10, 10 }, true }, { { 9, 10 }, true }, { { 10, 9 }, true }, { { 9, 9 }, true }, { { 8, 9 }, true },
		{ { 9, 8 }, true }, { { 8, 8 }, true }, { { 11, 10 }, false }, { { 8, 10 }, false }, { { 10, 8 }, false } };
	for (const auto &f : footprint)
		EXPECT_EQ(IsOnTriggerFootprint({ 10, 10 }, f.tile), f.on) << f.tile.x << "," << f.tile.y;
}

TEST_F(TriggersTest, SteppingOnATriggerChangesLevel)
{
	const struct {
		const char *name;
		int level;
		Trigger trigger;
		bool multiplayer;
		int heroLevel;
		// Empty for a refused hero, who instead gets a message and a command with a tile next to
		// the trigger. Level limits apply in multiplayer: a level 1 hero playing alone enters the
		// caves, while one of level 12 is turned back in multiplayer.
		std::vector<FakeLevelServices::LevelChange> changes;
		std::vector<FakeLevelServices::Message> messages;
		std::vector<FakeLevelServices::Command> commands;
	} cases[] = {
		{ "down", 3, { 20, 20, TriggerNextLevel, 0 }, false, 1, { { 0, 4 } }, {}, {} },
		{ "up", 3, { 20, 20, TriggerPreviousLevel, 0 }, false, 1, { { 1, 2 } }, {}, {} },
		{ "back from a set level", 3, { 20, 20, ReturnFromSetLevel, 0 }, false, 1, { { 2, 7 } }, {}, {} },
		{ "into the caves alone", 0, { 20, 20, TriggerTownWarpDown, 9 }, false, 1, { { 5, 9 } }, {}, {} },
		{ "level 12 hero at the caves", 0, { 20, 20, TriggerTownWarpDown, 9 }, true, 12, {}, { { 41, 3500 } }, { { true, 1, { 21, 20 } } } },
		{ "level 13 hero at the caves", 0, { 20, 20, TriggerTownWarpDown, 9 }, true, 13, { { 5, 9 } }, {}, {} },
		{ "level 7 hero at the catacombs", 0, { 20, 20, TriggerTownWarpDown, 5 }, true, 7, {}, { { 40, 3500 } }, { { true, 1, { 20, 21 } } } },
		{ "level 16 hero at the crypt", 0, { 20, 20, TriggerTownWarpDown, 21 }, true, 16, {}, { { 42, 3500 } }, { { true, 1, { 20, 21 } } } },
		{ "warp up from 9", 9, { 20, 20, TriggerWarpUpToTown, 0 }, false, 1, { { 6, 0 } }, {}, {} },
	};
	for (const auto &c : cases) {
		// A new fake for each row starts with empty records, and the calls below reach it instead
		// of the fixture's one.
		FakeLevelServices fresh;
		fresh.multiplayer = c.multiplayer;
		fresh.player.characterLevel = static_cast<uint8_t>(c.heroLevel);
		fresh.player.tile = { 20, 20 };
		// Unlike the current level 3 or its neighbours, so the change to 7 can come from nowhere
		// else.
		fresh.setLevelEntryDepth = 7;
		CurrentLevel = static_cast<uint8_t>(c.level);
		TriggerCount = 2;
		// Not under the hero at (20, 20), so the search has to go on to the second entry.
		TriggerList[0] = { 5, 5, TriggerNextLevel, 0 };
		TriggerList[1] = c.trigger;
		TownWarpOrigin = 0;
		ActivateTriggerUnderPlayer();
		EXPECT_EQ(fresh.levelChanges, c.changes) << c.name;
		EXPECT_EQ(fresh.messages, c.messages) << c.name;
		EXPECT_EQ(fresh.commands, c.commands) << c.name;
		EXPECT_EQ(fresh.speeches.size(), c.messages.size()) << c.name;
		if (c.trigger.kind == TriggerWarpUpToTown) {
			// The level the hero warps up from is remembered, so that the town can choose the
			// arrival point.
			EXPECT_EQ(TownWarpOrigin, 9) << c.name;
		}

		fresh.levelChanges.clear();
		// The hero is still on the trigger, so the mode is the one thing that can stop a second
		// change.
		fresh.player.mode = 3;
		ActivateTriggerUnderPlayer();
		EXPECT_TRUE(fresh.levelChanges.empty()) << c.name << ": a hero that does not stand changes nothing";
	}

	services.player.tile = { 20, 20 };
	TriggerCount = 1;
	// Kind 3 is not handled, and reaching it ends in a fatal error rather than being ignored.
	TriggerList[0] = { 20, 20, 3, 0 };
	EXPECT_NE(FatalMessageOf([] { ActivateTriggerUnderPlayer(); }).find("Unknown trigger msg"), std::string::npos);
}

} // namespace
} // namespace morvellian
