/*
 * Tests portals as three linked things: the records in Portals, the missiles that show them on the
 * current level, and the travel through them. Travel takes three calls in order: SetPortalIndex
 * picks the portal, EnterPortalLevel changes CurrentLevel, and PlaceAtPortal sets ViewPosition for
 * the level just entered. Walking in is tested apart from that, by running ProcessMissiles and
 * reading what PortalEntries recorded and which commands were queued. Level, triggers, missiles
 * and options are globals, so the fixture resets them around each test.
 */
#include "missiles/town_portals.hpp"

#include <algorithm>

#include <gtest/gtest.h>

#include "engine/lifecycle.hpp"
#include "fixtures/missiles/missile_world.hpp"
#include "levels/level_grids.hpp"
#include "levels/level_pieces.hpp"
#include "levels/triggers.hpp"
#include "missiles/missile_processing.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "options/options.hpp"
#include "players/player.hpp"
#include "players/player_map.hpp"
#include "players/player_modes.hpp"
#include "view/lighting.hpp"
#include "view/view_geometry.hpp"

namespace morvellian {
namespace {

/// What the portal's walk-in asked of the players' level change.
struct PortalEntries : test::RecordingMissileServices {
	// Records the player's index and the portal index without changing the level, so a test can go
	// on using the same level after a walk-in.
	void EnterPortal(Player &player, int portal) override { entries.emplace_back(PlayerIndexOf(player), portal); }
	std::vector<std::pair<int, int>> entries;
};

// Returns copies in queue order, which stay usable after a test clears the queue.
std::vector<NetCommand> CommandsWithId(uint8_t id)
{
	std::vector<NetCommand> found;
	for (const NetCommand &command : GetMultiplayerServices().queuedCommands) {
		if (command.id == id)
			found.push_back(command);
	}
	return found;
}

// Leaves out missiles already marked for deletion but still in the list. The pointers aim into
// Missiles itself, so they must not be used once their missile is removed.
std::vector<const Missile *> PortalMissiles()
{
	std::vector<const Missile *> portals;
	for (const Missile &missile : Missiles) {
		if (missile.missileId == MissileID::TownPortal && !missile.deleteFlag)
			portals.push_back(&missile);
	}
	return portals;
}

/// The sample level with the portal kinds in the missile table: a portal graphic of 20 frames, and a
/// way up at (40, 30) on the dungeon levels.
class TownPortalsTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		// The members world and entries are constructed before SetUp runs, so the sample level
		// already stands when the services, portal kinds and level number are set here.
		SetMissileServices(&entries);
		test::InstallPortalMissileKinds(20);
		GetMultiplayerServices().queuedCommands.clear();
		InitPortals();
		PermanentPortalEnabled = false;
		MultiplayerFlag = false;
		ResetLighting();
		OnLevel(5);
	}
	void TearDown() override
	{
		Missiles.clear();
		InitPortals();
		PermanentPortalEnabled = false;
		MultiplayerFlag = false;
		TriggerCount = 0;
		ResetLighting();
		GetMultiplayerServices().queuedCommands.clear();
		OptionsInstance().Gameplay.cathedralPortal.SetValue(false);
	}
	/// A dungeon level of the number with the way up at (40, 30), or the town for 0.
	void OnLevel(int level)
	{
		Missiles.clear();
		OnSetLevel = false;
		CurrentLevel = static_cast<uint8_t>(level);
		CurrentLevelType = GetDungeonTypeForLevel(level);
		TriggerCount = 0;
		if (level != 0) {
			TriggerList[0] = { 40, 30, TriggerPreviousLevel, 0 };
			TriggerCount = 1;
		}
		// Clearing Missiles does not touch the marks portals left on the map, and a marked tile
		// counts as taken when a portal looks for its place. Only these two bits are cleared; the
		// other flags of the tile stay.
		for (auto &column : DungeonFlagMap)
			for (uint8_t &flags : column)
				flags &= static_cast<uint8_t>(~(TileMissile | TileReserved));
	}
	Player &Local() { return *LocalPlayer(); }

	test::SampleMissileWorld world;
	PortalEntries entries;
};

