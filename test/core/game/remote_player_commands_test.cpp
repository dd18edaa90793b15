// Another player's commands as this machine takes them: its header, chat, monster, level, item and hero
// records, its arrival and departure, its actions and lasting state, its kills and heals.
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

// The test edits a single header and applies it again and again, so each part starts from where
// the last one left the sender: at `start`, then at `four` to the end. Life and mana are counted
// in 64ths of a point, so 50 * 64 means 50 points.
TEST_F(RemotePlayerTest, AHeaderRefreshesTheSenderAndMovesItOnlyWhenItsTileIsMoreThanThreeAway)
{
	Player &remote = Remote();
	const Point start = TileOf(remote);
	// Built from the player itself, so a field not overwritten below agrees with its record, and a
	// change seen afterwards comes from the fields set here.
	NetPacketHeader header = BuildPlayerPacketHeader(remote);
	header.life = 50 * 64;
	header.maxLife = 80 * 64;
	header.mana = 7 * 64;
	header.strength = 33;
	const Point three = FreeTileNear(start, 3);
	ASSERT_NE(three, start) << "the sample level has room";
	header.x = static_cast<uint8_t>(three.x);
	header.y = static_cast<uint8_t>(three.y);
	ApplyPlayerPacketHeader(remote, header);
	EXPECT_EQ(TileOf(remote), start) << "3 tiles away the player keeps its place";
	EXPECT_EQ(remote._pHitPoints, 50 * 64);
	EXPECT_EQ(remote._pMaxHP, 80 * 64);
	EXPECT_EQ(remote._pMana, 7 * 64);
	EXPECT_EQ(remote._pBaseStr, 33);
	// `position.last` follows the header even where the player itself stays, so after the first
	// header it differs from the standing tile.
	EXPECT_EQ(remote.position.last.x, three.x) << "the reported tile is remembered";

	const Point four = FreeTileNear(start, 4);
	ASSERT_NE(four, start);
	header.x = static_cast<uint8_t>(four.x);
	header.y = static_cast<uint8_t>(four.y);
	ApplyPlayerPacketHeader(remote, header);
	EXPECT_EQ(TileOf(remote), four) << "4 tiles away it is moved";
	// A move has to update the player map at both ends: the new tile finds the player, and the old
	// one must no longer name it.
	EXPECT_EQ(FindPlayerAtTile(four), &remote);
	EXPECT_EQ(FindPlayerAtTile(start), nullptr);

	// A player walking reports the end of its path; one that casts a spell that moves it reports none.
	const Point walkTo = FreeTileNear(four, 2);
	// The path stays in place through the spell loop below, so a target of (0, 0) there comes from
	// the spell being cast and not from a missing path.
	MakePlayerWalkPath(remote, walkTo, true);
	NetPacketHeader walking = BuildPlayerPacketHeader(remote);
	EXPECT_EQ(Point(walking.targetX, walking.targetY), GetPlayerPathDestination(remote));
	EXPECT_NE(Point(walking.targetX, walking.targetY), Point(0, 0));
	for (const SpellID spell : { SpellID::Phasing, SpellID::Teleport, SpellID::Warp, SpellID::Firebolt }) {
		SetMode(remote, PlayerMode::Spell);
		remote._pExecutedSpell.spellId = spell;
		walking = BuildPlayerPacketHeader(remote);
		// Both sides must agree: Phasing, Teleport and Warp give a target of (0, 0), while
		// Firebolt, which leaves its caster in place, still reports the end of the path.
		EXPECT_EQ(walking.targetX == 0 && walking.targetY == 0, spell != SpellID::Firebolt) << static_cast<int>(spell);
	}
	// Standing with no path again, so the check for -1 below shows that the next header started no
	// walk of its own.
	SetMode(remote, PlayerMode::Stand);
	ClearPlayerWalkPath(remote);

	// A header tile or target off the map moves nobody.
	header.x = 200;
	// Tile and target are both out of range in the same header: neither may move the player, and
	// the target may not lay a path either.
	header.targetX = 150;
	header.targetY = 3;
	ApplyPlayerPacketHeader(remote, header);
	EXPECT_EQ(TileOf(remote), four);
	EXPECT_EQ(remote._pWalkPath[0], -1);
	remote.plrlevel = static_cast<uint8_t>(remote.plrlevel + 1);
	ApplyPlayerPacketHeader(remote, header);
	EXPECT_EQ(TileOf(remote), four) << "nor on another level";
	remote.plrlevel = static_cast<uint8_t>(remote.plrlevel - 1);
	// A target of (0, 0) stands for no destination, so the last header tests the reported tile
	// alone.
	header.targetX = header.targetY = 0;

	// On a dungeon level a header of 63 life or less leaves a dead player where it lies.
	header.life = 63;
	// `start` is as far from `four` as the move that was carried out above, so distance cannot be
	// what holds the player back now. 63 is just short of the 64 that make one whole point, and
	// the value is still stored.
	header.x = static_cast<uint8_t>(start.x);
	header.y = static_cast<uint8_t>(start.y);
	ApplyPlayerPacketHeader(remote, header);
	EXPECT_EQ(TileOf(remote), four);
	EXPECT_EQ(remote._pHitPoints, 63);
}

