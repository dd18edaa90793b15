/*
 * Runs object ticks and operations on a small test level and checks the object table, the piece
 * maps, the lights and the queued commands. The fixtures build on ObjectWorldTest, whose items,
 * missiles and monsters members record the calls that the operations make, so a test can read back
 * what was dropped, fired or hurt. A typical test spawns objects, sets their params directly,
 * calls an operation or RunObjectTick, and then inspects the object and what was sent. Globals
 * such as the mega tile table or the multiplayer flag outlive a test, so a test that changes them
 * puts them back.
 */
#include <gtest/gtest.h>

#include "engine/lifecycle.hpp"
#include "engine/random.hpp"
#include "levels/level_grids.hpp"
#include "monsters/monster.hpp"
#include "object_actions/object_actions.hpp"
#include "object_world_support.hpp"
#include "objects/door_operations.hpp"
#include "objects/map_changes.hpp"
#include "players/player.hpp"
#include "players/player_map.hpp"
#include "survivors/survivors_services.hpp"
#include "view/lighting.hpp"

namespace morvellian {
namespace {

using test::ObjectWorldTest;

class ObjectTickTest : public ObjectWorldTest {
protected:
	// Puts the local player on a tile without walking. The old cell is cleared while the position
	// still names it, and the new one is set afterwards, so the player map does not keep a stale
	// entry.
	void MovePlayer(Point tile)
	{
		RemovePlayerFromMap(Local());
		Local().position.tile = { static_cast<uint8_t>(tile.x), static_cast<uint8_t>(tile.y) };
		SetPlayerMapCell(Local(), tile, false);
	}
};

TEST_F(ObjectTickTest, LightsFollowThePlayersWithinTheirRadiusAndTheLightBudget)
{
	DungeonObject *candle = SpawnObject(OBJ_CANDLE2, { 30, 40 });
	ASSERT_NE(candle, nullptr);
	EXPECT_EQ(candle->param1, -1) << "a light baked at spawn";
	MovePlayer({ 30, 39 });
	const int lights = ActiveLightCount;
	RunObjectTick();
	EXPECT_EQ(candle->param1, -1) << "never switched";
	EXPECT_EQ(ActiveLightCount, lights);

	// A dynamic light: on at radius + 9 (5 + 9), off at radius + 10.
	candle->param1 = 0;
	// The distance is the larger of the two axis offsets: 14 on both axes at once still lights the
	// candle, while 15 on one axis alone puts it out.
	const struct {
		Point player;
		int state;
	} steps[] = { { { 30 + 14, 40 }, 1 }, { { 30 + 14, 40 + 14 }, 1 }, { { 30 + 15, 40 }, 0 }, { { 30, 40 - 14 }, 1 }, { { 30, 40 - 15 }, 0 } };
	for (const auto &step : steps) {
		MovePlayer(step.player);
		RunObjectTick();
		EXPECT_EQ(candle->param1, step.state) << step.player.x << "," << step.player.y;
	}

	// In the Survivors sector map 20 lights in use keep a torch dark; 19 let it light.
	ResetLighting();
	SurvivorsModeActive = SurvivorsSectorMapActive = true;
	DungeonObject *torch = SpawnObject(OBJ_TORCHL, { 60, 40 });
	ASSERT_NE(torch, nullptr);
	// 0 means dark but switchable, unlike the -1 of a baked light. The player stands two tiles
	// away, well in range, so only the number of lights decides.
	torch->param1 = 0;
	MovePlayer({ 60, 42 });
	std::vector<int> extra;
	while (ActiveLightCount < 20)
		extra.push_back(AddLight({ 10, 10 }, 1));
	RunObjectTick();
	EXPECT_EQ(torch->param1, 0);
	RemoveLight(extra.back());
	// The list is processed before the count is read, so that the removal has gone through.
	ProcessLightList();
	ASSERT_EQ(ActiveLightCount, 19);
	RunObjectTick();
	EXPECT_EQ(torch->param1, 1);
	SurvivorsModeActive = SurvivorsSectorMapActive = false;
	ResetLighting();
}

TEST_F(ObjectTickTest, DoorwaysCrossesFlameHolesAnimationsAndRemovals)
{
	// An open door with an item in it is blocked, and open again once the item is taken; a closed door
	// keeps its state.
	DungeonObject *door = SpawnObject(OBJ_L2LDOOR, { test::SampleRoomWallX, test::SampleDoorwayY });
	ASSERT_NE(door, nullptr);
	DungeonObject *closed = SpawnObject(OBJ_L2RDOOR, { test::SampleDoorwayX, test::SampleRoomWallY });
	OperateDoor(*door, false);
	// A door's param4 is its state: 0 closed, 1 open, 2 blocked.
	ASSERT_EQ(door->param4, 1);
	// Items lie on both door tiles, so the closed door is tried under the same condition as the
	// open one.
	items.itemTiles = { { door->position.x, door->position.y }, { closed->position.x, closed->position.y } };
	RunObjectTick();
	EXPECT_EQ(door->param4, 2);
	EXPECT_EQ(closed->param4, 0);
	items.itemTiles.clear();
	RunObjectTick();
	EXPECT_EQ(door->param4, 1);

	// A flame-hole group burns together when one hole sees someone on its line; another group stays idle.
	DungeonObject *first = SpawnObject(OBJ_FLAMEHOLE, { 30, 50 });
	DungeonObject *second = SpawnObject(OBJ_FLAMEHOLE, { 36, 50 });
	DungeonObject *other = SpawnObject(OBJ_FLAMEHOLE, { 40, 50 });
	// param1 is the group number. The first two holes share the one they were spawned with; this
	// puts the third in another.
	other->param1 = first->param1 + 1;
	// The player is in column 30, on the line of the first hole only. The second, in column 36,
	// can light only through its group.
	MovePlayer({ 30, 52 });
	RunObjectTick();
	EXPECT_EQ(first->param4, 1);
	EXPECT_EQ(second->param4, 1);
	EXPECT_TRUE(second->animated);
	EXPECT_EQ(other->param4, 0);

	// An animation of 10 frames wraps from 10 to 1; a still object keeps its frame.
	DungeonObject *spinning = SpawnObject(OBJ_SKFIRE, { 20, 20 });
	spinning->animated = true;
	spinning->animLen = 10;
	spinning->frame = 10;
	// With a delay of 1 the frame advances on the very next tick, so one RunObjectTick is enough
	// to see the wrap.
	spinning->animDelay = 1;
	spinning->animCounter = 0;
	DungeonObject *still = SpawnObject(OBJ_SKPILE, { 22, 20 });
	const uint32_t stillFrame = still->frame;
	RunObjectTick();
	EXPECT_EQ(spinning->frame, 1u);
	EXPECT_EQ(still->frame, stillFrame);

	// An object flagged for removal is gone after the tick, and the object swapped into its place still
	// ticked.
	const int before = ActiveObjectCount;
	door->deleteFlag = true;
	// The frame before the tick that also removes the door; if removal made the loop skip an
	// object, this frame could stay the same.
	const uint32_t spin = spinning->frame;
	RunObjectTick();
	EXPECT_EQ(ActiveObjectCount, before - 1);
	EXPECT_EQ(FindObjectAtTile({ test::SampleRoomWallX, test::SampleDoorwayY }, true), nullptr);
	EXPECT_NE(spinning->frame, spin);
	// ActiveObjects holds indices into Objects, and only its first ActiveObjectCount entries are
	// in use.
	for (int i = 0; i < ActiveObjectCount; ++i)
		EXPECT_FALSE(Objects[ActiveObjects[i]].deleteFlag);
}

TEST_F(ObjectTickTest, ABurningCrossHurtsOnlyTheTileInFrontOfIt)
{
	// The damage depends on the level type, so the test needs a caves level.
	level.level = 9;
	level.Build();
	ASSERT_EQ(CurrentLevelType, DTYPE_CAVES);
	DungeonObject *cross = SpawnObject(OBJ_BCROSS, { 40, 40 });
	ASSERT_NE(cross, nullptr);
	Local()._pFireResist = 50;
	// Hit points count in 64ths of a point, so this is 100 whole points.
	Local()._pHitPoints = 100 * 64;
	// Only {40, 39}, one lower in y than the cross, burns. The diagonal tile, the tile behind and
	// the tile at the side do not.
	for (const auto &[tile, hurt] : { std::pair { Point { 40, 39 }, true }, std::pair { Point { 41, 39 }, false }, std::pair { Point { 40, 41 }, false },
	         std::pair { Point { 39, 40 }, false } }) {
		// Cleared for each tile, so that the size below counts the hits of one tick.
		missiles.damage.clear();
		MovePlayer(tile);
		RunObjectTick();
		ASSERT_EQ(missiles.damage.size(), hurt ? 1u : 0u) << tile.x << "," << tile.y;
		if (hurt) {
			EXPECT_EQ(missiles.damage[0].wholePoints, 0);
			EXPECT_EQ(missiles.damage[0].fraction, 5) << "10 in the caves, halved by the resistance";
		}
	}
	Local()._pFireResist = 0;
}

class DoorsAndLeversTest : public ObjectWorldTest { };

TEST_F(DoorsAndLeversTest, AClosingDoorOverAnItemStaysOpenAndSendsNothing)
{
	DungeonObject *door = SpawnObject(OBJ_L2LDOOR, { test::SampleRoomWallX, test::SampleDoorwayY });
	ASSERT_NE(door, nullptr);
	// Piece 537 shows this door closed and 12 shows it open; opening also sets a special piece on
	// the tile.
	EXPECT_EQ(PieceMap[door->position.x][door->position.y], 537);
	OperateDoor(*door, true);
	EXPECT_EQ(door->param4, 1);
	EXPECT_EQ(PieceMap[door->position.x][door->position.y], 12);
	EXPECT_EQ(SpecialPieceMap[door->position.x][door->position.y], 5);
	ASSERT_EQ(Sent(CmdOpenDoor).size(), 1u);
	items.itemTiles = { { door->position.x, door->position.y } };
	// The door goes from open to blocked instead of closed. No close command may be queued, or
	// other peers would shut a door that stays open here.
	OperateDoor(*door, true);
	EXPECT_EQ(door->param4, 2);
	EXPECT_TRUE(Sent(CmdCloseDoor).empty());
	items.itemTiles.clear();
	// Once the item is gone, a blocked door closes directly, from 2 to 0, without becoming open
	// first.
	OperateDoor(*door, true);
	EXPECT_EQ(door->param4, 0);
	EXPECT_EQ(PieceMap[door->position.x][door->position.y], 537);
	EXPECT_EQ(Sent(CmdCloseDoor).size(), 1u);

	// Monsters open closed doors only.
	Monster monster;
	monster.position.tile = { static_cast<uint8_t>(door->position.x + 1), static_cast<uint8_t>(door->position.y) };
	door->param4 = 2;
	MonsterOpenDoors(monster);
	EXPECT_EQ(door->param4, 2) << "a blocked door is not opened";
	door->param4 = 0;
	MonsterOpenDoors(monster);
	EXPECT_EQ(door->param4, 1);
}

// Another hero's door could be moved twice here, by the operation that every lockstep peer runs
// and by the report from that hero's peer. Only the operation may count, because reports arrive at
// different times on different peers. Both orders are tried: the report before the operation and
// after it.
TEST_F(DoorsAndLeversTest, InALockstepGameEveryPeerMovesAnotherHerosDoorOnItsTickAndItsReportChangesNothing)
{
	ResetPlayerTable(2);
	for (Player &player : PlayerTable) {
		player._pActive = true;
		player.plrlevel = level.level;
	}
	// This process plays the first hero, so operations by the second are another peer's.
	SetLocalPlayer(&PlayerTable[0]);
	Player &other = PlayerTable[1];
	DungeonObject *door = SpawnObject(OBJ_L2LDOOR, { test::SampleRoomWallX, test::SampleDoorwayY });
	ASSERT_NE(door, nullptr);
	const struct {
		bool lockstep;
		int openedHere;
	} games[] = { { true, 1 }, { false, 0 } };
	for (const auto &game : games) {
		SCOPED_TRACE(game.lockstep ? "lockstep" : "solo");
		MultiplayerFlag = game.lockstep;
		GetMultiplayerServices().queuedCommands.clear();
		if (game.lockstep) {
			// The report of the hero's peer can come before the operation's tick here: it changes nothing.
			ApplyRemoteObjectOperation(other, CmdOpenDoor, *door);
			EXPECT_EQ(door->param4, 0);
		}
		OperateObject(other, *door);
		EXPECT_EQ(door->param4, game.openedHere) << "the other hero's operation moves the door here too";
		EXPECT_TRUE(Sent(CmdOpenDoor).empty()) << "only the hero's own peer reports it";
		if (game.lockstep) {
			// A report that comes after the tick leaves the door as every peer moved it.
			ApplyRemoteObjectOperation(other, CmdOpenDoor, *door);
			EXPECT_EQ(door->param4, 1);
			// Closing the door also gives the solo pass that follows a closed door to start from.
			OperateObject(other, *door);
			EXPECT_EQ(door->param4, 0) << "closed on its tick";
			ApplyRemoteObjectOperation(other, CmdCloseDoor, *door);
			EXPECT_EQ(door->param4, 0);
			EXPECT_EQ(PieceMap[door->position.x][door->position.y], 537);
		}
	}
	MultiplayerFlag = false;
}

TEST_F(DoorsAndLeversTest, AMapChangeRebuildsItsTilesAndSeeksDoorsInsideThem)
{
	const std::vector<MegaTile> savedTable = MegaTileTable;
	// Mega tile 1 has the catacomb door piece in its bottom-right corner.
	MegaTileTable = { MegaTile { { test::SampleFloorPiece, test::SampleFloorPiece, test::SampleFloorPiece, 12 } } };
	// Layout values count from 1, so 1 picks the first and only entry of the table.
	for (int x = 3; x <= 4; ++x)
		for (int y = 3; y <= 4; ++y)
			SavedLayoutGrid[x][y] = 1;
	// 999 marks tiles that the map change did not write.
	for (int x = 20; x < 28; ++x)
		for (int y = 20; y < 28; ++y)
			PieceMap[x][y] = 999;
	ChangeMapRegion(3, 3, 4, 4);
	// Mega tile n covers tiles 16 + 2n and the one after. Mega tiles 3 to 4 therefore cover tiles
	// 22 to 25, and the ring around them has to keep its 999.
	for (int x = 20; x < 28; ++x) {
		for (int y = 20; y < 28; ++y)
			EXPECT_EQ(PieceMap[x][y] != 999, x >= 22 && x <= 25 && y >= 22 && y <= 25) << x << "," << y;
	}
	// The door piece lands on the bottom-right tile of each mega tile: {23, 23}, {25, 23}, {23,
	// 25} and {25, 25}. Only the first lies outside the last row and column.
	DungeonObject *door = FindObjectAtTile({ 23, 23 }, false);
	ASSERT_NE(door, nullptr) << "a door on the rebuilt tiles";
	EXPECT_EQ(door->type, OBJ_L2LDOOR);
	for (const Point tile : { Point { 25, 25 }, Point { 23, 25 }, Point { 25, 23 } })
		EXPECT_EQ(FindObjectAtTile(tile, true), nullptr) << "the last row and column are not searched: " << tile.x << "," << tile.y;
	EXPECT_EQ(Sent(CmdCloseDoor).size(), 1u) << "the rebuilt region's doors are announced";
	// The live mega tile grid takes over the saved ids as well, not just the pieces.
	EXPECT_EQ(MegaTileGrid[3][3], 1);
	std::memset(SavedLayoutGrid, 0, sizeof(SavedLayoutGrid));
	MegaTileTable = savedTable;
}

TEST_F(DoorsAndLeversTest, LevelSixteenOpensItsWallWithTheGroupsLastSkullLever)
{
	level.level = 16;
	level.Build();
	const std::vector<MegaTile> savedTable = MegaTileTable;
	MegaTileTable = { MegaTile { { 7, 7, 7, 7 } } };
	// Mega tile {2, 2} starts at tile 16 + 2 * 2 = 20, which is why the checks below read
	// PieceMap[20][20].
	SavedLayoutGrid[2][2] = 1;
	DungeonObject *first = SpawnObject(OBJ_SWITCHSKL, { 30, 30 });
	DungeonObject *second = SpawnObject(OBJ_SWITCHSKL, { 34, 30 });
	for (DungeonObject *lever : { first, second }) {
		// param1 to param4 are the corners of the region to rebuild, here a single mega tile, and
		// param7 is the group the levers share.
		lever->param1 = lever->param2 = lever->param3 = lever->param4 = 2;
		lever->param7 = 1;
	}
	const uint16_t before = PieceMap[20][20];
	OperateLever(*first, true);
	EXPECT_EQ(first->selectionRegion, 0);
	EXPECT_EQ(PieceMap[20][20], before) << "the other lever of the group is still up";
	OperateLever(*second, true);
	EXPECT_EQ(PieceMap[20][20], 7);
	// Each pull is reported, including the first, which changed no tiles.
	EXPECT_EQ(Sent(CmdOperateObject).size(), 2u);
	std::memset(SavedLayoutGrid, 0, sizeof(SavedLayoutGrid));
	MegaTileTable = savedTable;
}

class ChestsAndTrapsTest : public ObjectWorldTest { };

TEST_F(ChestsAndTrapsTest, OperationsInstallTheObjectsSeedBeforeTheirItems)
{
	DungeonObject *chest = SpawnObject(OBJ_CHEST3, { 30, 32 });
	ASSERT_NE(chest, nullptr);
	chest->seed = 0xC0FFEE;
	chest->param1 = 2;
	chest->param2 = 0;
	// The generator starts at 7, but the drop must come from the chest's own seed; otherwise peers
	// whose generators differ would see different items.
	SetGameRandomSeed(7);
	OperateChest(Local(), *chest, true);
	ASSERT_EQ(items.calls.size(), 2u);
	EXPECT_EQ(items.calls[0].kind, "useful item");
	EXPECT_EQ(items.calls[0].randomState, 0xC0FFEEu);
	EXPECT_EQ(chest->selectionRegion, 0);
	EXPECT_EQ(Sent(CmdOperateObject).size(), 1u);
	OperateChest(Local(), *chest, true);
	EXPECT_EQ(items.calls.size(), 2u) << "an opened chest gives nothing";

	for (const int type : { OBJ_SARC, OBJ_DECAP, OBJ_BOOKCASEL, OBJ_SKELBOOK, OBJ_ARMORSTAND }) {
		DungeonObject *object = SpawnObject(type, { 40, 32 });
		ASSERT_NE(object, nullptr) << type;
		object->seed = 0x1234 + type;
		// Makes the object usable whatever state its spawning left it in.
		object->selectionRegion = 3;
		object->param1 = 0;
		items.calls.clear();
		switch (type) {
		case OBJ_SARC: OperateSarcophagus(*object, true, true); break;
		case OBJ_DECAP: OperateDecapitatedBody(*object, true, true); break;
		case OBJ_BOOKCASEL: OperateBookcase(*object, true, true); break;
		case OBJ_SKELBOOK: OperateSkeletonBook(*object, true, true); break;
		default: OperateArmorStand(*object, true, true); break;
		}
		ASSERT_FALSE(items.calls.empty()) << type;
		// For the skeleton book and the armour stand only the item call itself is checked, not the
		// random state.
		if (type == OBJ_SARC || type == OBJ_DECAP || type == OBJ_BOOKCASEL) {
			EXPECT_EQ(items.calls[0].randomState, static_cast<uint32_t>(0x1234 + type)) << type;
		}
		// The kinds take turns on one tile, so each is removed before the next is spawned. The
		// newest object is the last active one.
		DeleteObject(ObjectIndexOf(*object), ActiveObjectCount - 1);
	}
}

TEST_F(ChestsAndTrapsTest, ABarrelChainBreaksEachBarrelOnceAndHitsTheirNeighbourTwice)
{
	DungeonObject *first = SpawnObject(OBJ_BARRELEX, { 40, 30 });
	DungeonObject *second = SpawnObject(OBJ_BARRELEX, { 41, 30 });
	// Three tiles beyond the second barrel, out of reach of its blast.
	DungeonObject *far = SpawnObject(OBJ_BARRELEX, { 44, 30 });
	ASSERT_TRUE(first && second && far);
	Monster *monster = SpawnMonster({ 41, 31 }, 0, 0, true);
	ASSERT_NE(monster, nullptr);
	// Plenty of life, so the monster outlasts both blasts and each hit is recorded. It stands next
	// to both barrels.
	monster->life = monster->maxLife = 1000 * 64;
	monster->mode = MonsterMode::Petrified;
	BreakBarrel(Local(), *first, false, true);
	// breakState is 1 for a whole barrel and -1 for a broken one.
	EXPECT_EQ(first->breakState, -1);
	EXPECT_EQ(second->breakState, -1);
	EXPECT_EQ(far->breakState, 1);
	EXPECT_EQ(std::count_if(monsters.calls.begin(), monsters.calls.end(), [](const std::string &c) { return c.starts_with("damage"); }), 2);
	EXPECT_EQ(Sent(CmdBreakObject).size(), 2u) << "each barrel breaks once";

	// Another player's blow breaks nothing here unless the break comes forced from the network.
	ResetPlayerTable(2);
	SetLocalPlayer(&PlayerTable[0]);
	PlayerTable[0]._pActive = true;
	BreakBarrel(PlayerTable[1], *far, false, false);
	EXPECT_EQ(far->breakState, 1);
	BreakObjectRemotely(PlayerTable[1], *far);
	EXPECT_EQ(far->breakState, -1);

	// Every lockstep peer runs the other hero's blow: the barrel breaks here on its tick, and only the
	// striker's own peer reports it.
	DungeonObject *struck = SpawnObject(OBJ_BARREL, { 46, 30 });
	ASSERT_NE(struck, nullptr);
	struck->param2 = 5;
	GetMultiplayerServices().queuedCommands.clear();
	MultiplayerFlag = true;
	BreakObject(PlayerTable[1], *struck);
	MultiplayerFlag = false;
	EXPECT_EQ(struck->breakState, -1);
	EXPECT_EQ(struck->selectionRegion, 0);
	EXPECT_TRUE(Sent(CmdBreakObject).empty());
}

TEST_F(ChestsAndTrapsTest, TrapsFireOnce)
{
	DungeonObject *chest = SpawnObject(OBJ_TCHEST2, { 30, 34 });
	ASSERT_NE(chest, nullptr);
	chest->trapped = true;
	// For this chest 5 selects the Steal Mana trap.
	chest->param4 = 5;
	OperateChest(Local(), *chest, true);
	EXPECT_EQ(MissilesOf(MissileID::StealMana), 1);
	EXPECT_FALSE(chest->trapped);
	OperateChest(Local(), *chest, true);
	EXPECT_EQ(MissilesOf(MissileID::StealMana), 1);
	DungeonObject *plain = SpawnObject(OBJ_TCHEST1, { 34, 34 });
	plain->trapped = false;
	const auto count = Missiles.size();
	OperateChest(Local(), *plain, true);
	EXPECT_EQ(Missiles.size(), count) << "an untrapped trapped chest fires nothing";

	// A wall trap guarding a door fires as soon as the door is open, at the door tile.
	DungeonObject *door = SpawnObject(OBJ_L2LDOOR, { test::SampleRoomWallX, test::SampleDoorwayY });
	door->trapped = true;
	DungeonObject *trap = SpawnObject(OBJ_TRAPL, { test::SampleRoomWallX, test::SampleDoorwayY - 3 });
	ASSERT_NE(trap, nullptr);
	// param1 and param2 name the tile of the guarded object and param3 the missile. The trap sets
	// param4 to 1 once it has fired.
	trap->param1 = door->position.x;
	trap->param2 = door->position.y;
	trap->param3 = static_cast<int32_t>(MissileID::Arrow);
	Missiles.clear();
	// A tick with the door still closed: the trap has to hold its fire.
	RunObjectTick();
	EXPECT_TRUE(Missiles.empty());
	OperateDoor(*door, false);
	RunObjectTick();
	ASSERT_EQ(MissilesOf(MissileID::Arrow), 1);
	EXPECT_EQ(trap->param4, 1);
	EXPECT_FALSE(door->trapped);
	// The door is still open, so this tick would fire again if the trap were not spent.
	RunObjectTick();
	EXPECT_EQ(MissilesOf(MissileID::Arrow), 1);
}

} // namespace
} // namespace morvellian