TEST_F(TownPortalsTest, RecordsFromOtherMachinesAreCheckedAndTheTownSideIsFixed)
{
	ActivatePortal(1, { 30, 31 }, 6, DTYPE_CATACOMBS, false);
	EXPECT_TRUE(Portals[1].open);
	EXPECT_EQ(Portals[1].level, 6);
	ActivatePortal(1, { 57, 40 }, 0, DTYPE_TOWN, false);
	EXPECT_EQ(Portals[1].tile, (Point { 30, 31 })) << "a portal cast in town keeps its dungeon side";
	EXPECT_EQ(Portals[1].level, 6);
	// The calls below name slots 4, -1, 9 and 17 or level types 7 and 255. This copy is what the
	// open flags are compared with afterwards.
	const std::array<Portal, MaxPortals> before = Portals;
	ActivatePortal(4, { 1, 1 }, 2, 1, false);
	ActivatePortal(-1, { 1, 1 }, 2, 1, false);
	ActivatePortal(2, { 1, 1 }, 2, 7, false);
	SetPortalRecord(9, true, { 1, 1 }, 2, 1, false);
	SetPortalRecord(0, true, { 1, 1 }, 2, 255, false);
	DeactivatePortal(17);
	for (int p = 0; p < MaxPortals; ++p)
		EXPECT_EQ(Portals[p].open, before[p].open) << "a record naming no player slot or level type changes nothing";
	SetPortalRecord(3, true, { 8, 9 }, 2, 6, true);
	EXPECT_TRUE(Portals[3].setLevel);
	// The match covers the portal's own tile and the one a step further on both axes, but not the
	// one a step before: with the portal at (30, 31), (31, 32) matches and (29, 30) does not.
	EXPECT_TRUE(IsPortalAt(6, { 30, 31 }));
	EXPECT_TRUE(IsPortalAt(6, { 31, 32 }));
	EXPECT_FALSE(IsPortalAt(6, { 29, 30 }));
	DeactivatePortal(1);
	EXPECT_FALSE(IsPortalAt(6, { 30, 31 }));
}

TEST_F(TownPortalsTest, OnesOwnPortalClosesBehindAndAnothersStaysOpen)
{
	// Cast on level 5: the local player's portal is announced (command 55) with its tile and level.
	Missile *portal = SpawnMissile({ 50, 50 }, { 50, 50 }, 0, MissileID::TownPortal, TargetKind::Monsters, 0, 0, 0);
	ASSERT_NE(portal, nullptr);
	EXPECT_EQ(portal->range, 100);
	// With the 20-frame graphic of this fixture, 80 is the range of 100 less the 20 frames.
	EXPECT_EQ(portal->aux1, 80);
	const std::vector<NetCommand> announced = CommandsWithId(CmdActivatePortal);
	ASSERT_EQ(announced.size(), 1u);
	EXPECT_EQ(announced[0].x, 50);
	EXPECT_EQ(announced[0].params[0], 5);
	// The announcement stays in the queue during this test, so the records are written by direct
	// calls: slot 0 for the local player, slot 1 for another.
	ActivatePortal(0, { 50, 50 }, 5, DTYPE_CATACOMBS, false);
	ActivatePortal(1, { 60, 40 }, 7, DTYPE_CATACOMBS, false);

	// Through one's own portal into town: the level is the town, the arrival beside the town side.
	SetPortalIndex(0);
	EnterPortalLevel();
	EXPECT_EQ(CurrentLevel, 0);
	EXPECT_EQ(CurrentLevelType, DTYPE_TOWN);
	EXPECT_EQ(Local().plrlevel, 0);
	PlaceAtPortal();
	// The town sides of slots 1 and 2 stand at (59, 40) and (61, 40); the same spacing puts slot 0
	// at (57, 40), and the arrival is one tile further on both axes.
	EXPECT_EQ(ViewPosition, (Point { 58, 41 }));
	EXPECT_TRUE(Portals[0].open) << "the way into town leaves it open";

	// From town through the own portal: it closes behind (command 56) and the hero lands on its tile.
	GetMultiplayerServices().queuedCommands.clear();
	// The portal index is still 0. The same call now leads the other way because CurrentLevel is
	// the town.
	EnterPortalLevel();
	EXPECT_EQ(CurrentLevel, 5);
	EXPECT_EQ(CurrentLevelType, DTYPE_CATACOMBS);
	EXPECT_EQ(Local()._pSectionStartLevel, 5);
	EXPECT_FALSE(Portals[0].open);
	EXPECT_EQ(CommandsWithId(CmdDeactivatePortal).size(), 1u);
	PlaceAtPortal();
	EXPECT_EQ(ViewPosition, (Point { 50, 50 }));

	// From town through another player's portal: it stays open, the hero lands diagonally off it.
	OnLevel(0);
	GetMultiplayerServices().queuedCommands.clear();
	SetPortalIndex(1);
	EnterPortalLevel();
	EXPECT_EQ(CurrentLevel, 7);
	EXPECT_TRUE(Portals[1].open);
	EXPECT_TRUE(CommandsWithId(CmdDeactivatePortal).empty());
	PlaceAtPortal();
	// The portal lies at (60, 40) and stays open, so the arrival is one tile further on both axes.
	// The hero's own portal had closed, which left its very tile (50, 50) for the landing.
	EXPECT_EQ(ViewPosition, (Point { 61, 41 }));

	// A portal index that names no portal changes nothing in town.
	OnLevel(0);
	ViewPosition = { 1, 2 };
	// 257 has the low byte 1 and 0xFF03 the low byte 3, both valid slots on their own. The whole
	// 16-bit index has to be checked, or these would be taken for portals 1 and 3.
	for (const uint16_t index : { uint16_t { 7 }, uint16_t { 257 }, uint16_t { 0xFF03 } }) {
		SetPortalIndex(index);
		EnterPortalLevel();
		PlaceAtPortal();
		EXPECT_EQ(CurrentLevel, 0) << index;
		EXPECT_EQ(ViewPosition, (Point { 1, 2 })) << index;
	}
}