TEST_F(RemotePlayerTest, RemoteCommandsActOnTheSendersRecordAfterTheirChecks)
{
	Player &hero = arena.Hero();
	Player &remote = Remote();
	const Point target = FreeTileNear(TileOf(remote), 3);
	// The first argument is the sender's player number: 1 is the slot of `Remote()`, 0 the local
	// hero. The checks look at both records, because a command applied to the wrong one would
	// otherwise go unnoticed.
	ApplyRemoteCommand(1, EncodeCommandRecord(CmdWalk, target.x, target.y, {}));
	EXPECT_NE(remote._pWalkPath[0], -1) << "the sender walks";
	EXPECT_EQ(hero._pWalkPath[0], -1) << "the local hero does not";

	ClearPlayerWalkPath(remote);
	// The spell table is global, so it is saved here and put back after the two casts. Forty blank
	// entries are enough for spell 1 to be looked up.
	const std::vector<SpellData> savedSpells = SpellDataTable;
	SpellDataTable.assign(40, SpellData {});
	// A spell id above 51 is refused, a known one queues the spell on the sender.
	ApplyRemoteCommand(1, EncodeCommandRecord(CmdSpellAtTile, target.x, target.y, { 52, 1, 0, 0 }));
	// -1 is the value of no pending action. The refused cast comes first, while nothing is queued
	// yet; after the accepted one this check could not tell the two apart.
	EXPECT_EQ(remote._pDestAction, -1);
	ApplyRemoteCommand(1, EncodeCommandRecord(CmdSpellAtTile, target.x, target.y, { 1, 1, 0, 0 }));
	EXPECT_EQ(remote._pDestAction, static_cast<int8_t>(DestAction::SpellTile));
	EXPECT_EQ(hero._pDestAction, -1);
	SpellDataTable = savedSpells;

	ClearChatLog();
	ClearPlayerMessages();
	// A chat record is the command byte, the text and a closing zero, so "hello" takes 7 bytes.
	std::vector<uint8_t> chat { ChatMessage };
	for (const char c : std::string("hello"))
		chat.push_back(static_cast<uint8_t>(c));
	chat.push_back(0);
	ApplyRemoteCommand(1, chat);
	ASSERT_EQ(ChatLogLines().size(), 1u);
	EXPECT_EQ(ChatLogLines()[0].text, "hello");
	EXPECT_NE(ChatLogLines()[0].prefix.find("Remote"), std::string::npos);
	// The line also shows among the messages above the main panel, after its sender's prefix.
	EXPECT_EQ(PlayerMessages[0].text, ChatLogLines()[0].prefix + "hello");
	// The message text runs prefix and line together, and `prefixLength` marks the byte where the
	// sender's own words begin.
	EXPECT_EQ(PlayerMessages[0].prefixLength, ChatLogLines()[0].prefix.size());

	// A sender outside the table, and a record of the wrong size, change nothing.
	SetDestAction(remote, DestAction::None);
	// The accepted cast above left an action on the sender, which is why it was reset first: -1 at
	// the end shows that neither attack was queued.
	ApplyRemoteCommand(4, EncodeCommandRecord(CmdAttackTile, target.x, target.y, {}));
	std::vector<uint8_t> longWalk = EncodeCommandRecord(CmdAttackTile, target.x, target.y, {});
	longWalk.push_back(0);
	ApplyRemoteCommand(1, longWalk);
	EXPECT_EQ(remote._pDestAction, -1);
}

// Of the three lines only the first is well formed: c3 a9 is one two-byte character. The bytes ff
// and fe do not occur in UTF-8, and a lone c3 lacks the byte that must follow it. A bad line is
// dropped whole, not shown up to its bad byte.
TEST_F(RemotePlayerTest, AChatLineThatIsNoValidUtf8IsNotShown)
{
	ClearChatLog();
	for (const std::string &text : { std::string("ok \xc3\xa9"), std::string("bad \xff\xfe"), std::string("cut \xc3") }) {
		std::vector<uint8_t> chat { ChatMessage };
		chat.insert(chat.end(), text.begin(), text.end());
		chat.push_back(0);
		ApplyRemoteCommand(1, chat);
	}
	ASSERT_EQ(ChatLogLines().size(), 1u);
	EXPECT_EQ(ChatLogLines()[0].text, "ok \xc3\xa9");
}

TEST_F(RemotePlayerTest, AFloodOfLongChatLinesIsHeldToTheHistorysBounds)
{
	ClearChatLog();
	ClearPlayerMessages();
	std::vector<uint8_t> chat { ChatMessage };
	// Each line is four times the allowed length, and five more are sent than the history holds,
	// so both bounds are put to the test at once.
	chat.insert(chat.end(), 4 * ChatLogMaxLineBytes, 'a');
	chat.push_back(0);
	for (std::size_t i = 0; i < ChatLogMaxLines + 5; ++i)
		ApplyRemoteCommand(1, chat);
	// Lines past the limit push others out instead of growing the log, and an overlong line is cut
	// to `ChatLogMaxLineBytes` instead of being refused.
	ASSERT_EQ(ChatLogLines().size(), ChatLogMaxLines);
	EXPECT_EQ(ChatLogLines().back().text, std::string(ChatLogMaxLineBytes, 'a'));
	// The bound applies to the sender's text alone: the prefix comes on top of it, so the whole
	// message is longer than `ChatLogMaxLineBytes`.
	EXPECT_EQ(PlayerMessages[0].text, ChatLogLines().back().prefix + std::string(ChatLogMaxLineBytes, 'a'));
	ClearChatLog();
	ClearPlayerMessages();
}

TEST_F(RemotePlayerTest, MonsterCommandsOfTheSenderAreCheckedAndDamageNeverKills)
{
	Monster *monster = arena.AddMonster(FreeTileNear(TileOf(Remote()), 2));
	ASSERT_NE(monster, nullptr);
	// Monster commands name their monster by its index in `Monsters`, which the pointer difference
	// gives.
	const int index = static_cast<int>(monster - Monsters.data());
	struct Case {
		const char *what;
		uint8_t sender;
		int32_t monster;
		uint32_t damage;
		bool elsewhere;
		int32_t life;
	};
	// Every case starts at 10 * 64 = 640 life. Three points take 192 and leave 448, which is 7 *
	// 64. A hundred points would take 6400, yet the monster keeps 64, one point: its death has a
	// command of its own. The last two cases must leave 640.
	const Case cases[] = {
		{ "three points", 1, index, 3 * 64, false, 7 * 64 },
		{ "more than its life leaves one point", 1, index, 100 * 64, false, 64 },
		{ "the local player's own echo", 0, index, 3 * 64, false, 10 * 64 },
		{ "a sender on another level", 1, index, 3 * 64, true, 10 * 64 },
	};
	for (const Case &c : cases) {
		// Life and the hit marks are set afresh for each case, so an earlier hit cannot pass for a
		// later one.
		monster->life = 10 * 64;
		monster->hitByPlayers = 0;
		Remote().plrlevel = static_cast<uint8_t>(arena.Hero().plrlevel + (c.elsewhere ? 1 : 0));
		ApplyRemoteCommand(c.sender, EncodeCommandRecord(CmdMonsterDamage, 0, 0, { c.monster, static_cast<int32_t>(c.damage), 0, 0 }));
		EXPECT_EQ(monster->life, c.life) << c.what;
		// The mark of having been hit by a player goes with the damage: it is set exactly in the
		// cases where life changed.
		EXPECT_EQ(monster->hitByPlayers != 0, c.life != 10 * 64) << c.what;
	}
	Remote().plrlevel = arena.Hero().plrlevel;
	// Index 200 is past the monster table. No expectation follows directly; the record just has to
	// be taken without touching a monster.
	ApplyRemoteCommand(1, EncodeCommandRecord(CmdMonsterDamage, 0, 0, { 200, 64, 0, 0 }));

	// A death: not from the local player, nor for a monster past the table; then the monster dies here.
	monster->life = 10 * 64;
	const Point at { monster->position.tile.x, monster->position.tile.y };
	ApplyRemoteCommand(0, EncodeCommandRecord(CmdMonsterDeath, at.x, at.y, { index, 0, 0, 0 }));
	ApplyRemoteCommand(1, EncodeCommandRecord(CmdMonsterDeath, at.x, at.y, { 200, 0, 0, 0 }));
	EXPECT_EQ(monster->life, 10 * 64);
	// The same record that was refused from sender 0 is accepted from player 1, and here life does
	// go to 0, where a damage command stops at one point.
	ApplyRemoteCommand(1, EncodeCommandRecord(CmdMonsterDeath, at.x, at.y, { index, 0, 0, 0 }));
	EXPECT_EQ(monster->life, 0);
}

