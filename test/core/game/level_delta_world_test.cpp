// The world's side of the level deltas: leaving a level records its live monsters and explored map;
// entering the level again (made anew from the same seed) brings back the monsters spawned meanwhile,
// moves, hurts and kills its monsters as the delta says (a killed minion leaves its pack, a golem hunts),
// restores the explored map, the opened chests and their spent traps, takes the items others picked up
// off the floor and puts down those they dropped. A blow and a pick-up carried out on this machine reach
// the level's delta themselves.
#include "game/level_delta_world.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include <gtest/gtest.h>

#include "automap/automap.hpp"
#include "engine/lifecycle.hpp"
#include "fixtures/monsters/monster_world.hpp"
#include "fixtures/objects/object_world.hpp"
#include "fixtures/players/hero_fixtures.hpp"
#include "floor/floor_items.hpp"
#include "item_generation/item_generation.hpp"
#include "levels/level_grids.hpp"
#include "missiles/town_portals.hpp"
#include "monsters/monster.hpp"
#include "monsters/monster_ai_services.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "multiplayer/level_delta.hpp"
#include "multiplayer/monster_sync.hpp"
#include "multiplayer/net_command.hpp"
#include "object_actions/object_actions.hpp"
#include "objects/object.hpp"
#include "world/quest_data.hpp"
#include "world/world_ids.hpp"