TEST_F(TownPortalsTest, APortalOpensWithItsLightAndSendsAStandingHeroThrough)
{
	Missile *portal = SpawnMissile({ 50, 50 }, { 50, 50 }, 0, MissileID::TownPortal, TargetKind::Monsters, 0, 0, 0);
	ASSERT_NE(portal, nullptr);
	ASSERT_EQ(portal->animLength, 20);
	Player &player = Local();
	// Keeps the hero off the portal while it opens, so that no walk-in mixes with the checks of
	// light and animation.
	player.position.tile = { 20, 20 };
	// The opening takes 20 ticks, more than the 17 radii of the light table: the last radius stays.
	for (int tick = 0; tick < 20; ++tick) {
		ProcessMissiles();
		ASSERT_EQ(Missiles.size(), 1u);
	}
	EXPECT_EQ(portal->direction, 1) << "standing open";
	// The counter runs on to 19 although the radii end sooner, so it cannot be used as an index
	// into them without a limit.
	EXPECT_EQ(portal->aux2, 19);
	ASSERT_NE(portal->lightId, NoLight);
	EXPECT_EQ(Lights[portal->lightId].radius, 15);
	// 200 more ticks go well past the starting range of 100.
	for (int tick = 0; tick < 200; ++tick)
		ProcessMissiles();
	EXPECT_EQ(Missiles.size(), 1u) << "a portal does not run out by itself";
	EXPECT_TRUE(entries.entries.empty());

	// A walking hero is not taken; a standing one is, with command 26 naming the portal's owner.
	player.position.tile = portal->position.tile;
	player._pMode = static_cast<int8_t>(PlayerMode::WalkSouth);
	ProcessMissiles();
	EXPECT_TRUE(entries.entries.empty());
	player._pMode = PlayerModeStand;
	ProcessMissiles();
	ASSERT_EQ(entries.entries.size(), 1u);
	EXPECT_EQ(entries.entries[0], (std::pair { 0, 0 }));
	EXPECT_EQ(player._pMode, static_cast<int8_t>(PlayerMode::NewLevel));
	const std::vector<NetCommand> warps = CommandsWithId(CmdWarpToPortal);
	ASSERT_EQ(warps.size(), 1u);
	EXPECT_EQ(warps[0].params[0], 0);

	// A second portal of the owner ends the first in the tick it appears.
	player._pMode = PlayerModeStand;
	// The hero stands again but away from both portals, so the next tick shows only the
	// replacement and no second entry.
	player.position.tile = { 20, 20 };
	ASSERT_NE(SpawnMissile({ 60, 60 }, { 60, 60 }, 0, MissileID::TownPortal, TargetKind::Monsters, 0, 0, 0), nullptr);
	ProcessMissiles();
	ASSERT_EQ(PortalMissiles().size(), 1u);
	EXPECT_EQ(PortalMissiles()[0]->position.tile, (WorldTilePosition { 60, 60 }));
}