// Two commands are covered: `CmdNewLevel` carries an event and a level and moves a player who is
// in the game, while `CmdPlayerLocation` carries a tile and a level and can also bring an inactive
// player in. Refused records come before accepted ones, so the state they must not change is still
// the starting one.
TEST_F(RemotePlayerTest, LevelChangesAndJoinsMoveOnlyOnValidRecords)
{
	Player &remote = Remote();
	const uint8_t level = remote.plrlevel;
	// A portal, an event past the table and a level past the dungeon change nothing (and end nothing).
	for (const std::array<int32_t, 2> bad : { std::array<int32_t, 2> { 4, 6 }, { 12, 6 }, { 0, 25 }, { 3, 9 } }) {
		ApplyRemoteCommand(1, EncodeCommandRecord(CmdNewLevel, 0, 0, { bad[0], bad[1], 0, 0 }));
		EXPECT_EQ(remote.plrlevel, level) << bad[0] << " " << bad[1];
	}
	// Event 0 is accepted from player 1 just below, so what stops this record is its sender:
	// number 0 is this machine's own player.
	ApplyRemoteCommand(0, EncodeCommandRecord(CmdNewLevel, 0, 0, { 0, 6, 0, 0 }));
	EXPECT_EQ(arena.Hero().plrlevel, level) << "the local player's echo is not applied again";
	ApplyRemoteCommand(1, EncodeCommandRecord(CmdNewLevel, 0, 0, { 0, level + 1, 0, 0 }));
	EXPECT_EQ(remote.plrlevel, level + 1);

	// A named player that was not active becomes active where its level join puts it.
	RemovePlayerFromMap(remote);
	remote._pActive = false;
	// Vision is switched off by hand so that the check after the join can tell that the join
	// turned it on.
	VisionActive[1] = false;
	const Point target = FreeTileNear(TileOf(arena.Hero()), 3);
	// The tile is checked as well as the level: column 112 is the first one off the map. Both bad
	// joins must leave the player inactive, not merely unplaced.
	ApplyRemoteCommand(1, EncodeCommandRecord(CmdPlayerLocation, 112, target.y, { level, 0, 0, 0 }));
	EXPECT_FALSE(remote._pActive) << "a tile off the map";
	ApplyRemoteCommand(1, EncodeCommandRecord(CmdPlayerLocation, target.x, target.y, { 25, 0, 0, 0 }));
	EXPECT_FALSE(remote._pActive) << "a level past the dungeon";
	// An empty message list puts the join text in entry 0, so that entry 1 staying empty shows
	// later that the second join announced nothing.
	ClearPlayerMessages();
	ApplyRemoteCommand(1, EncodeCommandRecord(CmdPlayerLocation, target.x, target.y, { level, 0, 0, 0 }));
	EXPECT_TRUE(remote._pActive);
	EXPECT_EQ(PlayerMessages[0].text, "Player 'Remote' (level 1) just joined the game");
	Monster *hunter = arena.AddMonster(FreeTileNear(target, 2));
	ASSERT_NE(hunter, nullptr);
	// Enemy 1 is the remote player's number. Both flags have to be off: one would make the number
	// mean a monster, the other would say that there is no enemy at all, which is the very result
	// the join must produce.
	hunter->enemy = 1;
	hunter->flags &= ~(MFLAG_TARGETS_MONSTER | MFLAG_NO_ENEMY);
	// Sent with the same tile and level as before. The announcement is left out for an active
	// player, but the placing is done again, which is what makes the hunter lose its target.
	ApplyRemoteCommand(1, EncodeCommandRecord(CmdPlayerLocation, target.x, target.y, { level, 0, 0, 0 }));
	EXPECT_TRUE(PlayerMessages[1].text.empty()) << "a second join from an active player shows nothing";
	EXPECT_TRUE(hunter->hasFlag(MFLAG_NO_ENEMY)) << "a monster after the player loses it when it moves on this level";
	EXPECT_EQ(remote.plrlevel, level);
	EXPECT_EQ(TileOf(remote), target);
	EXPECT_EQ(FindPlayerAtTile(target), &remote);
	EXPECT_EQ(ModeOf(remote), PlayerMode::Stand);
	EXPECT_TRUE(VisionActive[1]) << "its vision starts where it appears";

	// Below one life point in a dungeon it appears lying dead, at the end of its death.
	ASSERT_NE(level, 0);
	remote._pHitPoints = 0;
	const Point grave = FreeTileNear(target, 3);
	// The tile must not carry the dead-player mark beforehand, or finding it there after the join
	// would prove nothing.
	ASSERT_EQ(DungeonFlagMap[grave.x][grave.y] & TileDeadPlayer, 0);
	ApplyRemoteCommand(1, EncodeCommandRecord(CmdPlayerLocation, grave.x, grave.y, { level, 0, 0, 0 }));
	EXPECT_EQ(ModeOf(remote), PlayerMode::Death);
	// The death animation is not played again for an arriving corpse: with 20 frames, say, it
	// would appear at frame 18.
	EXPECT_EQ(remote._pAnimInfo.frame, remote._pAnimInfo.frameCount - 2);
	EXPECT_NE(DungeonFlagMap[grave.x][grave.y] & TileDeadPlayer, 0);
}

