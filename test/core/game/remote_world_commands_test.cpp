// Another player's world commands: town portals, the world records mirrored into the level deltas, golems,
// the level 24 wall, the town entrance, Survivors attacks, doors and objects, and refused parameters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "chat/chat_log.hpp"
#include "engine/lifecycle.hpp"
#include "engine/random.hpp"
#include "floor/floor_items.hpp"
#include "floor/remote_items.hpp"
#include "engine/movement_geometry.hpp"
#include "game/local_commands.hpp"
#include "game/authority_commands.hpp"
#include "game/remote_commands.hpp"
#include "hud/player_messages.hpp"
#include "inventory/inventory_grid.hpp"
#include "item_generation/item_recreation.hpp"
#include "items/item_services.hpp"
#include "levels/level_grids.hpp"
#include "levels/triggers.hpp"
#include "game/level_loading.hpp"
#include "missiles/missile.hpp"
#include "missiles/town_portals.hpp"
#include "object_actions/object_actions.hpp"
#include "monsters/monster.hpp"
#include "monsters/monster_population.hpp"
#include "objects/object.hpp"
#include "objects/set_piece_objects.hpp"
#include "monsters/tile_tests.hpp"
#include "multiplayer/buffered_messages.hpp"
#include "multiplayer/async_net.hpp"
#include "multiplayer/game_data.hpp"
#include "multiplayer/level_delta.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "network/network.hpp"
#include "multiplayer/net_events.hpp"
#include "fixtures/missiles/missile_world.hpp"
#include "fixtures/objects/object_world.hpp"
#include "fixtures/players/hero_fixtures.hpp"
#include "packing/packed_player.hpp"
#include "players/class_data.hpp"
#include "players/player.hpp"
#include "players/player_damage.hpp"
#include "players/player_map.hpp"
#include "players/player_modes.hpp"
#include "player_actions/hero_creation.hpp"
#include "player_actions/walk_paths.hpp"
#include "players/player_spells.hpp"
#include "survivors/survivors_services.hpp"
#include "view/lighting.hpp"
#include "world/quest_data.hpp"
#include "world/spell_data.hpp"
#include "core/host_interface/log_capture.hpp"
#include "remote_commands_fixture.hpp"