TEST_F(TownPortalsTest, APortalNeedsAFreeTileNearTheTarget)
{
	// The crawl moves it off a tile another player stands on, and off the tiles beside the stairs.
	PlayerMap[50][50] = 2;
	// The three spawns of this test have different sources, 1, 2 and 3, so none is a second portal
	// of the same owner.
	Missile *moved = SpawnMissile({ 50, 50 }, { 50, 50 }, 0, MissileID::TownPortal, TargetKind::Monsters, 1, 0, 0);
	ASSERT_NE(moved, nullptr);
	EXPECT_NE(moved->position.tile, (WorldTilePosition { 50, 50 }));
	EXPECT_FALSE(moved->deleteFlag);
	PlayerMap[50][50] = 0;
	Missile *nearStairs = SpawnMissile({ 41, 31 }, { 41, 31 }, 0, MissileID::TownPortal, TargetKind::Monsters, 2, 0, 0);
	ASSERT_NE(nearStairs, nullptr);
	EXPECT_GT(std::max(std::abs(nearStairs->position.tile.x - 40), std::abs(nearStairs->position.tile.y - 30)), 1);
	// Walled in: the portal is removed, the spell not refused.
	for (int x = 5; x <= 15; ++x)
		for (int y = 5; y <= 15; ++y)
			DungeonFlagMap[x][y] |= TileMissile;
	// The marked block runs from 5 to 15 on both axes, so no tile within five of the target is
	// free. The spawn still returns a missile, and only its delete flag tells that it failed.
	Missile *walled = SpawnMissile({ 10, 10 }, { 10, 10 }, 0, MissileID::TownPortal, TargetKind::Monsters, 3, 0, 0);
	ASSERT_NE(walled, nullptr);
	EXPECT_TRUE(walled->deleteFlag);
	for (int x = 5; x <= 15; ++x)
		for (int y = 5; y <= 15; ++y)
			DungeonFlagMap[x][y] &= static_cast<uint8_t>(~TileMissile);
}

TEST_F(TownPortalsTest, AFreeTileTwoFromTheStairsTakesThePortalAndOneFromThemDoesNot)
{
	// The way up is at (40, 30).
	const struct {
		Point target;
		bool stays;
	} rows[] = { { { 42, 30 }, true }, { { 38, 32 }, true }, { { 40, 28 }, true }, { { 41, 30 }, false }, { { 39, 31 }, false }, { { 40, 29 }, false } };
	int slot = 0;
	for (const auto &row : rows) {
		SCOPED_TRACE(testing::Message() << row.target.x << "," << row.target.y);
		// The six rows take the owners 0, 1, 2, 3, 0, 1, and the list is emptied after each row,
		// so no earlier portal of the same owner is present.
		Missile *portal = SpawnMissile(row.target, row.target, 0, MissileID::TownPortal, TargetKind::Monsters, slot++ % 4, 0, 0);
		ASSERT_NE(portal, nullptr);
		EXPECT_FALSE(portal->deleteFlag);
		const WorldTilePosition at = portal->position.tile;
		EXPECT_EQ(at == (WorldTilePosition { static_cast<uint8_t>(row.target.x), static_cast<uint8_t>(row.target.y) }), row.stays);
		// Distance is the larger of the two axis differences: (38, 32) is 2 from the stairs and
		// keeps its portal, while (39, 31) is 1 from them and the portal must move out to 2 or
		// more.
		EXPECT_GE(std::max(std::abs(at.x - 40), std::abs(at.y - 30)), 2);
		Missiles.clear();
	}
}