TEST_F(RemotePlayerTest, ItemCommandsChangeTheSendersBelongingsAndTheFloorOnlyWhenValid)
{
	Player &remote = Remote();
	test::ClearBelongings(remote);
	for (Item &item : remote._pEquipment)
		item.clear();
	// Builds an item from its base, creation flags and the fixed seed 77, and returns it in the
	// form that travels in a command.
	const auto made = [&](int16_t base, uint16_t createInfo) {
		Item item;
		RecreateItem(remote, item, base, createInfo, 77, 0, 0);
		return PrepareItemForNetwork(item);
	};
	const NetItem cap = made(test::HeroItem::Cap, 3);
	struct Case {
		const char *what;
		uint8_t sender;
		uint8_t id;
		uint8_t slot;
		NetItem item;
		bool applied;
	};
	// Writing over byte 0 changes the base of the item and leaves the rest of the cap's record as
	// it was, so the base is what gets it refused.
	NetItem unknownBase = cap;
	unknownBase[0] = 200;
	// The order of rows matters, because slots are not emptied between them. The refused changes
	// to body slot 0 come before the accepted one, and cell 40 comes before cell 0; otherwise an
	// item already there would look like a refused command that was applied.
	const Case cases[] = {
		{ "body slot 7", 1, CmdEquipmentChange, 7, cap, false },
		{ "the local player's echo", 0, CmdEquipmentChange, 0, cap, false },
		{ "a base this game lacks", 1, CmdEquipmentChange, 0, unknownBase, false },
		{ "the head", 1, CmdEquipmentChange, 0, cap, true },
		{ "belt slot 8", 1, CmdBeltChange, 8, made(test::HeroItem::Potion, 3), false },
		{ "belt slot 0", 1, CmdBeltChange, 0, made(test::HeroItem::Potion, 3), true },
		{ "cell 40", 1, CmdInventoryChange, 40, cap, false },
		{ "cell 0", 1, CmdInventoryChange, 0, cap, true },
	};
	// Finds the place a case should have filled. A slot past its array gives null, which the loop
	// counts as not applied, so the test itself does not read out of bounds. For the inventory it
	// returns the first item, whichever cell was named.
	const auto slotItem = [&](uint8_t id, uint8_t slot) -> const Item * {
		if (id == CmdEquipmentChange)
			return slot < NumBodySlots ? &remote._pEquipment[slot] : nullptr;
		if (id == CmdBeltChange)
			return slot < MaxBeltItems ? &remote._pBelt[slot] : nullptr;
		return remote._pNumInv > 0 ? &remote._pInventory[0] : nullptr;
	};
	for (const Case &c : cases) {
		ApplyRemoteCommand(c.sender, EncodeItemAtCommand(c.id, c.slot, 0, c.item));
		const Item *item = slotItem(c.id, c.slot);
		EXPECT_EQ(item != nullptr && !item->isEmpty(), c.applied) << c.what;
	}
	// The grid holds item numbers that start at 1: cell 0 contains 1 for the item at
	// `_pInventory[0]`.
	EXPECT_EQ(remote._pInvGrid[0], 1);
	// A removal carries just a number, not the item. The same 0 is read three ways here: as a body
	// slot, a belt slot and an inventory position.
	ApplyRemoteCommand(1, EncodeParamCommand(CmdRemoveEquipment, std::array<uint16_t, 1> { 0 }));
	ApplyRemoteCommand(1, EncodeParamCommand(CmdBeltRemoval, std::array<uint16_t, 1> { 0 }));
	ApplyRemoteCommand(1, EncodeParamCommand(CmdInventoryRemoval, std::array<uint16_t, 1> { 0 }));
	EXPECT_TRUE(remote._pEquipment[0].isEmpty());
	EXPECT_TRUE(remote._pBelt[0].isEmpty());
	EXPECT_EQ(remote._pNumInv, 0);

	// An item put down lands on this floor when the sender is here and its creation flags are possible.
	const Point tile = FreeTileNear(TileOf(remote), 2);
	const int before = FloorItems.ActiveFloorItemCount;
	// The flags are 0x8003, where the accepted cap has 3, so the top bit alone makes the item
	// impossible.
	ApplyRemoteCommand(1, EncodeItemAtCommand(CmdPutItem, static_cast<uint8_t>(tile.x), static_cast<uint8_t>(tile.y), made(test::HeroItem::Cap, 0x8000 | 3)));
	EXPECT_EQ(FloorItems.ActiveFloorItemCount, before) << "impossible creation flags";
	remote.plrlevel = static_cast<uint8_t>(remote.plrlevel + 1);
	ApplyRemoteCommand(1, EncodeItemAtCommand(CmdPutItem, static_cast<uint8_t>(tile.x), static_cast<uint8_t>(tile.y), cap));
	EXPECT_EQ(FloorItems.ActiveFloorItemCount, before) << "a sender on another level";
	remote.plrlevel = static_cast<uint8_t>(remote.plrlevel - 1);
	// This is the record that was just refused, byte for byte. Only the sender's level has changed
	// back, so the level is what decided.
	ApplyRemoteCommand(1, EncodeItemAtCommand(CmdPutItem, static_cast<uint8_t>(tile.x), static_cast<uint8_t>(tile.y), cap));
	EXPECT_EQ(FloorItems.ActiveFloorItemCount, before + 1);
}

TEST_F(RemotePlayerTest, AnEarThatAnotherPlayerPutsInItsInventoryKeepsItsHerosNameAndLevel)
{
	Player &remote = Remote();
	test::ClearBelongings(remote);
	Item ear;
	// The level byte is 0x40 | 40, which is 104, yet the received ear has a value of 40: the 0x40
	// bit must not end up in the level.
	MakeEarItem(ear, 0x4142, 7, 0x40 | 40, "Aria");
	ApplyRemoteCommand(1, EncodeItemAtCommand(CmdInventoryChange, 0, 0, PrepareItemForNetwork(ear)));
	ASSERT_EQ(remote._pNumInv, 1);
	const Item &received = remote._pInventory[0];
	EXPECT_EQ(received.IDidx, IDI_EAR);
	EXPECT_STREQ(received.iName, "Aria");
	// The name is rebuilt on the receiving side from the hero's name, so both the bare name and
	// the full one have to come through.
	EXPECT_STREQ(received.name, "Ear of Aria");
	EXPECT_EQ(received.curs, ear.curs);
	EXPECT_EQ(received.value, 40);
}