namespace morvellian {
namespace {

TEST(LevelDeltaWorldTest, ALevelEnteredAgainLooksAsTheDeltaSays)
{
	test::SampleMonsterWorld world;
	ASSERT_TRUE(world.Populate(11));
	ASSERT_GE(ActiveMonsterCount, 7u);
	const uint32_t moved = ActiveMonsters[4];
	const uint32_t killed = ActiveMonsters[5];
	const uint32_t untouched = ActiveMonsters[6];
	const Point untouchedTile = Monsters[untouched].tile();
	std::memset(AutomapView, 0, sizeof(AutomapView));
	AutomapView[3][4] = 1;

	LevelDeltaStore store;
	const uint8_t level = LocalLevelDeltaIndex();
	EXPECT_EQ(level, 5);
	RecordLevelLeft(store, level);
	const DeltaMonster recorded = store.GetDeltaLevel(level).monsters[untouched];
	EXPECT_EQ(recorded.x, untouchedTile.x);
	EXPECT_EQ(recorded.hitPoints, Monsters[untouched].life);
	ASSERT_NE(store.FindLocalLevel(level), nullptr);

	// Another player moved and hurt one monster and killed another.
	Point target = Monsters[moved].tile();
	for (int dx = 1; dx < 10 && (MonsterMap[target.x][target.y] != 0); ++dx)
		target = { Monsters[moved].tile().x + dx, Monsters[moved].tile().y };
	ASSERT_EQ(MonsterMap[target.x][target.y], 0);
	DeltaMonster &entry = store.GetDeltaLevel(level).monsters[moved];
	entry.x = static_cast<uint8_t>(target.x);
	entry.y = static_cast<uint8_t>(target.y);
	entry.hitPoints = 64;
	const Point killedTile = Monsters[killed].tile();
	store.DeltaKillMonster(level, killed, static_cast<uint8_t>(killedTile.x), static_cast<uint8_t>(killedTile.y));

	// The level made anew from its seed, then its delta.
	ASSERT_TRUE(world.Populate(11));
	std::memset(AutomapView, 0, sizeof(AutomapView));
	// And picked up an item the level dropped, while another still lies there.
	FloorItems = {};
	Item taken;
	taken.IDidx = 12;
	taken.createInfo = 0x0105;
	taken.seed = 4242;
	Item kept = taken;
	kept.seed = 4343;
	(void)PlaceItemOnGround(taken, { 30, 34 });
	(void)PlaceItemOnGround(kept, { 31, 34 });
	store.DeltaAddItem(level, 30, 34, PrepareItemForNetwork(taken));
	ASSERT_TRUE(store.DeltaGetItem(level, 30, 34, PrepareItemForNetwork(taken)));
	ApplyLevelEntered(store, level);
	EXPECT_EQ(FindGroundItemIndex(4242, 12, 0x0105), -1);
	EXPECT_GE(FindGroundItemIndex(4343, 12, 0x0105), 0);
	FloorItems = {};
	EXPECT_EQ(Monsters[moved].tile(), target);
	EXPECT_EQ(Monsters[moved].life, 64);
	EXPECT_EQ(MonsterMap[target.x][target.y], static_cast<int16_t>(moved + 1));
	EXPECT_EQ(Monsters[killed].finished, 1) << "a killed monster goes";
	EXPECT_EQ(Monsters[killed].life, 0);
	EXPECT_NE(MonsterMap[killedTile.x][killedTile.y], static_cast<int16_t>(killed + 1));
	EXPECT_EQ(Monsters[untouched].tile(), untouchedTile);
	EXPECT_EQ(AutomapView[3][4], 1) << "the explored map comes back";
}

/// A tile beside `from` along x that no monster stands on.
Point FreeTileBeside(Point from)
{
	Point tile = from;
	for (int dx = 1; dx < 20 && MonsterMap[tile.x][tile.y] != 0; ++dx)
		tile = { from.x + dx, from.y };
	return tile;
}

TEST(LevelDeltaWorldTest, ALevelEnteredAgainBringsBackItsSpawnedMonstersTheGolemAndThePacksLosses)
{
	test::SampleMonsterWorld world;
	ASSERT_TRUE(world.Populate(11));
	ASSERT_GE(LevelMonsterTypeCount, 2u);
	ASSERT_EQ(LevelMonsterTypes[0].typeId, MT_GOLEM) << "the golem's slot comes first";
	LevelDeltaStore store;
	const uint8_t level = LocalLevelDeltaIndex();
	const uint32_t spawned = ActiveMonsters[ActiveMonsterCount];
	const uint32_t leader = ActiveMonsters[4];
	const uint32_t minion = ActiveMonsters[5];
	// Spawned while the level ran: a monster of the second slot in a record the level left empty, and
	// player 0's golem in the first golem record; each with its place and life.
	const auto record = [&](uint32_t index, uint16_t slot, Point tile) {
		DeltaSpawnedMonster monster;
		monster.typeIndex = slot;
		monster.seed = 1000 + index;
		monster.golemOwner = 0;
		monster.golemSpellLevel = 1;
		store.AddSpawnedMonster(level, static_cast<uint16_t>(index), monster);
		DeltaMonster &entry = store.GetDeltaLevel(level).monsters[index];
		entry.x = static_cast<uint8_t>(tile.x);
		entry.y = static_cast<uint8_t>(tile.y);
		entry.enemy = 0;
		entry.activeTicks = 7;
		entry.hitPoints = 320;
		entry.whoHit = 0;
	};
	const Point spawnedTile = FreeTileBeside({ 28, 40 });
	record(spawned, 1, spawnedTile);
	const Point golemTile = FreeTileBeside({ 28, 44 });
	record(0, 0, golemTile);
	// A minion of a pack that was killed.
	store.DeltaKillMonster(level, minion, static_cast<uint8_t>(Monsters[minion].tile().x), static_cast<uint8_t>(Monsters[minion].tile().y));

	// The level made anew from its seed, the pack as the level makes it, then its delta.
	ASSERT_TRUE(world.Populate(11));
	Monsters[minion].leaderBond = LeaderBond::Leashed;
	Monsters[minion].leader = static_cast<uint8_t>(leader);
	Monsters[leader].packCount = 2;
	ApplyLevelEntered(store, level);

	const Monster &monster = Monsters[spawned];
	EXPECT_NE(std::find(ActiveMonsters.begin(), ActiveMonsters.begin() + ActiveMonsterCount, spawned), ActiveMonsters.begin() + ActiveMonsterCount)
	    << "the spawned monster's record is live";
	EXPECT_EQ(monster.typeSlot, 1);
	EXPECT_EQ(monster.tile(), spawnedTile);
	EXPECT_EQ(monster.life, 320);
	EXPECT_EQ(MonsterMap[spawnedTile.x][spawnedTile.y], static_cast<int16_t>(spawned + 1));
	EXPECT_EQ(monster.alertTicks, 7);
	const Monster &golem = Monsters[0];
	EXPECT_EQ(golem.tile(), golemTile);
	EXPECT_EQ(golem.flags & (MFLAG_TARGETS_MONSTER | MFLAG_GOLEM), MFLAG_TARGETS_MONSTER | MFLAG_GOLEM) << "the golem hunts monsters";
	EXPECT_EQ(Monsters[minion].finished, 1);
	EXPECT_EQ(Monsters[leader].packCount, 1) << "the pack lost its killed minion";
}

TEST(LevelDeltaWorldTest, ALevelEnteredAgainHasItsDoorsAndChestsAsLeft)
{
	test::InstallSampleObjectTable();
	test::SampleObjectLevel objects(6);
	MultiplayerFlag = true;
	ClearObjects();
	std::memset(ObjectMap, 0, sizeof(ObjectMap));
	const Point chestTile { test::SampleRoomWallX + 2, 50 };
	DungeonObject *chest = SpawnObject(OBJ_CHEST1, chestTile);
	ASSERT_NE(chest, nullptr);
	chest->trapped = true;
	DungeonObject *trap = SpawnObject(OBJ_TRAPL, { test::SampleRoomWallX, chestTile.y });
	ASSERT_NE(trap, nullptr);
	trap->param1 = chestTile.x;
	trap->param2 = chestTile.y;
	trap->param4 = 0;
	ASSERT_NE(chest->selectionRegion, 0);

	LevelDeltaStore store;
	const uint8_t level = LocalLevelDeltaIndex();
	store.DeltaSetObjectState(level, static_cast<uint8_t>(chestTile.x), static_cast<uint8_t>(chestTile.y), CmdOperateObject);
	store.DeltaSetObjectState(level, 70, 70, CmdOpenDoor);
	ApplyLevelEntered(store, level);
	EXPECT_EQ(chest->selectionRegion, 0) << "the chest stands opened";
	EXPECT_EQ(trap->param4, 1) << "the trap of the opened chest is spent";
	EXPECT_EQ(store.GetDeltaLevel(level).objects.size(), 1u) << "the entry with no object at its tile is forgotten";
	ClearObjects();
	MultiplayerFlag = false;
}

TEST(LevelDeltaWorldTest, BlowsAndPickUpsCarriedOutHereReachTheLevelsDeltaAndAPutItemComesBack)
{
	// A lockstep game: every peer carries the blows and pick-ups out itself and sends no report of them.
	test::Arena arena(0, 5, 2);
	MultiplayerFlag = true;
	InstallLevelDeltaWorld();
	LevelDeltaStore &store = NetLevelDeltas();
	store.Clear();
	Monster *hurt = arena.AddMonster({ 33, 30 });
	Monster *killed = arena.AddMonster({ 35, 30 });
	ASSERT_NE(hurt, nullptr);
	ASSERT_NE(killed, nullptr);
	hurt->life = killed->life = 640;
	// The monsters as a visit before left them: a blow lowers the life noted then.
	RecordLevelLeft(store, 5);
	ApplyMonsterDamage(0, *hurt, 128);
	ApplyMonsterDamage(0, *killed, 600);
	const DeltaMonster &hurtEntry = store.GetDeltaLevel(5).monsters[MonsterIndexOf(*hurt)];
	EXPECT_EQ(hurtEntry.hitPoints, 512);
	const DeltaMonster &killedEntry = store.GetDeltaLevel(5).monsters[MonsterIndexOf(*killed)];
	EXPECT_EQ(killedEntry.hitPoints, 0);
	EXPECT_EQ(killedEntry.x, 35);
	EXPECT_EQ(killedEntry.y, 30);

	// A sword the level made, taken by the hero: the delta knows it as taken, and a level made anew
	// from the same seed loses it.
	Item sword;
	SetItemBaseAttributes(sword, test::HeroItem::Sword);
	sword.statFlag = true;
	sword.seed = 77;
	sword.createInfo |= CreatePregenerated;
	const Point tile { arena.Hero().position.tile.x + 1, arena.Hero().position.tile.y };
	const int slot = PlaceItemOnGround(sword, tile);
	ASSERT_GE(slot, 0);
	arena.world.PickUpFloorItem(arena.Hero(), slot, false, true);
	ASSERT_EQ(FindGroundItemIndex(77, sword.IDidx, sword.createInfo), -1) << "the hero took it";
	(void)PlaceItemOnGround(sword, tile);
	// And a sword player 1 put down lies where it was put.
	Item put = sword;
	put.seed = 78;
	store.DeltaPutItem(5, static_cast<uint8_t>(tile.x + 2), static_cast<uint8_t>(tile.y), PrepareItemForNetwork(put), 1, NetLevelDeltaGame());
	ApplyLevelEntered(store, 5);
	EXPECT_EQ(FindGroundItemIndex(77, sword.IDidx, sword.createInfo), -1);
	const int found = FindGroundItemIndex(78, put.IDidx, put.createInfo);
	ASSERT_GE(found, 0) << "the put sword lies on the floor";
	EXPECT_EQ(FloorItems.FloorItemSlots[FloorItems.ActiveFloorItems[found]].position, (Point { tile.x + 2, tile.y }));

	store.Clear();
	SetLevelDeltaWorld({});
	MultiplayerFlag = false;
}

TEST(LevelDeltaWorldTest, PutItemsComeBackInTheSameFloorOrderWhateverTheOrderOfTheirEntries)
{
	// Two machines recorded the same two puts in the other order: their floors list them alike.
	test::Arena arena(0, 5, 2);
	MultiplayerFlag = true;
	InstallLevelDeltaWorld();
	LevelDeltaStore &store = NetLevelDeltas();
	const Point tile { arena.Hero().position.tile.x + 2, arena.Hero().position.tile.y };
	std::array<Item, 2> swords;
	for (std::size_t i = 0; i < swords.size(); ++i) {
		SetItemBaseAttributes(swords[i], test::HeroItem::Sword);
		swords[i].statFlag = true;
		swords[i].seed = static_cast<uint32_t>(80 + i);
	}
	std::vector<std::vector<uint32_t>> floors;
	for (const bool firstPutFirst : { true, false }) {
		SCOPED_TRACE(firstPutFirst ? "first put recorded first" : "first put recorded last");
		store.Clear();
		for (const std::size_t i : { firstPutFirst ? 0U : 1U, firstPutFirst ? 1U : 0U })
			store.DeltaPutItem(5, static_cast<uint8_t>(tile.x + static_cast<int>(i)), static_cast<uint8_t>(tile.y + static_cast<int>(i)), PrepareItemForNetwork(swords[i]), 1,
			    NetLevelDeltaGame());
		const int before = FloorItems.ActiveFloorItemCount;
		ApplyLevelEntered(store, 5);
		ASSERT_EQ(FloorItems.ActiveFloorItemCount, before + 2);
		std::vector<uint32_t> seeds;
		for (int i = before; i < FloorItems.ActiveFloorItemCount; ++i)
			seeds.push_back(FloorItems.FloorItemSlots[FloorItems.ActiveFloorItems[i]].seed);
		floors.push_back(seeds);
		// Picked up again in the order they were listed, so that the next run starts from the same floor.
		while (FloorItems.ActiveFloorItemCount > before)
			RemoveFloorItem(FloorItems.ActiveFloorItems[FloorItems.ActiveFloorItemCount - 1]);
	}
	EXPECT_EQ(floors[0], floors[1]);
	store.Clear();
	SetLevelDeltaWorld({});
	MultiplayerFlag = false;
}

TEST(LevelDeltaWorldTest, AJoinersNewGameTakesThePortalsAndQuestsOfTheDeltasAsTheSenderHadThem)
{
	// The sending side: its live quests go into the deltas it sends; a quest left out of the sync does not.
	LevelDeltaStore sent;
	const std::array<Quest, QuestIdCount> savedQuests = Quests;
	Quests[Q_BUTCHER].state = QuestDone;
	Quests[Q_BUTCHER].logged = true;
	Quests[Q_BUTCHER].progress1 = 4;
	Quests[Q_BUTCHER].message = 12;
	Quests[Q_ROCK].state = QuestActive;
	sent.questTakesPart[Q_ROCK] = false;
	RecordQuestDeltas(sent);
	EXPECT_EQ(sent.quests[Q_BUTCHER], (DeltaQuest { QuestDone, 1, 4, 0, 12 }));
	EXPECT_EQ(sent.quests[Q_ROCK].state, 0xff);
	sent.portals[2] = DeltaPortal { 40, 41, 3, DTYPE_CATHEDRAL, 0 };

	// The joiner's new game: its quests and portals as a new game makes them, then the deltas'.
	for (Quest &quest : Quests)
		quest.state = 1, quest.logged = false, quest.progress1 = 0, quest.message = -1;
	InitPortals();
	LoadPortalsAndQuests(sent);
	EXPECT_EQ(Quests[Q_BUTCHER].state, QuestDone);
	EXPECT_TRUE(Quests[Q_BUTCHER].logged);
	EXPECT_EQ(Quests[Q_BUTCHER].progress1, 4);
	EXPECT_EQ(Quests[Q_BUTCHER].message, 12);
	EXPECT_EQ(Quests[Q_ROCK].state, 1) << "a quest without a delta keeps its state";
	EXPECT_TRUE(Portals[2].open);
	EXPECT_EQ(Portals[2].tile, (Point { 40, 41 }));
	EXPECT_EQ(Portals[2].level, 3);
	EXPECT_FALSE(Portals[1].open);
	InitPortals();
	Quests = savedQuests;
}

TEST(LevelDeltaWorldTest, TheMonsterSyncOffersTheLiveMonstersByIndexOnlyOnALevelBeingPlayed)
{
	test::Arena arena(0, 5, 2);
	MultiplayerFlag = true;
	Monster *second = arena.AddMonster({ 35, 31 });
	Monster *first = arena.AddMonster({ 33, 30 });
	Monster *dead = arena.AddMonster({ 37, 30 });
	ASSERT_NE(first, nullptr);
	ASSERT_NE(second, nullptr);
	ASSERT_NE(dead, nullptr);
	second->life = 500;
	second->hitByPlayers = 1;
	dead->life = 0;
	const std::vector<MonsterSyncEntry> entries = LocalMonsterSync();
	ASSERT_EQ(entries.size(), ActiveMonsterCount - 1) << "all but the dead one";
	for (std::size_t i = 1; i < entries.size(); ++i)
		EXPECT_LT(entries[i - 1].monster, entries[i].monster) << "in index order";
	const auto entryOf = [&](const Monster &monster) {
		for (const MonsterSyncEntry &entry : entries) {
			if (entry.monster == MonsterIndexOf(monster))
				return entry;
		}
		return MonsterSyncEntry { 255 };
	};
	const MonsterSyncEntry synced = entryOf(*second);
	EXPECT_EQ(synced.x, 35);
	EXPECT_EQ(synced.y, 31);
	EXPECT_EQ(synced.hitPoints, 500);
	EXPECT_EQ(synced.whoHit, 1);
	EXPECT_EQ(synced.enemy, GetMonsterEnemyId(*second));
	EXPECT_EQ(entryOf(*dead).monster, 255);

	arena.Hero()._pChangingLevel = true;
	EXPECT_TRUE(LocalMonsterSync().empty()) << "while the local player changes level";
	arena.Hero()._pChangingLevel = false;
	MultiplayerFlag = false;
}

} // namespace
} // namespace morvellian