TEST_F(TownPortalsTest, ThePermanentPortalStandsOnlyInTownAndOnSectionStarts)
{
	PermanentPortalEnabled = true;
	// The sections start on levels 1, 5, 9 and 13. Levels 17 and 21 get no portal, and neither
	// does a set level that has the number of a section start.
	const struct {
		int level;
		bool setLevel;
		bool portal;
	} rows[] = { { 0, false, true }, { 1, false, true }, { 2, false, false }, { 4, false, false }, { 5, false, true }, { 8, false, false },
		{ 9, false, true }, { 12, false, false }, { 13, false, true }, { 16, false, false }, { 17, false, false }, { 21, false, false },
		{ 1, true, false } };
	for (const auto &row : rows) {
		OnLevel(row.level);
		// Must follow OnLevel, which resets the flag to false.
		OnSetLevel = row.setLevel;
		RestorePortals(true);
		const std::vector<const Missile *> portals = PortalMissiles();
		ASSERT_EQ(portals.size(), row.portal ? 1u : 0u) << row.level << " set " << row.setLevel;
		if (!row.portal)
			continue;
		// The source -1 marks a portal that belongs to no player slot.
		EXPECT_EQ(portals[0]->source, -1);
		EXPECT_EQ(portals[0]->direction, 1) << "standing open";
		const Point tile { portals[0]->position.tile.x, portals[0]->position.tile.y };
		if (row.level == 0) {
			EXPECT_EQ(tile, (Point { 67, 67 }));
			EXPECT_EQ(portals[0]->lightId, NoLight) << "no light in town";
		} else {
			EXPECT_EQ(tile, FindPermanentPortalTile());
			EXPECT_GE(std::max(std::abs(tile.x - 40), std::abs(tile.y - 30)), 6) << "clear of the stairs";
			EXPECT_NE(portals[0]->lightId, NoLight);
			EXPECT_TRUE(IsPortalAt(row.level, tile));
		}
	}
	// Without the way up the portal stands at the level's entry tile.
	OnLevel(9);
	// With no trigger in the list there is no way up to measure from, so the search falls back to
	// ViewPosition.
	TriggerCount = 0;
	ViewPosition = { 33, 44 };
	EXPECT_EQ(FindPermanentPortalTile(), (Point { 33, 44 }));
}

TEST_F(TownPortalsTest, ThePermanentPortalLeadsToTheLastSectionEntered)
{
	// A bare 4 uses the hero's saved section: 9 leads to level 9, while 0 and 7 are no section
	// starts and lead to level 1. An index of 4 + 256 x level carries its own destination and
	// overrides the saved section: 1284 leads to level 5 although 9 is saved. The carried levels 6
	// and 200 are no section starts and give level 1.
	const struct {
		uint8_t section;
		uint16_t index;
		int level;
	} rows[] = { { 0, 4, 1 }, { 7, 4, 1 }, { 9, 4, 9 }, { 13, 4, 13 }, { 9, 4 + 256 * 5, 5 }, { 9, 4 + 256 * 6, 1 }, { 5, 4 + 256 * 200, 1 } };
	for (const auto &row : rows) {
		OnLevel(0);
		Local()._pSectionStartLevel = row.section;
		EXPECT_EQ(GetPermanentPortalDestination(Local()), row.index == 4 ? row.level : GetPermanentPortalDestination(Local()));
		SetPortalIndex(row.index);
		EnterPortalLevel();
		EXPECT_EQ(CurrentLevel, row.level) << int(row.section) << " " << row.index;
		// Entering also stores the section reached, so a saved value that starts no section, such
		// as 7, is replaced by 1.
		EXPECT_EQ(Local()._pSectionStartLevel, row.level);
		EXPECT_EQ(CurrentLevelType, GetDungeonTypeForLevel(row.level));
	}
	// The arrival is a free tile reachable from the portal, off the stairs.
	OnLevel(5);
	PermanentPortalEnabled = true;
	SetPortalIndex(4);
	PlaceAtPortal();
	const Point portal = FindPermanentPortalTile();
	EXPECT_NE(ViewPosition, portal);
	EXPECT_LE(std::max(std::abs(ViewPosition.x - portal.x), std::abs(ViewPosition.y - portal.y)), 50);
	// The arrival keeps at least four tiles from the way up at (40, 30), whatever its distance
	// from the portal.
	EXPECT_GE(std::max(std::abs(ViewPosition.x - 40), std::abs(ViewPosition.y - 30)), 4);

	// The town's permanent portal sends 4 + 256 x the section's first level.
	OnLevel(0);
	PermanentPortalEnabled = true;
	Local()._pSectionStartLevel = 9;
	// The hero's own level fields are set along with CurrentLevel, so that the player and the
	// loaded level agree on being in town before the missiles are processed.
	Local().plrlevel = 0;
	Local()._pOnSetLevel = false;
	RestorePortals(true);
	Local().position.tile = { 67, 67 };
	Local()._pMode = PlayerModeStand;
	ProcessMissiles();
	ASSERT_EQ(entries.entries.size(), 1u);
	// 4 + 256 x 9 is 2308, the kind of index EnterPortalLevel decodes in the rows above.
	EXPECT_EQ(entries.entries[0].second, 4 + 256 * 9);
}