/// The chunk records of a packed hero, as `SendChunked` cuts them.
std::vector<std::vector<uint8_t>> ChunksOf(uint8_t id, const PackedPlayer &packed)
{
	const auto *bytes = reinterpret_cast<const uint8_t *>(&packed);
	std::vector<std::vector<uint8_t>> chunks;
	// Each chunk carries up to 479 bytes of the record, and the last one whatever remains.
	for (std::size_t offset = 0; offset < sizeof(packed); offset += 479) {
		const std::size_t length = std::min<std::size_t>(479, sizeof(packed) - offset);
		// Five bytes come before the data: the command, then offset and length, each low byte
		// first. The second chunk starts at 479, which is 0x01DF, so its offset bytes are DF and
		// 01.
		std::vector<uint8_t> chunk { id, static_cast<uint8_t>(offset), static_cast<uint8_t>(offset >> 8), static_cast<uint8_t>(length),
			static_cast<uint8_t>(length >> 8) };
		chunk.insert(chunk.end(), bytes + offset, bytes + offset + length);
		chunks.push_back(chunk);
	}
	return chunks;
}

TEST_F(RemotePlayerTest, APackedHeroInChunksReplacesTheSendersRecordOnlyWhenItPassesTheCheck)
{
	PackedPlayer packed;
	PackPlayer(packed, arena.Hero());
	std::strcpy(packed.name, "Arrived");
	Player &remote = Remote();
	RemovePlayerFromMap(remote);
	// The slot is blanked after the player has left the map, so the name and the active flag
	// checked below can come only from the chunks.
	remote = Player {};
	const std::vector<std::vector<uint8_t>> chunks = ChunksOf(CmdAcknowledgePlayerInfo, packed);
	// Four chunks mean a packed hero of 1438 to 1916 bytes. The count is fixed here because the
	// progress checks below need more than one chunk.
	ASSERT_EQ(chunks.size(), 4u);
	for (std::size_t i = 0; i < chunks.size(); ++i) {
		EXPECT_TRUE(ApplyRemoteCommand(1, chunks[i]));
		// The transfer counts as under way after the first three chunks and ends with the fourth:
		// nothing is unpacked before the record is complete.
		EXPECT_EQ(GamePlayerPacketSide().IsHeroTransferInProgress(1), i + 1 < chunks.size()) << i;
	}
	EXPECT_STREQ(remote._pName, "Arrived");
	EXPECT_TRUE(remote._pActive) << "an answer makes the sender active";
	EXPECT_TRUE(GamePlayerPacketSide().IsNetPlayerValid(1));

	// A record the check refuses leaves an empty slot.
	packed.pClass = 200;
	// Class 200 passes unseen in the first three chunks, because a part of a record cannot be
	// judged. The check runs on the whole, so the fourth call alone returns false, and the hero
	// accepted earlier is gone from the slot.
	const std::vector<std::vector<uint8_t>> refused = ChunksOf(CmdAcknowledgePlayerInfo, packed);
	for (std::size_t i = 0; i < refused.size(); ++i)
		EXPECT_EQ(ApplyRemoteCommand(1, refused[i]), i + 1 < refused.size()) << "the whole record drops its sender";
	EXPECT_EQ(remote._pName[0], '\0');
	EXPECT_FALSE(remote._pActive);
	EXPECT_FALSE(GamePlayerPacketSide().IsNetPlayerValid(1));
}

TEST_F(RemotePlayerTest, ARecordWithAClassPastTheClassTableIsNoValidPlayerAndItsBufferedCommandsAreNotReplayed)
{
	const auto classes = static_cast<uint8_t>(GetNumPlayerClasses());
	ASSERT_GT(classes, 0);
	// Both edges of the table are tried. If there were six classes, 5 would be valid and 6 would
	// not, 6 being the first index past the end.
	for (const auto &[heroClass, valid] : { std::pair<uint8_t, bool> { 0, true }, { static_cast<uint8_t>(classes - 1), true }, { classes, false }, { 255, false } }) {
		Remote()._pClass = heroClass;
		EXPECT_EQ(GamePlayerPacketSide().IsNetPlayerValid(1), valid) << int { heroClass };
	}

	// A magic change waits while level data is awaited; on the replay its sender's class would index the
	// class tables, so the replay stops at it.
	BufferedMessages &buffered = NetBufferedMessages();
	buffered.FreeBufferedMessages();
	buffered.AllocateBufferedBlock();
	buffered.currentSource = NoBufferedSource;
	// While the state is `Waiting`, `ApplyCommand` stores a record instead of carrying it out. The
	// block has to be allocated before that, since this is where the record goes.
	buffered.state = BufferingState::Waiting;
	// The class is valid while the command comes in, so that it is kept at all, and is spoiled
	// only before the replay. This way the test reaches the replay's own check of the sender.
	Remote()._pClass = 0;
	GamePlayerPacketSide().ApplyCommand(1, EncodeCommandRecord(CmdSetMagic, 0, 0, { 40, 0, 0, 0 }));
	ASSERT_EQ(buffered.blocks().size(), 1u);
	ASSERT_GT(buffered.blocks()[0].used(), 0u) << "kept for the replay";
	Remote()._pClass = classes;
	const int32_t magic = Remote()._pBaseMag;
	buffered.RunBufferedMessages(GamePlayerPacketSide());
	EXPECT_EQ(Remote()._pBaseMag, magic);
	// Stopping at the bad sender still ends the buffering: the state goes back to `Normal`, so
	// later commands are applied directly again.
	EXPECT_EQ(buffered.state, BufferingState::Normal);
	buffered.FreeBufferedMessages();
	Remote()._pClass = 0;
}

TEST_F(RemotePlayerTest, AnArrivingHeroWaitsForItsLevelJoinExceptOnTheAuthorityOfTheHostAuthoritativeMode)
{
	PackedPlayer packed;
	PackPlayer(packed, arena.Hero());
	std::strcpy(packed.name, "Joiner");
	Player &remote = Remote();
	// The first chunk is answered with the local hero, which goes out through the offline back end.
	ASSERT_TRUE(InitNetworkProvider(NetProvider::Offline, nullptr));
	// Used once for each network mode. The first call finds the sender active and takes it off the
	// map before blanking its record. That call leaves it inactive, so the second one skips the
	// removal.
	const auto arrive = [&] {
		if (remote._pActive)
			RemovePlayerFromMap(remote);
		remote = Player {};
		for (const std::vector<uint8_t> &chunk : ChunksOf(CmdSendPlayerInfo, packed))
			EXPECT_TRUE(ApplyRemoteCommand(1, chunk));
		EXPECT_STREQ(remote._pName, "Joiner");
	};
	arrive();
	EXPECT_FALSE(remote._pActive) << "a lockstep peer waits for the sender's level join";

	// The authority takes the joiner in at once: its level join is an input, which the authority takes
	// only from an active player.
	AsyncMode.enabled = true;
	// The authority is recognised by several settings together: the async mode, this sync mode and
	// the multiplayer flag. The assertion below makes sure the combination is reached before the
	// second arrival. All of them are global and are put back at the end.
	CurrentGameData.syncMode = HostAuthoritativeSyncMode;
	const bool wasMultiplayer = std::exchange(MultiplayerFlag, true);
	ASSERT_TRUE(IsAsyncNetActive() && IsWorldAuthority());
	arrive();
	EXPECT_TRUE(remote._pActive);
	EXPECT_EQ(FindPlayerAtTile(TileOf(remote)), &remote) << "the joiner stands on the authority's level";
	AsyncMode.enabled = false;
	CurrentGameData.syncMode = 0;
	MultiplayerFlag = wasMultiplayer;
	DestroyNetworkProvider();
}

} // namespace
} // namespace morvellian