namespace morvellian {
namespace {

using namespace test;

// Player 1 opens a portal through a network record and then leaves. Leaving has to clear three
// separate traces: the missile on the map, the portal record in Portals[1] and the entry in the
// level deltas that would tell a later joiner about the portal.
TEST_F(RemoteItemTest, APlayerWhoLeftLeavesNoTownPortalBehind)
{
	// Counts by kind and by source, so a portal missile of another player or another missile of
	// player 1 would not disturb the result.
	const auto portalMissiles = [] {
		return std::count_if(Missiles.begin(), Missiles.end(), [](const Missile &missile) { return missile.missileId == MissileID::TownPortal && missile.source == 1; });
	};
	// This machine shows the level the two players are on.
	const auto savedLevel = CurrentLevel;
	// The remote hero's level becomes the shown level, because the activation makes a missile only
	// where the portal's level is the one on screen.
	CurrentLevel = level;
	// The missile tables of the portal kinds, taken away again at the end.
	test::InstallSampleMissileTables();
	test::InstallPortalMissileKinds(2);
	InitPortals();
	// The sender's slot picks the portal: sender 1 writes Portals[1]. The record carries the tile
	// in x and y, then the level, its type and a set level flag of 0.
	ParseNetCommand(1, EncodeCommandRecord(CmdActivatePortal, 40, 41, { level, static_cast<int32_t>(CurrentLevelType), 0, 0 }));
	ASSERT_TRUE(Portals[1].open);
	ASSERT_EQ(portalMissiles(), 1) << "its portal stands on the level this machine shows";
	// These checks come before the departure so that the empty state afterwards proves a removal
	// and not a portal that was never there.
	ASSERT_FALSE(NetLevelDeltas().portals[1].empty());

	Depart(LeaveReasonNormal);
	EXPECT_FALSE(Remote()._pActive);
	EXPECT_EQ(portalMissiles(), 0) << "the portal missile is gone";
	EXPECT_FALSE(Portals[1].open) << "and its record closed";
	EXPECT_TRUE(NetLevelDeltas().portals[1].empty()) << "and so is its delta entry";
	// The departure hooks, the net slots and the net game are globals, so they are emptied here to
	// keep the next test from running with this one's session.
	SetPlayerDepartureHooks({});
	NetSlots = {};
	NetGame = {};
	InitPortals();
	CurrentLevel = savedLevel;
	MissileDataTable.clear();
	MissileSpriteTable.clear();
}

// In a lockstep game each peer simulates the cast itself, so the network report may fill in the
// records but must not make a missile. Otherwise this peer would hold two portal missiles once its
// own cast ran. The report is tried on both sides of the cast.
TEST_F(RemoteItemTest, ALockstepPeerRunningThePortalsLevelTakesItsMissileFromItsOwnRunOfTheCastNotFromTheReport)
{
	const auto portalMissiles = [] {
		return std::count_if(Missiles.begin(), Missiles.end(), [](const Missile &missile) { return missile.missileId == MissileID::TownPortal && missile.source == 1; });
	};
	const auto savedLevel = CurrentLevel;
	CurrentLevel = level;
	// The flag turns the fixture's session into a lockstep game, which the next assertion
	// confirms. std::exchange hands back the old value for the restore at the end.
	const bool wasMultiplayer = std::exchange(MultiplayerFlag, true);
	ASSERT_TRUE(IsLockstepNetGame());
	test::InstallSampleMissileTables();
	test::InstallPortalMissileKinds(2);
	InitPortals();
	// The record is encoded once and sent twice, so both reports are identical byte for byte and
	// only the state of this machine differs between them.
	const std::vector<uint8_t> report = EncodeCommandRecord(CmdActivatePortal, 40, 41, { level, static_cast<int32_t>(CurrentLevelType), 0, 0 });
	// The report of a peer running ahead comes before this peer's run of the cast made the missile: the
	// portal is recorded, and the missile is left to the cast.
	ParseNetCommand(1, report);
	EXPECT_TRUE(Portals[1].open);
	// The delta entry is written even though no missile exists yet: someone who loads the level
	// from the deltas needs the portal whatever this peer has simulated so far.
	EXPECT_EQ(NetLevelDeltas().portals[1], (DeltaPortal { 40, 41, level, static_cast<uint8_t>(CurrentLevelType), 0 }));
	EXPECT_EQ(portalMissiles(), 0) << "the report made a missile of its own";
	// Once the cast made it, a report that comes after leaves it alone.
	AddPortalMissile(1, { 40, 41 }, true);
	ParseNetCommand(1, report);
	// The count stays at one, the missile AddPortalMissile made: the late report neither adds a
	// second nor removes the first.
	EXPECT_EQ(portalMissiles(), 1);
	// The missiles go before the missile tables are cleared, so that no live missile is left whose
	// kind has no table row.
	Missiles.clear();
	MultiplayerFlag = wasMultiplayer;
	InitPortals();
	CurrentLevel = savedLevel;
	MissileDataTable.clear();
	MissileSpriteTable.clear();
}

// A warp is decided by the portal's own tick in lockstep, at the same tick on every peer. The
// report is sent before the tick and again after the step, and the last part runs the same tick
// with the multiplayer flag off to show that the tick then leaves the hero to the report.
TEST_F(RemoteItemTest, ALockstepPeerStepsAHeroStandingOnAPortalInOnItsTickAndTheWarpReportChangesNothing)
{
	Player &remote = Remote();
	const auto savedLevel = CurrentLevel;
	CurrentLevel = level;
	remote.plrlevel = level;
	const bool wasMultiplayer = std::exchange(MultiplayerFlag, true);
	ASSERT_TRUE(IsLockstepNetGame());
	test::InstallSampleMissileTables();
	test::InstallPortalMissileKinds(2);
	InitPortals();
	AddPortalMissile(1, TileOf(remote), true);
	ASSERT_EQ(Missiles.size(), 1u);
	const WorldTilePosition standing = remote.position.tile;
	// The hero is put on the tile the missile really took, so the tick finds it on the portal even
	// if the missile was placed beside the requested tile. The old tile is kept for the restore.
	remote.position.tile = Missiles.front().position.tile;
	// The first parameter names the portal by its owner's slot, here 1, the hero's own portal.
	const std::vector<uint8_t> warp = EncodeCommandRecord(CmdWarp, 0, 0, { 1, 0, 0, 0 });
	// The report of the hero's peer running ahead comes before this peer's tick: the hero stays.
	ParseNetCommand(1, warp);
	EXPECT_EQ(remote.plrlevel, level);
	EXPECT_FALSE(remote._pChangingLevel);
	// On the tick it stands on the portal it steps in here too, and this peer reports nothing.
	SetMode(remote, PlayerMode::Stand);
	// The queue is emptied first so that the search below sees only what this tick sends. A warp
	// queued here would report a step that belongs to another peer's hero.
	GetMultiplayerServices().queuedCommands.clear();
	ProcessTownPortal(Missiles.front());
	EXPECT_EQ(ModeOf(remote), PlayerMode::NewLevel);
	EXPECT_TRUE(std::none_of(GetMultiplayerServices().queuedCommands.begin(), GetMultiplayerServices().queuedCommands.end(),
	    [](const NetCommand &command) { return command.id == CmdWarp; }));
	// A report that comes after leaves it on its way to the town, as the step left it (a second warp
	// through the portal from the town would lead back to the portal's level).
	SetPortalRecord(1, true, TileOf(remote), level, CurrentLevelType, false);
	// The two fields are set by hand to the state halfway through the change: already counted as
	// in the town, but still loading. The portal record was opened just before, so a warp that was
	// wrongly obeyed would have somewhere to lead and would show in plrlevel.
	remote.plrlevel = 0;
	remote._pChangingLevel = true;
	ParseNetCommand(1, warp);
	EXPECT_EQ(remote.plrlevel, 0);
	// Outside a lockstep game the hero goes on the report alone.
	MultiplayerFlag = false;
	// Level, changing flag and mode go back to what they were before the first tick, so the
	// multiplayer flag is the only difference between a hero that steps in and one that stays.
	remote.plrlevel = level;
	remote._pChangingLevel = false;
	SetMode(remote, PlayerMode::Stand);
	ProcessTownPortal(Missiles.front());
	EXPECT_EQ(ModeOf(remote), PlayerMode::Stand);
	EXPECT_EQ(remote.plrlevel, level);
	Missiles.clear();
	MultiplayerFlag = wasMultiplayer;
	InitPortals();
	remote.plrlevel = level;
	remote.position.tile = standing;
	CurrentLevel = savedLevel;
	MissileDataTable.clear();
	MissileSpriteTable.clear();
}

// Each command is checked in two places: the live world, which changes only when the sender is on
// this level, and the delta of the sender's level, which changes either way. The test moves the
// sender between levels by writing plrlevel, since the command records for monsters, doors and
// objects do not carry a level.
TEST_F(RemoteItemTest, WorldCommandsMirrorTheSendersWorldAndAlwaysReachItsLevelsDelta)
{
	Player &remote = Remote();
	Monster *monster = arena.AddMonster(FreeTileNear(TileOf(remote), 2));
	ASSERT_NE(monster, nullptr);
	// Network records name a monster by its slot in Monsters, so the slot is recovered from the
	// pointer.
	const int index = static_cast<int>(monster - Monsters.data());

	// Damage never kills over the network: more than the monster's life leaves one point, also in the delta.
	monster->life = 10 * 64;
	// The delta keeps its own copy of the life, so it gets the same start value. Life counts in
	// 64ths: 640 minus 6400 would be -5760, and both copies must stop at 64 instead. Only a death
	// command may bring a monster to zero.
	NetLevelDeltas().GetDeltaLevel(level).monsters[static_cast<std::size_t>(index)].hitPoints = 10 * 64;
	ParseNetCommand(1, EncodeCommandRecord(CmdMonsterDamage, 0, 0, { index, 100 * 64, 0, 0 }));
	EXPECT_EQ(monster->life, 64);
	EXPECT_EQ(NetLevelDeltas().GetDeltaLevel(level).monsters[static_cast<std::size_t>(index)].hitPoints, 64);

	// A kill on another level leaves this level's monster alone and still reaches that level's delta.
	remote.plrlevel = static_cast<uint8_t>(level + 1);
	ParseNetCommand(1, EncodeCommandRecord(CmdMonsterDeath, 30, 31, { index, 0, 0, 0 }));
	EXPECT_EQ(monster->life, 64);
	// The death entry holds zero life and the tile where the monster fell, so a player who enters
	// that level later finds the body in the right place.
	const DeltaMonster &killed = NetLevelDeltas().GetDeltaLevel(level + 1).monsters[static_cast<std::size_t>(index)];
	EXPECT_EQ(killed.hitPoints, 0);
	EXPECT_EQ(killed.x, 30);
	EXPECT_EQ(killed.y, 31);
	remote.plrlevel = level;

	// A portal of level type 7 is none; type 1 opens the sender's portal record and delta.
	InitPortals();
	// Level type 7 is refused as a whole: neither the portal record nor the delta may be touched,
	// or the two would disagree about whether a portal exists.
	ParseNetCommand(1, EncodeCommandRecord(CmdActivatePortal, 40, 41, { level, 7, 0, 0 }));
	EXPECT_FALSE(Portals[1].open);
	EXPECT_TRUE(NetLevelDeltas().portals[1].empty());
	ParseNetCommand(1, EncodeCommandRecord(CmdActivatePortal, 40, 41, { level, 1, 0, 0 }));
	EXPECT_TRUE(Portals[1].open);
	EXPECT_EQ(NetLevelDeltas().portals[1], (DeltaPortal { 40, 41, level, 1, 0 }));
	// Closing needs no parameters. The record is the command byte alone, and the sender's slot
	// says which portal is meant.
	ParseNetCommand(1, std::vector<uint8_t> { CmdDeactivatePortal });
	EXPECT_FALSE(Portals[1].open);
	EXPECT_TRUE(NetLevelDeltas().portals[1].empty());
	InitPortals();

	// A summon of monster 200 or more names no monster; a summon elsewhere is kept in that level's delta only.
	const auto summon = [](uint16_t index) {
		SummonMessage message { 20, 21, 2, 1, 0, 77, 1, 3 };
		std::vector<uint8_t> record = EncodeSummonCommand(message);
		record[6] = static_cast<uint8_t>(index);
		record[7] = static_cast<uint8_t>(index >> 8);
		return record;
	};
	const std::size_t active = ActiveMonsterCount;
	// The return value is the number of bytes consumed. Even a refused summon must take its full
	// 14 bytes, or the next command in the same packet would be read from the middle of this one.
	EXPECT_EQ(ParseNetCommand(1, summon(200)), 14u);
	EXPECT_TRUE(NetLevelDeltas().GetDeltaLevel(level).spawnedMonsters.empty());
	remote.plrlevel = static_cast<uint8_t>(level + 1);
	EXPECT_EQ(ParseNetCommand(1, summon(150)), 14u);
	remote.plrlevel = level;
	// The live count is unchanged after both calls: slot 200 was refused and slot 150 belongs to
	// another level.
	EXPECT_EQ(ActiveMonsterCount, active);
	const DeltaLevel &elsewhere = NetLevelDeltas().GetDeltaLevel(level + 1);
	ASSERT_EQ(elsewhere.spawnedMonsters.count(150), 1u);
	EXPECT_EQ(elsewhere.spawnedMonsters.at(150).seed, 77u);
	EXPECT_EQ(elsewhere.monsters[150].x, 20);
	// A summoned monster is entered with -1, unlike the killed one above with 0, so its entry
	// cannot be taken for a dead monster.
	EXPECT_EQ(elsewhere.monsters[150].hitPoints, -1);

	// A door or object another player used is recorded for its level (operated there by every peer already).
	ParseNetCommand(1, EncodeCommandRecord(CmdOpenDoor, 30, 32, {}));
	// The key packs the tile into 16 bits, x in the low byte and y in the high byte: 30 + 32 * 256
	// = 8222. The stored value is the command itself, which tells what was last done to the
	// object.
	EXPECT_EQ(NetLevelDeltas().GetDeltaLevel(level).objects[30 | (32 << 8)], CmdOpenDoor);
	remote.plrlevel = 0;
	ParseNetCommand(1, EncodeCommandRecord(CmdBreakObject, 31, 32, {}));
	EXPECT_EQ(NetLevelDeltas().GetDeltaLevel(0).objects.count(31 | (32 << 8)), 0u) << "the town keeps no record";
	remote.plrlevel = level;

	// Quests: only a quest of the table, a state up to 10 and not the local player's own echo.
	Quests = {};
	// Index 24 lies just past the quest table and state 11 just past the highest state, while the
	// other values are acceptable, so the range checks alone must refuse them.
	for (const std::vector<uint8_t> &bad : { EncodeQuestCommand(24, 2, true, 0, 0, 0), EncodeQuestCommand(5, 11, true, 0, 0, 0) })
		ParseNetCommand(1, bad);
	ParseNetCommand(0, EncodeQuestCommand(5, 2, true, 0, 0, 0));
	// Both the record with state 11 and the echo from sender 0 aim at quest 5, so this one check
	// shows that neither got through.
	EXPECT_EQ(Quests[5].state, 0);
	ParseNetCommand(1, EncodeQuestCommand(5, 2, true, 4, 0, 0));
	EXPECT_EQ(Quests[5].state, 2);
	EXPECT_TRUE(Quests[5].logged);
	Quests = {};
}

// An FNV-1a step over raw bytes: xor a byte in, then multiply by the 64-bit prime, wrapping on
// overflow. Each call takes the hash so far and returns the new one, so the order of the calls
// matters and swapped values give a different result.
uint64_t Mix(uint64_t hash, const void *data, std::size_t size)
{
	const auto *bytes = static_cast<const uint8_t *>(data);
	for (std::size_t i = 0; i < size; ++i)
		hash = (hash ^ bytes[i]) * 1099511628211ULL;
	return hash;
}

// Hashes the bytes of the value as they lie in memory, which suits plain values only. For a vector
// or string that would cover the handle and not the contents, so callers pass its size here or its
// data to Mix.
template <typename T>
uint64_t MixValue(uint64_t hash, const T &value)
{
	return Mix(hash, &value, sizeof(value));
}

/// What a command could change: the players' records, the monsters, the floor, the portals, the quests,
/// the level deltas, the chat log, the game messages and what waits to be sent.
uint64_t StateHash()
{
	// The start value is the FNV offset basis. The result is a single number, so a mismatch tells
	// that something changed but not what. A new command that changes other state needs that state
	// added below, or its refusal test would pass without looking.
	uint64_t hash = 14695981039346656037ULL;
	for (const Player &player : PlayerTable) {
		hash = MixValue(hash, player._pActive);
		hash = MixValue(hash, player.plrlevel);
		hash = MixValue(hash, player._pOnSetLevel);
		hash = MixValue(hash, player.position.tile);
		hash = MixValue(hash, player._pMode);
		hash = MixValue(hash, player._pDestAction);
		hash = MixValue(hash, player._pDestParam1);
		// The whole path array goes in, not just its first step, so a path altered further along
		// is noticed too.
		hash = Mix(hash, player._pWalkPath, sizeof(player._pWalkPath));
		hash = MixValue(hash, player._pHitPoints);
		hash = MixValue(hash, player._pMana);
		hash = MixValue(hash, player._pBaseStr);
		hash = MixValue(hash, player._pBaseMag);
		hash = MixValue(hash, player._pBaseDex);
		hash = MixValue(hash, player._pBaseVit);
		hash = MixValue(hash, player._pLevel);
		hash = MixValue(hash, player._pBookSpells);
		hash = Mix(hash, player._pSpellLevels, sizeof(player._pSpellLevels));
		hash = MixValue(hash, player._pManaShield);
		hash = MixValue(hash, player._pReflections);
		hash = MixValue(hash, player._pFriendlyMode);
		hash = MixValue(hash, player._pNumInv);
		hash = Mix(hash, player._pInvGrid, sizeof(player._pInvGrid));
		// Equipment and belt items are represented by their seeds, so another item in a slot
		// shows, but a change that keeps the seed does not.
		for (const Item &item : player._pEquipment)
			hash = MixValue(hash, item.seed);
		for (const Item &item : player._pBelt)
			hash = MixValue(hash, item.seed);
	}
	hash = MixValue(hash, ActiveMonsterCount);
	// Walks the active list and not the whole table, so leftovers in unused slots cannot disturb
	// the hash. The count goes in first, so an added or removed monster shows as well.
	for (std::size_t i = 0; i < ActiveMonsterCount; ++i) {
		const Monster &monster = Monsters[ActiveMonsters[i]];
		hash = MixValue(hash, monster.position.tile);
		hash = MixValue(hash, monster.life);
		hash = MixValue(hash, monster.mode);
		hash = MixValue(hash, monster.hitByPlayers);
	}
	hash = MixValue(hash, FloorItems.ActiveFloorItemCount);
	// Floor items are reached through their active list in the same way, and both seed and
	// position count, so a moved item is a change too.
	for (int i = 0; i < FloorItems.ActiveFloorItemCount; ++i) {
		const Item &item = FloorItems.FloorItemSlots[FloorItems.ActiveFloorItems[i]];
		hash = MixValue(hash, item.seed);
		hash = MixValue(hash, item.position);
	}
	for (const Portal &portal : Portals)
		hash = MixValue(hash, portal.open);
	for (const Quest &quest : Quests) {
		hash = MixValue(hash, quest.state);
		hash = MixValue(hash, quest.logged);
	}
	const LevelDeltaStore &deltas = NetLevelDeltas();
	// The deltas are hashed through their network payload, which compares what a joining player
	// would be sent instead of how the store keeps it.
	for (const auto &[level, delta] : deltas.levels()) {
		const std::vector<uint8_t> payload = LevelDeltaStore::LevelPayload(level, delta);
		hash = Mix(hash, payload.data(), payload.size());
	}
	const std::vector<uint8_t> portals = deltas.PortalAndQuestPayload();
	hash = Mix(hash, portals.data(), portals.size());
	// For the chat log, the first message and the send queue only sizes are taken: enough to
	// notice an added line, a text of another length or a queued reply.
	hash = MixValue(hash, ChatLogLines().size());
	hash = MixValue(hash, PlayerMessages[0].text.size());
	hash = MixValue(hash, GetMultiplayerServices().highPriorityMessages.used());
	return hash;
}

// Sends records that are wrong in one respect each and compares the state hash before and after.
// The world is filled first with a monster, a floor item and a valid packed item, so a record that
// slipped through would have something to change.
TEST_F(RemoteItemTest, ACommandRefusedForItsParametersChangesNothing)
{
	Player &remote = Remote();
	Monster *monster = arena.AddMonster(FreeTileNear(TileOf(remote), 2));
	ASSERT_NE(monster, nullptr);
	const int index = static_cast<int>(monster - Monsters.data());
	// A free tile near the hero serves the records whose position has to be acceptable, so they
	// are refused for the other parameter.
	const Point tile = FreeTileNear(TileOf(remote), 3);
	Item cap;
	RecreateItem(remote, cap, test::HeroItem::Cap, 3, 321, 0, 0);
	(void)PlaceItemOnGround(cap, tile);
	const NetItem packed = PrepareItemForNetwork(cap);
	NetItem unknownBase = packed;
	// Byte 0 of a packed item holds the base item, and 200 is a base the game does not have. The
	// rest stays as packed from the real cap.
	unknownBase[0] = 200;
	NetItem impossible = packed;
	impossible[3] = 0x80; // creation flags a level drop cannot have
	const auto record = [](uint8_t id, int32_t x, int32_t y, std::array<int32_t, 4> params) { return EncodeCommandRecord(id, x, y, params); };
	const auto param = [](uint8_t id, int32_t p1, int32_t p2 = 0) { return EncodeCommandRecord(id, 0, 0, { p1, p2, 0, 0 }); };
	std::vector<uint8_t> spawn200 = EncodeSummonCommand({ 20, 21, 0, 1, 0, 5, 1, 1 });
	// Byte 6 is the low byte of the monster slot. The high byte is already 0 from the encoding, so
	// the slot reads as 200.
	spawn200[6] = 200;
	// Lays out a damage record by hand: command, target, the amount in four bytes with the lowest
	// first, and a closing 0. For 192001 the four bytes are 0x01, 0xEE, 0x02, 0x00.
	const auto damage = [](uint8_t target, uint32_t amount) {
		return std::vector<uint8_t> { CmdPlayerDamage, target, static_cast<uint8_t>(amount), static_cast<uint8_t>(amount >> 8),
			static_cast<uint8_t>(amount >> 16), static_cast<uint8_t>(amount >> 24), 0 };
	};
	// The sender is part of the case because some records are refused only for coming from slot 0,
	// the local player, whose own action has already been carried out here.
	struct Case {
		const char *what;
		uint8_t sender;
		std::vector<uint8_t> record;
	};
	// Many cases sit right on a limit: coordinate 112, player 4, spell 52, level 25, belt slot 8,
	// inventory cell 40. A check written with the wrong comparison would let exactly these
	// through. The 0xFFFF direction is -1 in 16 bits, which must be refused as well as 8.
	const Case cases[] = {
		{ "walk off the map", 1, record(CmdWalk, 112, 5, {}) },
		{ "attack of monster 200", 1, param(CmdAttackMonster, 200) },
		{ "attack of player 4", 1, param(CmdAttackPlayer, 4) },
		{ "ranged attack off the map", 1, record(CmdRangedAttackTile, 5, 112, {}) },
		{ "spell 52", 1, record(CmdSpellAtTile, tile.x, tile.y, { 52, 1, 0, 0 }) },
		{ "spell type 5", 1, record(CmdSpellAtTile, tile.x, tile.y, { 1, 5, 0, 0 }) },
		{ "spell with direction 8", 1, record(CmdWallSpell, tile.x, tile.y, { 1, 1, 8, 0 }) },
		{ "spell with direction -1", 1, record(CmdWallSpell, tile.x, tile.y, { 1, 1, 0xFFFF, 0 }) },
		{ "spell at monster 200", 1, record(CmdSpellAtMonster, 0, 0, { 200, 1, 1, 0 }) },
		{ "spell at player 4", 1, record(CmdSpellAtPlayer, 0, 0, { 4, 1, 1, 0 }) },
		{ "object where there is none", 1, record(CmdOperateObjectAt, 1, 1, {}) },
		{ "towner 200", 1, record(CmdTalkToTowner, tile.x, tile.y, { 200, 0, 0, 0 }) },
		{ "floor item 128", 1, record(CmdPickUpToInventory, tile.x, tile.y, { 128, 0, 0, 0 }) },
		{ "knock back of monster 200", 1, param(CmdKnockBackMonster, 200) },
		{ "257 added points", 1, param(CmdAddStrength, 257) },
		{ "strength 751", 1, param(CmdSetStrength, 751) },
		{ "own echo of a value", 0, param(CmdSetVitality, 50) },
		{ "character level past the table", 1, param(CmdPlayerLevel, 51) },
		{ "spell level of spell 0", 1, param(CmdSpellLevel, 0, 5) },
		{ "spell level of spell 64", 1, param(CmdSpellLevel, 64, 5) },
		{ "level change past the dungeon", 1, param(CmdNewLevel, 0, 25) },
		{ "set level 9", 1, param(CmdNewLevel, 3, 9) },
		{ "portal 5", 1, param(CmdWarp, 5) },
		{ "portal 7", 1, param(CmdWarp, 7) },
		{ "resurrection of player 4", 1, param(CmdResurrect, 4) },
		{ "heal of player 4", 1, param(CmdHealOther, 4) },
		{ "damage 192001", 1, damage(0, 192001) },
		{ "damage to another player", 1, damage(1, 64) },
		{ "monster death of 200", 1, record(CmdMonsterDeath, 10, 10, { 200, 0, 0, 0 }) },
		{ "monster death off the map", 1, record(CmdMonsterDeath, 112, 10, { index, 0, 0, 0 }) },
		{ "own monster death", 0, record(CmdMonsterDeath, 10, 10, { index, 0, 0, 0 }) },
		{ "monster damage of 200", 1, EncodeCommandRecord(CmdMonsterDamage, 0, 0, { 200, 64, 0, 0 }) },
		{ "own monster damage", 0, EncodeCommandRecord(CmdMonsterDamage, 0, 0, { index, 64, 0, 0 }) },
		{ "monster spawn of 200", 1, spawn200 },
		{ "portal of level type 7", 1, record(CmdActivatePortal, 40, 41, { 5, 7, 0, 0 }) },
		{ "portal to level 25", 1, record(CmdActivatePortal, 40, 41, { 25, 1, 0, 0 }) },
		{ "portal to set level 9", 1, record(CmdActivatePortal, 40, 41, { 9, 1, 1, 0 }) },
		{ "quest 24", 1, EncodeQuestCommand(24, 2, true, 0, 0, 0) },
		{ "quest state 11", 1, EncodeQuestCommand(3, 11, true, 0, 0, 0) },
		{ "own quest echo", 0, EncodeQuestCommand(3, 2, true, 0, 0, 0) },
		{ "join off the map", 1, record(CmdPlayerLocation, 112, 5, { 5, 0, 0, 0 }) },
		{ "join of level 25", 1, record(CmdPlayerLocation, 5, 5, { 25, 0, 0, 0 }) },
		{ "body slot 7", 1, EncodeItemAtCommand(CmdEquipmentChange, 7, 0, packed) },
		{ "belt slot 8", 1, EncodeItemAtCommand(CmdBeltChange, 8, 0, packed) },
		{ "inventory cell 40", 1, EncodeItemAtCommand(CmdInventoryChange, 40, 0, packed) },
		{ "equipment of a base this game lacks", 1, EncodeItemAtCommand(CmdEquipmentChange, 0, 0, unknownBase) },
		{ "own equipment echo", 0, EncodeItemAtCommand(CmdEquipmentChange, 0, 0, packed) },
		{ "put of impossible creation flags", 1, EncodeItemAtCommand(CmdPutItem, static_cast<uint8_t>(tile.x), static_cast<uint8_t>(tile.y), impossible) },
		{ "put off the map", 1, EncodeItemAtCommand(CmdPutItem, 112, 5, packed) },
		{ "request of player 4", 1, GroundItemRecord(CmdRequestGetItem, 1, 4, 0, level, tile, packed) },
		{ "request on level 34", 1, GroundItemRecord(CmdRequestGetItem, 1, 1, 0, 34, tile, packed) },
		{ "request of a base this game lacks", 1, GroundItemRecord(CmdRequestGetItem, 1, 1, 0, level, tile, unknownBase) },
		{ "grant of floor slot 200", 1, GroundItemRecord(CmdGetItem, 1, 1, 200, level, tile, packed) },
		{ "discard off the map", 1, GroundItemRecord(CmdDiscardGroundItem, 1, 1, 0, level, { 112, 0 }, packed) },
		{ "golem cast off the map", 1, record(CmdSpawnGolem, 112, 5, { 3, 0, 0, 0 }) },
		{ "golem cast below the map", 1, record(CmdSpawnGolem, 5, 112, { 3, 0, 0, 0 }) },
		{ "own golem cast", 0, record(CmdSpawnGolem, tile.x, tile.y, { 3, 0, 0, 0 }) },
		{ "door report off the map", 1, record(CmdOpenDoor, 112, 5, {}) },
	};
	for (const Case &c : cases) {
		// The hash is taken afresh for every case, so one failure does not make the cases after it
		// fail too.
		const uint64_t before = StateHash();
		EXPECT_EQ(ParseNetCommand(c.sender, c.record), c.record.size()) << c.what << ": the record is still consumed";
		EXPECT_EQ(StateHash(), before) << c.what;
	}
}

// The caster only asks for a golem. The machine that runs the caster's level creates it and
// announces the result, so that several machines do not each make their own. The two refusals come
// first, then the cast that succeeds.
TEST_F(RemoteItemTest, AGolemCastComesOutOnlyOnTheMachineThatRunsTheCastersDungeonLevel)
{
	Player &remote = Remote();
	remote._pMaxMana = 30 * 64;
	const Point tile = FreeTileNear(TileOf(remote), 3);
	// The spell level sits in the low byte: 0x0203 must count as 3. Read whole it would be 515,
	// and the life checked below would come out far higher.
	const std::vector<uint8_t> cast = EncodeCommandRecord(CmdSpawnGolem, tile.x, tile.y, { 0x0203, 0, 0, 0 });

	// Another machine runs the level (this one's hero is elsewhere), or the caster is in the town: nothing.
	arena.Hero().plrlevel = static_cast<uint8_t>(level + 1);
	uint64_t before = StateHash();
	EXPECT_EQ(ParseNetCommand(1, cast), cast.size());
	EXPECT_EQ(StateHash(), before) << "another machine runs the level";
	arena.Hero().plrlevel = level;
	remote.plrlevel = 0;
	// Taken again because the hash covers plrlevel, which the lines above changed for both heroes.
	before = StateHash();
	EXPECT_EQ(ParseNetCommand(1, cast), cast.size());
	EXPECT_EQ(StateHash(), before) << "a cast in the town";
	remote.plrlevel = level;

	// This machine runs the level: the caster's golem rises in its own record with the low byte as spell
	// level, and is announced to everybody.
	const std::size_t sent = GetMultiplayerServices().highPriorityMessages.used();
	EXPECT_EQ(ParseNetCommand(1, cast), cast.size());
	// Player 1's golem takes the monster slot with the player's own number, so it is looked up
	// directly.
	const Monster &golem = Monsters[1];
	EXPECT_TRUE(IsPlayerGolem(golem));
	EXPECT_EQ(golem.goalData3, 1) << "its owner";
	EXPECT_EQ(golem.tile(), tile);
	// Worked through, the mana gives 1920 / 3 = 640 and the spell level 320 * 3 = 960. Twice their
	// sum is 3200, or 50 points of life.
	EXPECT_EQ(golem.maxLife, 2 * (30 * 64 / 3 + 320 * 3)) << "spell level 3";
	// The queue grows by the 14 bytes of a summon record and one byte more. Any further message
	// would make the sum too large.
	EXPECT_EQ(GetMultiplayerServices().highPriorityMessages.used(), sent + 1 + 14) << "one summon announcement";
}

// The receiving side of the announcement: where the test above lets this machine choose the
// details, here every detail has to come out as the record says, so that all machines hold the
// same golem.
TEST_F(RemoteItemTest, AnAnnouncedSummonOnThisLevelComesOutWithTheAnnouncedTileFacingOwnerAndSpellLevel)
{
	Player &remote = Remote();
	remote._pMaxMana = 30 * 64;
	const Point tile = FreeTileNear(TileOf(remote), 3);
	// In order, the values used below are the tile, facing 5, monster slot 1, seed 77, owner 1 and
	// spell level 3.
	const SummonMessage message { tile.x, tile.y, 5, 0, 1, 77, 1, 3 };
	const std::vector<uint8_t> record = EncodeSummonCommand(message);
	EXPECT_EQ(ParseNetCommand(1, record), record.size());
	const Monster &golem = Monsters[1];
	EXPECT_TRUE(IsPlayerGolem(golem));
	EXPECT_EQ(golem.tile(), tile);
	EXPECT_EQ(golem.facing, 5);
	EXPECT_EQ(golem.goalData3, 1) << "its owner";
	EXPECT_EQ(golem.maxLife, 2 * (30 * 64 / 3 + 320 * 3)) << "spell level 3";
	// The monster map stores the slot plus one, so slot 1 appears as 2.
	EXPECT_EQ(MonsterMap[tile.x][tile.y], 2);
}

// The quest and the open flag are shared by all levels, while the map pieces and the guardian
// exist only on level 24. The same report is therefore sent once from elsewhere and twice on the
// level.
TEST_F(RemoteItemTest, TheLevel24WallOpensOnThatLevelAndCountsAsOpenEverywhereOnce)
{
	Monster *guardian = arena.AddMonster(FreeTileNear(TileOf(Remote()), 3));
	ASSERT_NE(guardian, nullptr);
	guardian->maxLife = guardian->life = 40 * 64;
	const Point door = FreeTileNear(TileOf(Remote()), 5);
	const uint16_t closed = PieceMap[door.x][door.y];
	const Point savedDoor = DarazoDoorTile;
	const int32_t savedGuardian = DaRazoMonsterIndex;
	const auto savedLevel = CurrentLevel;
	// The door and the guardian are found through globals, so they are pointed at a free tile and
	// a monster of the test's arena instead of loading level 24.
	DarazoDoorTile = door;
	DaRazoMonsterIndex = static_cast<int32_t>(guardian - Monsters.data());
	Quests = {};
	DarazoDoorOpen = 0;
	const std::vector<uint8_t> opened { CmdLevel24WallOpened };

	// Seen from another level the wall only counts as open and its quest as done.
	EXPECT_EQ(ParseNetCommand(1, opened), 1u);
	EXPECT_EQ(Quests[Q_DARAZO].state, QuestDone);
	EXPECT_EQ(DarazoDoorOpen, 1);
	// The pieces and the guardian must stay as they are: on another level the same map tile and
	// monster slot belong to something else.
	EXPECT_EQ(PieceMap[door.x][door.y], closed);
	EXPECT_EQ(guardian->life, 40 * 64);

	// On dungeon level 24 the wall's pieces open and the guardian is weakened, and only once.
	Quests = {};
	// Quest and flag are cleared so that the next report is again the first one.
	DarazoDoorOpen = 0;
	CurrentLevel = 24;
	EXPECT_EQ(ParseNetCommand(1, opened), 1u);
	EXPECT_EQ(PieceMap[door.x][door.y], 297);
	EXPECT_EQ(PieceMap[door.x][door.y - 1], 300);
	// Maximum and current life are both halved, from 2560 to 1280. A second weakening would leave
	// 640, which the repeated report below rules out.
	EXPECT_EQ(guardian->maxLife, 20 * 64);
	EXPECT_EQ(guardian->life, 20 * 64);
	EXPECT_EQ(ParseNetCommand(1, opened), 1u);
	EXPECT_EQ(guardian->life, 20 * 64) << "a second report weakens nobody";

	CurrentLevel = savedLevel;
	DarazoDoorTile = savedDoor;
	DaRazoMonsterIndex = savedGuardian;
	DarazoDoorOpen = 0;
	Quests = {};
}

// The same one-byte records are sent in a dungeon and then in the town, because the tiles they
// change have fixed coordinates that would hit unrelated pieces on any other map.
TEST_F(RemoteItemTest, ATownEntranceOpensOnTheMapOfAMachineThatShowsTheTown)
{
	const std::vector<uint8_t> hive { CmdSecondTownEntranceOpened };
	const std::vector<uint8_t> crypt { CmdFirstTownEntranceOpened };
	const int triggers = TriggerCount;

	// A machine on a dungeon level leaves that level's map and triggers alone.
	const uint64_t before = StateHash();
	// The state hash does not cover the map pieces or the triggers, so one piece and the trigger
	// count are remembered separately.
	const uint16_t hivePiece = PieceMap[78][61];
	EXPECT_EQ(ParseNetCommand(1, hive), 1u);
	EXPECT_EQ(ParseNetCommand(1, crypt), 1u);
	EXPECT_EQ(StateHash(), before);
	EXPECT_EQ(PieceMap[78][61], hivePiece);
	EXPECT_EQ(TriggerCount, triggers);

	// In the town both entrances open on the map.
	const auto savedType = CurrentLevelType;
	// Only the level type is switched. The arena's map stays loaded, which is enough because the
	// opening writes its pieces to fixed tiles.
	CurrentLevelType = DTYPE_TOWN;
	EXPECT_EQ(ParseNetCommand(1, hive), 1u);
	EXPECT_EQ(PieceMap[78][61], 1163);
	EXPECT_EQ(MegaTileGrid[36][27], 47);
	EXPECT_EQ(ParseNetCommand(1, crypt), 1u);
	EXPECT_EQ(PieceMap[36][21], 1330);
	EXPECT_EQ(MegaTileGrid[14][8], 47);
	CurrentLevelType = savedType;
	Missiles.clear();
}

// In this mode a command starts the attack or spell immediately instead of queueing an action or
// walking into range first. Each command is therefore checked for its mode, for an empty action
// and for an empty path.
TEST_F(RemoteItemTest, InASurvivorsRunAttacksAndSpellsFireAtOnce)
{
	Player &remote = Remote();
	Monster *monster = arena.AddMonster(FreeTileNear(TileOf(remote), 2));
	ASSERT_NE(monster, nullptr);
	const int index = static_cast<int>(monster - Monsters.data());
	const Point target = FreeTileNear(TileOf(remote), 3);
	const std::vector<SpellData> savedSpells = SpellDataTable;
	// Default entries replace the spell table, so the outcome does not depend on loaded spell
	// data. The mana, the spell level and the book entry set below let the hero cast spell 1.
	SpellDataTable.assign(40, SpellData {});
	remote._pMana = remote._pMaxMana = 100 * 64;
	remote._pSpellLevels[1] = 1;
	remote._pBookSpells |= SpellBit(1);
	SurvivorsModeActive = true;

	struct Case {
		const char *what;
		std::vector<uint8_t> record;
		PlayerMode mode;
	};
	// The parameter order differs by target: a spell at a tile gives spell, type and then a
	// direction if it has one, while a spell at a monster or player gives the target first, then
	// spell and type.
	const Case cases[] = {
		{ "melee at a tile", EncodeCommandRecord(CmdAttackTile, target.x, target.y, {}), PlayerMode::Attack },
		{ "ranged at a tile", EncodeCommandRecord(CmdRangedAttackTile, target.x, target.y, {}), PlayerMode::RangedAttack },
		{ "melee at a monster two tiles away", EncodeCommandRecord(CmdAttackMonster, 0, 0, { index, 0, 0, 0 }), PlayerMode::Attack },
		{ "ranged at a monster", EncodeCommandRecord(CmdRangedAttackMonster, 0, 0, { index, 0, 0, 0 }), PlayerMode::RangedAttack },
		{ "spell at a tile", EncodeCommandRecord(CmdSpellAtTile, target.x, target.y, { 1, SpellTypeSkill, 0, 0 }), PlayerMode::Spell },
		{ "spell with a direction", EncodeCommandRecord(CmdWallSpell, target.x, target.y, { 1, SpellTypeSkill, 5, 0 }), PlayerMode::Spell },
		{ "spell at a monster", EncodeCommandRecord(CmdSpellAtMonster, 0, 0, { index, 1, SpellTypeSkill, 0 }), PlayerMode::Spell },
		{ "spell at a player", EncodeCommandRecord(CmdSpellAtPlayer, 0, 0, { 0, 1, SpellTypeSkill, 0 }), PlayerMode::Spell },
	};
	for (const Case &c : cases) {
		// Every case starts from a standing hero with no path and no action, so a mode left by the
		// case before cannot satisfy the check.
		StartStand(remote, Direction::South);
		ClearPlayerWalkPath(remote);
		SetDestAction(remote, DestAction::None);
		EXPECT_EQ(ParseNetCommand(1, c.record), c.record.size()) << c.what;
		EXPECT_EQ(ModeOf(remote), c.mode) << c.what;
		EXPECT_EQ(remote._pDestAction, -1) << c.what << ": no queued action";
		EXPECT_EQ(remote._pWalkPath[0], -1) << c.what << ": no walk";
	}
	// The directional case earlier in the list carried 5, so a direction that was never reset
	// would still show here.
	EXPECT_EQ(remote._pTempDir, 0) << "the last spell carried no direction";

	// The heroes of a run do not fight each other.
	StartStand(remote, Direction::South);
	// The target is player 0, a valid hero, so the records are refused because of the mode and not
	// for a bad parameter.
	for (const uint8_t id : { CmdAttackPlayer, CmdRangedAttackPlayer }) {
		const uint64_t before = StateHash();
		ParseNetCommand(1, EncodeCommandRecord(id, 0, 0, { 0, 0, 0, 0 }));
		EXPECT_EQ(StateHash(), before) << static_cast<int>(id);
	}
	SurvivorsModeActive = false;
	SpellDataTable = savedSpells;
}

// Reports are carried out only when they still have something to do here, but the sender's level
// keeps the latest command in any case. Doors, barrels and a shrine each show a different reason
// for doing nothing.
TEST_F(RemoteItemTest, AReportedDoorOrObjectIsCarriedOutHereOnceAndRecordedForItsLevel)
{
	Player &remote = Remote();
	const auto at = [](uint8_t id, Point tile) { return EncodeCommandRecord(id, tile.x, tile.y, {}); };
	// Looks the tile up with find, so asking does not add an object entry. A result of 0 means
	// that nothing is recorded for that tile.
	const auto recorded = [this](uint8_t deltaLevel, Point tile) {
		const auto &objects = NetLevelDeltas().GetDeltaLevel(deltaLevel).objects;
		const auto found = objects.find(static_cast<uint16_t>(tile.x | (tile.y << 8)));
		return found != objects.end() ? found->second : uint8_t { 0 };
	};
	test::InstallSampleObjectTable();
	const Point doorTile = FreeTileNear(TileOf(remote), 4);
	DungeonObject *door = SpawnObject(OBJ_L1LDOOR, doorTile);
	ASSERT_NE(door, nullptr);
	ASSERT_TRUE(door->isDoor);
	// For a door param4 is the state: 0 closed, 1 open, 2 held open. It has to start closed for
	// the first report to have an effect.
	ASSERT_EQ(door->param4, 0);

	// Another player's door opens here and its level records it; a second report of the same opening, or
	// the local player's own report of a closing, changes nothing more.
	EXPECT_EQ(ParseNetCommand(1, at(CmdOpenDoor, doorTile)), 3u);
	EXPECT_EQ(door->param4, 1);
	EXPECT_EQ(recorded(level, doorTile), CmdOpenDoor);
	// The frame changes along with the door, so it reveals an opening carried out twice even where
	// param4 would end up the same.
	const uint32_t openFrame = door->frame;
	ParseNetCommand(1, at(CmdOpenDoor, doorTile));
	EXPECT_EQ(door->frame, openFrame);
	door->param4 = 2; // held open by what stands in its doorway
	ParseNetCommand(1, at(CmdOpenDoor, doorTile));
	EXPECT_EQ(door->param4, 2) << "an opening does not close a door that is held open";
	EXPECT_EQ(door->frame, openFrame);
	door->param4 = 1;
	ParseNetCommand(0, at(CmdCloseDoor, doorTile));
	EXPECT_EQ(door->param4, 1) << "the local player's own door was closed where it was closed";
	// The record follows the local report although the door itself is left alone, so here the
	// delta says closed while the door object still says open.
	EXPECT_EQ(recorded(level, doorTile), CmdCloseDoor);

	// From another level only that level's record changes.
	remote.plrlevel = static_cast<uint8_t>(level + 1);
	// A door on the same tile of this level must not move just because the coordinates match: the
	// sender's level decides.
	ParseNetCommand(1, at(CmdCloseDoor, doorTile));
	EXPECT_EQ(door->param4, 1);
	EXPECT_EQ(recorded(level + 1, doorTile), CmdCloseDoor);
	remote.plrlevel = level;

	// A barrel another player broke breaks here (its item, when it has one, comes from its own seed).
	DungeonObject *barrel = SpawnObject(OBJ_BARREL, FreeTileNear(TileOf(remote), 2));
	ASSERT_NE(barrel, nullptr);
	// A nonzero selection region marks the barrel as still whole. Breaking it sets the region to
	// 0, which is what the checks below look for.
	barrel->selectionRegion = 3;
	barrel->param2 = 5;
	EXPECT_EQ(ParseNetCommand(1, at(CmdBreakObject, barrel->position)), 3u);
	EXPECT_EQ(barrel->selectionRegion, 0);
	EXPECT_EQ(barrel->breakState, -1);
	// A lockstep peer breaks it on the tick of the blow itself: a report that comes before that tick breaks
	// nothing here, and is recorded for the level.
	DungeonObject *early = SpawnObject(OBJ_BARREL, FreeTileNear(TileOf(remote), 5));
	ASSERT_NE(early, nullptr);
	early->selectionRegion = 3;
	early->param2 = 5;
	// The flag is on for this single call, so the report is handled as in a lockstep game while
	// the rest of the test runs outside one.
	MultiplayerFlag = true;
	EXPECT_EQ(ParseNetCommand(1, at(CmdBreakObject, early->position)), 3u);
	MultiplayerFlag = false;
	EXPECT_EQ(early->selectionRegion, 3);
	EXPECT_EQ(recorded(level, early->position), CmdBreakObject);

	// A shrine this machine already saw used (a lockstep peer runs the user's action itself) is not used
	// again: not even the game's random state moves.
	DungeonObject *shrine = SpawnObject(OBJ_GOATSHRINE, FreeTileNear(TileOf(remote), 3));
	ASSERT_NE(shrine, nullptr);
	// Region 0 means already used, the same sign as for the broken barrel.
	shrine->selectionRegion = 0;
	// Lockstep peers must draw the same random numbers in the same order, so a single extra draw
	// here would set this machine apart from the others.
	const uint32_t random = GetGameRandomState();
	const int32_t param1 = shrine->param1;
	ParseNetCommand(1, at(CmdOperateObject, shrine->position));
	EXPECT_EQ(GetGameRandomState(), random);
	EXPECT_EQ(shrine->param1, param1);
	// The objects are removed before their table is emptied, so none is left without the row that
	// describes its kind.
	ClearObjects();
	ObjectDataTable.clear();
}

} // namespace
} // namespace morvellian