TEST_F(TownPortalsTest, TheOptionActsAtOnceInSinglePlayerAndNeverInMultiplayer)
{
	OnLevel(5);
	// The handler is attached first, because it is what turns a changed option into a portal on
	// the running level.
	OptionsInstance().Gameplay.cathedralPortal.SetValueChangedCallback(OnCathedralPortalOptionChanged);
	EXPECT_TRUE(SetCathedralPortalOption(true));
	EXPECT_TRUE(PermanentPortalEnabled);
	ASSERT_EQ(PortalMissiles().size(), 1u);
	const int light = PortalMissiles()[0]->lightId;
	ASSERT_NE(light, NoLight);
	EXPECT_TRUE(SetCathedralPortalOption(false));
	EXPECT_FALSE(PermanentPortalEnabled);
	EXPECT_TRUE(PortalMissiles().empty());
	EXPECT_TRUE(Missiles.empty()) << "removed at once, not at the next tick";

	MultiplayerFlag = true;
	EXPECT_FALSE(SetCathedralPortalOption(true));
	EXPECT_FALSE(*OptionsInstance().Gameplay.cathedralPortal);
	// Writes the option directly, past the refusal of SetCathedralPortalOption, so that the
	// handler itself is put to the test.
	OptionsInstance().Gameplay.cathedralPortal.SetValue(true);
	EXPECT_FALSE(PermanentPortalEnabled) << "the handler does nothing in a multiplayer game";
	EXPECT_TRUE(Missiles.empty());
	// TearDown sets the option back to false; with the handler detached, that write changes the
	// value and nothing else.
	OptionsInstance().Gameplay.cathedralPortal.SetValueChangedCallback({});
}

TEST_F(TownPortalsTest, RestoringPortalsShowsTheOpenOnesOfThisLevel)
{
	// Of the three records only the first fits level 5: the second lies on level 6, and the third
	// has the number 5 but is on a set level.
	ActivatePortal(0, { 30, 30 }, 5, DTYPE_CATACOMBS, false);
	ActivatePortal(1, { 32, 30 }, 6, DTYPE_CATACOMBS, false);
	ActivatePortal(2, { 34, 30 }, 5, DTYPE_CATACOMBS, true);
	RestorePortals(false);
	ASSERT_EQ(PortalMissiles().size(), 1u);
	EXPECT_EQ(PortalMissiles()[0]->source, 0);
	EXPECT_EQ(PortalMissiles()[0]->direction, 1);
	// This drops the missiles but leaves the records in Portals, from which the town sides are
	// then built.
	OnLevel(0);
	RestorePortals(false);
	ASSERT_EQ(PortalMissiles().size(), 3u) << "every open portal has its town side";
	// The missiles follow the slot order, so the third one is the town side of slot 2.
	EXPECT_EQ(PortalMissiles()[2]->position.tile, (WorldTilePosition { 61, 40 }));
	RemovePortalMissile(1);
	EXPECT_EQ(PortalMissiles().size(), 2u);
	// The town side of slot 1 stood at (59, 40). Removing the missile has to free its tile as
	// well, or no later portal could stand there.
	EXPECT_EQ(DungeonFlagMap[59][40] & TileMissile, 0);
}

TEST_F(TownPortalsTest, ARedPortalOpensWithoutSendingAnyone)
{
	Missile *red = SpawnMissile({ 35, 32 }, { 35, 32 }, 0, MissileID::RedPortal, TargetKind::Monsters, 0, 0, 0);
	ASSERT_NE(red, nullptr);
	EXPECT_EQ(red->aux1, 80);
	// Standing on the tile is what sends a hero through a town portal, so an empty record here is
	// due to the portal's kind.
	Local().position.tile = { 35, 32 };
	Local()._pMode = PlayerModeStand;
	// 30 ticks cover the 20 of the opening and leave ten with the portal standing open under the
	// hero.
	for (int tick = 0; tick < 30; ++tick)
		ProcessMissiles();
	EXPECT_EQ(red->direction, 1);
	EXPECT_TRUE(entries.entries.empty());
	EXPECT_EQ(Missiles.size(), 1u);
}

} // namespace
} // namespace morvellian