namespace morvellian {
namespace {

TEST_F(RemotePlayerTest, APlayerWhoLeftIsTakenOffTheMapAndOutOfTheGame)
{
	Player &remote = Remote();
	const Point tile = TileOf(remote);
	ASSERT_EQ(FindPlayerAtTile(tile), &remote);
	// The map is checked before and after leaving, because the slot is blanked as well: the tile
	// must be freed while the player's place is still known, or it would go on naming an empty
	// record.
	Depart(LeaveReasonDefeated);
	EXPECT_FALSE(remote._pActive);
	EXPECT_EQ(remote._pName[0], '\0');
	EXPECT_EQ(FindPlayerAtTile(tile), nullptr);
	EXPECT_EQ(NetGame.activePlayers, 1);
	EXPECT_TRUE(NetGame.somebodyWon) << "it left having killed the final boss";
	// The mark that the player left is used up by handling it, so the same departure is not
	// carried out twice.
	EXPECT_FALSE(NetSlots[1].left);

	HandlePlayerLeft(0, LeaveReasonNormal, true);
	EXPECT_TRUE(arena.Hero()._pActive) << "the local player never leaves this way";
	// Hooks, slots and game state are global and outlive the test, so they go back to their
	// defaults.
	SetPlayerDepartureHooks({});
	NetSlots = {};
	NetGame = {};
}

TEST_F(RemotePlayerTest, LevelDataGoesToTheDeltasAndWhileItIsAwaitedOtherCommandsAreKept)
{
	NetLevelDataReceive() = {};
	NetLevelDataReceive().sender = 1;
	// Laid out like a hero chunk: the command, offset 0, length 1 and one byte of data.
	const std::vector<uint8_t> end { CmdLevelDataEnd, 0, 0, 1, 0, 0 };
	EXPECT_TRUE(ApplyRemoteCommand(1, end));
	EXPECT_EQ(NetLevelDataReceive().chunkCounter, LevelDataEndSeen);

	BufferedMessages &buffered = NetBufferedMessages();
	buffered.FreeBufferedMessages();
	buffered.AllocateBufferedBlock();
	// With no source noted yet, the first record kept must have its sender written ahead of it.
	// That is where the 2 extra bytes in the check below come from.
	buffered.currentSource = NoBufferedSource;
	buffered.state = BufferingState::Waiting;
	const Point start = TileOf(Remote());
	const std::vector<uint8_t> strength = EncodeCommandRecord(CmdSetStrength, 0, 0, { 40, 0, 0, 0 });
	const int32_t before = Remote()._pBaseStr;
	// Sent through the packet side, which looks at the buffering state first. The strength must
	// stay as it was until a replay.
	GamePlayerPacketSide().ApplyCommand(1, strength);
	ASSERT_EQ(buffered.blocks().size(), 1u);
	EXPECT_EQ(buffered.blocks()[0].used(), 2u + strength.size()) << "kept with its sender, not applied";
	EXPECT_EQ(Remote()._pBaseStr, before);

	// Actions, chat and a belongings change outside its slots are lost; the friendly flag flips at once.
	std::vector<uint8_t> chat { ChatMessage, 'h', 'i', 0 };
	for (const std::vector<uint8_t> &lost : { EncodeCommandRecord(CmdWalk, start.x + 1, start.y, {}), chat,
	         EncodeItemAtCommand(CmdEquipmentChange, 7, 0, NetItem {}), EncodeParamCommand(CmdBeltRemoval, std::array<uint16_t, 1> { 8 }) })
		GamePlayerPacketSide().ApplyCommand(1, lost);
	EXPECT_EQ(buffered.blocks()[0].used(), 2u + strength.size()) << "nothing more kept";
	EXPECT_EQ(Remote()._pWalkPath[0], -1);
	const bool friendly = Remote()._pFriendlyMode;
	GamePlayerPacketSide().ApplyCommand(1, std::vector<uint8_t> { CmdToggleFriendlyMode });
	EXPECT_NE(Remote()._pFriendlyMode, friendly);
	EXPECT_EQ(buffered.blocks()[0].used(), 2u + strength.size());
	buffered.state = BufferingState::Normal;
	buffered.FreeBufferedMessages();
	NetLevelDataReceive() = {};
}

} // namespace
} // namespace morvellian

namespace morvellian {
namespace {

TEST_F(RemotePlayerTest, PlayerActionCommandsSteerOnlyASenderOnThisLevelAndWithinTheirBounds)
{
	Player &remote = Remote();
	const Point target = FreeTileNear(TileOf(remote), 3);
	ASSERT_NE(target, TileOf(remote));

	// A walk from a player on another level leaves it as it was.
	remote.plrlevel = static_cast<uint8_t>(remote.plrlevel + 1);
	// The refused walk still returns 3, its full length. A parser going through several commands
	// in a row needs this to find the start of the next one.
	EXPECT_EQ(ParseNetCommand(1, EncodeCommandRecord(CmdWalk, target.x, target.y, {})), 3u);
	EXPECT_EQ(remote._pWalkPath[0], -1);
	remote.plrlevel = static_cast<uint8_t>(remote.plrlevel - 1);
	EXPECT_EQ(ParseNetCommand(1, EncodeCommandRecord(CmdWalk, target.x, target.y, {})), 3u);
	EXPECT_NE(remote._pWalkPath[0], -1);

	// A monster next to the sender is attacked where it stands; two tiles away the sender walks up to it.
	for (const int distance : { 2, 1 }) {
		// Path and action are cleared on each round, so the adjacent monster is not judged by the
		// walk towards the first one.
		ClearPlayerWalkPath(remote);
		SetDestAction(remote, DestAction::None);
		const Point at = FreeTileNear(TileOf(remote), distance);
		ASSERT_NE(at, TileOf(remote));
		Monster *monster = arena.AddMonster(at);
		ASSERT_NE(monster, nullptr);
		const int index = static_cast<int>(monster - Monsters.data());
		ParseNetCommand(1, EncodeCommandRecord(CmdAttackMonster, 0, 0, { index, 0, 0, 0 }));
		EXPECT_EQ(remote._pDestAction, static_cast<int8_t>(DestAction::AttackMonster)) << distance;
		EXPECT_EQ(remote._pDestParam1, index);
		if (distance == 1) {
			EXPECT_EQ(remote._pWalkPath[0], -1) << "no walk to an adjacent monster";
		} else {
			ASSERT_NE(remote._pWalkPath[0], -1);
			// The path is a list of steps ended by -1. From two tiles away one step is enough to
			// stand beside the monster, so the second entry is already the end.
			EXPECT_EQ(remote._pWalkPath[1], -1) << "one step, and it stops next to the monster";
		}
	}

	// Spells with a direction: a negative one is no direction.
	const std::vector<SpellData> savedSpells = SpellDataTable;
	SpellDataTable.assign(40, SpellData {});
	for (const int32_t direction : { -1, 8, 3 }) {
		ClearPlayerWalkPath(remote);
		SetDestAction(remote, DestAction::None);
		// The direction travels as 16 bits, so -1 arrives as 65535. It must be refused as too
		// large, just like 8, and only 3 queues the wall.
		ParseNetCommand(1, EncodeCommandRecord(CmdWallSpell, target.x, target.y, { 1, 1, static_cast<int32_t>(static_cast<uint16_t>(direction)), 0 }));
		EXPECT_EQ(remote._pDestAction == static_cast<int8_t>(DestAction::SpellWall), direction == 3) << direction;
	}

	// In the town a spell without the town flag is refused with the illegal-spell text.
	SetDestAction(remote, DestAction::None);
	const auto savedType = CurrentLevelType;
	// The blank spell entries carry no town flag, so changing the level type is enough to make
	// spell 1 illegal. The same spell was accepted above on a dungeon level.
	CurrentLevelType = DTYPE_TOWN;
	{
		LogCapture log;
		ParseNetCommand(1, EncodeCommandRecord(CmdSpellAtTile, target.x, target.y, { 1, 1, 0, 0 }));
		EXPECT_TRUE(log.Contains("Remote has cast an illegal spell.")) << (log.Lines().empty() ? "" : log.Lines().back());
	}
	CurrentLevelType = savedType;
	EXPECT_EQ(remote._pDestAction, -1);
	SpellDataTable = savedSpells;
}

TEST_F(RemotePlayerTest, PlayerStateCommandsKeepEveryPlayersLastingStateWithinTheirBounds)
{
	Player &hero = arena.Hero();
	Player &remote = Remote();
	MultiplayerFlag = true;

	// Portals: a player's own 0..3, the permanent portal only with its option; 5, 6 and 7 are none. The
	// player is on another level (a lockstep peer steps a hero of its own level in itself).
	const uint8_t here = remote.plrlevel;
	remote.plrlevel = static_cast<uint8_t>(here + 1);
	const uint8_t level = remote.plrlevel;
	// 4 + 256 * 5 is 1284, whose low byte is 4. It has to be refused like the plain numbers beside
	// it, without even beginning a level change.
	for (const int32_t portal : { 5, 6, 7, 4 + 256 * 5 }) {
		ParseNetCommand(1, EncodeCommandRecord(CmdWarp, 0, 0, { portal, 0, 0, 0 }));
		EXPECT_EQ(remote.plrlevel, level) << portal;
		EXPECT_FALSE(remote._pChangingLevel) << portal;
	}
	ParseNetCommand(1, EncodeCommandRecord(CmdWarp, 0, 0, { 1, 0, 0, 0 }));
	EXPECT_EQ(remote.plrlevel, 0) << "through a town portal to the town";
	// The warp changed the level, the level-change flag and the mode. All three are put back,
	// since the commands below are meant for a player standing on this level.
	remote.plrlevel = here;
	remote._pChangingLevel = false;
	SetMode(remote, PlayerMode::Stand);

	const auto record = [](uint8_t id, int32_t p1, int32_t p2 = 0) { return EncodeCommandRecord(id, 0, 0, { p1, p2, 0, 0 }); };

	// Spell levels are at most 15; ids outside 1..63 have no slot and change nothing.
	remote._pBookSpells = 0;
	ParseNetCommand(1, record(CmdSpellLevel, 7, 40));
	// A level of 40 is brought down to 15 instead of being refused, and the spell's bit is set in
	// the book.
	EXPECT_EQ(remote._pSpellLevels[7], 15);
	EXPECT_NE(remote._pBookSpells & SpellBit(7), 0u);
	const uint64_t known = remote._pBookSpells;
	// 0, 64 and 255 lie just outside and far outside the range. The book is compared as a whole,
	// so a bit set for a wrong spell would show too.
	ParseNetCommand(1, record(CmdSpellLevel, 0, 5));
	ParseNetCommand(1, record(CmdSpellLevel, 64, 5));
	ParseNetCommand(1, record(CmdSpellLevel, 0xFF, 5));
	EXPECT_EQ(remote._pBookSpells, known);
	EXPECT_EQ(remote._pSpellLevels[0], 0);

	// Attributes: the local player's echo of a value it set is ignored, an added point is applied from it too.
	const int32_t magic = hero._pBaseMag;
	ParseNetCommand(0, record(CmdSetMagic, magic + 5));
	EXPECT_EQ(hero._pBaseMag, magic);
	// Unlike a set value, an added point is not yet in the local record when its echo arrives, so
	// it has to be applied here.
	ParseNetCommand(0, record(CmdAddMagic, 2));
	EXPECT_EQ(hero._pBaseMag, magic + 2);
	const int32_t strength = remote._pBaseStr;
	ParseNetCommand(1, record(CmdSetStrength, 751));
	EXPECT_EQ(remote._pBaseStr, strength);
	ParseNetCommand(1, record(CmdSetStrength, 40));
	EXPECT_EQ(remote._pBaseStr, 40);
	// 257 is 0x101. If only its low byte were read, it would pass for one point and give 41; the
	// strength must stay at 40.
	ParseNetCommand(1, record(CmdAddStrength, 257));
	EXPECT_EQ(remote._pBaseStr, 40);

	// Shields, reflection and friendliness follow the sender.
	ParseNetCommand(1, std::vector<uint8_t> { CmdManaShieldOn });
	EXPECT_TRUE(remote._pManaShield);
	ParseNetCommand(1, std::vector<uint8_t> { CmdManaShieldOff });
	EXPECT_FALSE(remote._pManaShield);
	ParseNetCommand(1, record(CmdReflections, 12));
	EXPECT_EQ(remote._pReflections, 12);
	const bool friendly = remote._pFriendlyMode;
	ParseNetCommand(1, std::vector<uint8_t> { CmdToggleFriendlyMode });
	EXPECT_NE(remote._pFriendlyMode, friendly);

	// Damage to the local player: at most 192000 (3000 points), and only while it has a whole point.
	const auto damage = [](uint8_t target, uint32_t amount) {
		// Seven bytes: the command, the target, the amount with its low byte first, and a zero.
		// Ten points are 640, or 0x280, and travel as 80 02 00 00.
		return std::vector<uint8_t> { CmdPlayerDamage, target, static_cast<uint8_t>(amount), static_cast<uint8_t>(amount >> 8),
			static_cast<uint8_t>(amount >> 16), static_cast<uint8_t>(amount >> 24), 0 };
	};
	const int32_t life = 100 * 64;
	hero._pMaxHP = hero._pMaxHPBase = life;
	SetPlayerHitPoints(hero, life);
	// 192001 is one above the limit. 0x80000000 would be negative as a signed number and could
	// slip past a check of the upper bound alone. Both are refused whole, not cut down to the
	// limit, though their 7 bytes are still consumed.
	for (const uint32_t amount : { 192001U, 0x80000000U }) {
		EXPECT_EQ(ParseNetCommand(1, damage(0, amount)), 7u);
		EXPECT_EQ(hero._pHitPoints, life) << amount;
	}
	ParseNetCommand(1, damage(0, 64 * 10));
	EXPECT_EQ(hero._pHitPoints, life - 64 * 10);
	SetPlayerHitPoints(hero, 63);
	ParseNetCommand(1, damage(0, 32));
	EXPECT_EQ(hero._pHitPoints, 63) << "less than a point of life takes no more damage";
	SetPlayerHitPoints(hero, life);
	ParseNetCommand(1, damage(1, 64));
	EXPECT_EQ(hero._pHitPoints, life) << "damage to another player is that player's machine's";
	MultiplayerFlag = false;
}

TEST_F(RemotePlayerTest, ALockstepPeerKillsAnotherHeroOnTheTickOfTheBlowDropsItsBelongingsAndTakesItsDeathReportOnlyOffTheLevel)
{
	Player &remote = Remote();
	MultiplayerFlag = true;
	MultiplayerServices &services = GetMultiplayerServices();
	// The queue is emptied so that the search after the death sees only what the death itself
	// announced.
	services.queuedCommands.clear();
	// Counts the filled body slots, once before the death and once after. At least one must be
	// filled at the start, or the check of the dropped items would be empty.
	const auto worn = [&] { return std::count_if(std::begin(remote._pEquipment), std::end(remote._pEquipment), [](const Item &item) { return !item.isEmpty(); }); };
	const auto equipped = worn();
	ASSERT_GT(equipped, 0);
	const std::vector<uint8_t> report = EncodeCommandRecord(CmdPlayerDead, 0, 0, { static_cast<int32_t>(DeathReason::MonsterOrTrap), 0, 0, 0 });

	// The report from the hero's own machine can come before this peer runs the tick of the blow.
	ParseNetCommand(1, report);
	EXPECT_NE(ModeOf(remote), PlayerMode::Death) << "the hero lives until this peer's own tick of the blow";
	EXPECT_GT(remote._pHitPoints, 0);

	// That tick kills it here and drops its equipment here, as on every other peer, announcing none of it.
	const int floor = FloorItems.ActiveFloorItemCount;
	// Half the gold drops too, as one pile.
	const int gold = remote._pGold >= 2 ? 1 : 0;
	KillPlayerSync(remote, DeathReason::MonsterOrTrap);
	EXPECT_EQ(ModeOf(remote), PlayerMode::Death);
	// Every worn item becomes one floor item and the gold adds at most one more: four pieces and
	// 100 gold would give five.
	EXPECT_EQ(FloorItems.ActiveFloorItemCount, floor + equipped + gold);
	EXPECT_EQ(worn(), 0);
	EXPECT_TRUE(std::none_of(services.queuedCommands.begin(), services.queuedCommands.end(),
	    [](const NetCommand &command) { return command.id == CmdSpawnItem || command.id == CmdPlayerDead; }))
	    << "every peer dropped the same items; the death is reported by the hero's own machine";

	// A hero on another level is not run here: its report is what kills it.
	RevivePlayer(remote);
	remote.plrlevel = static_cast<uint8_t>(CurrentLevel + 1);
	ParseNetCommand(1, report);
	EXPECT_EQ(ModeOf(remote), PlayerMode::Death);
	MultiplayerFlag = false;
}

TEST_F(RemotePlayerTest, TheLocalPlayersHealsAndFriendlinessTakeEffectOnTheirEchoItsPortalsWhereTheyWereSent)
{
	Player &hero = arena.Hero();
	Player &remote = Remote();
	// The handler is what carries out local commands here. It is global, so the one found is kept
	// and put back at the end.
	const LocalCommandHandler previous = SetLocalCommandHandler(ApplyLocalPlayerCommand);
	remote._pMaxHP = remote._pMaxHPBase = 100 * 64;
	SetPlayerHitPoints(remote, 20 * 64);
	// The first parameter is the number of the player to be healed, here 1, the remote one. The
	// check asks just for a rise above 20 points, not for an exact amount.
	ApplyLocalCommand({ CmdHealOther, true, 0, 0, { 1, 0, 0, 0 } });
	EXPECT_GT(remote._pHitPoints, 20 * 64) << "the heal the local player cast";
	const bool friendly = hero._pFriendlyMode;
	ApplyLocalCommand({ CmdToggleFriendlyMode, true, 0, 0, { 0, 0, 0, 0 } });
	EXPECT_NE(hero._pFriendlyMode, friendly);
	// The local player's portal was entered where it was sent; its echo starts no second warp.
	const uint8_t level = hero.plrlevel;
	MultiplayerFlag = true;
	// The multiplayer flag is set for this call, and portal 0 is the local player's own. A second
	// warp would take the hero to the portal's other end, so an unchanged level shows that the
	// echo was left alone.
	ApplyLocalCommand({ CmdWarp, true, 0, 0, { 0, 0, 0, 0 } });
	EXPECT_EQ(hero.plrlevel, level);
	MultiplayerFlag = false;
	SetLocalCommandHandler(previous);
}

} // namespace
} // namespace morvellian
