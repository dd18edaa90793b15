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

namespace morvellian {
namespace {

/// The arena's hero in slot 0 and a second player in slot 1, standing a few tiles east of it.
class RemotePlayerTest : public ::testing::Test {
protected:
	RemotePlayerTest()
	    : arena(0, 5, 2)
	{
		Player &remote = Remote();
		CreatePlayer(remote, 0);
		std::strcpy(remote._pName, "Remote");
		remote._pActive = true;
		remote.plrlevel = arena.Hero().plrlevel;
		const Point tile = FreeTileNear(Home(), 0);
		remote.position.tile = remote.position.future = remote.position.old = { static_cast<uint8_t>(tile.x), static_cast<uint8_t>(tile.y) };
		SetPlayerMapCell(remote, tile, false);
		ClearPlayerWalkPath(remote);
		SetDestAction(remote, DestAction::None);
	}

	static Player &Remote() { return PlayerTable[1]; }
	/// The second player's departure for `reason` in a game of two, as the network layer reports it,
	/// carried out by the game's departure hooks (which the test takes away again).
	static void Depart(uint32_t reason)
	{
		NetGame = {};
		NetGame.activePlayers = 2;
		SetPlayerDepartureHooks({ HandlePlayerLeft, nullptr, [] { return static_cast<uint8_t>(PlayerTable.size()); } });
		NetSlots = {};
		NetSlots[1].left = true;
		NetSlots[1].leaveReason = reason;
		ProcessPlayerDepartures();
	}
	Point Home() { return { arena.Hero().position.tile.x + 2, arena.Hero().position.tile.y }; }
	static Point TileOf(const Player &player) { return { player.position.tile.x, player.position.tile.y }; }
	/// A walkable tile without a player exactly `distance` tiles east or west, north or south of `from`.
	static Point FreeTileNear(Point from, int distance)
	{
		for (const Point step : { Point { 1, 0 }, Point { -1, 0 }, Point { 0, 1 }, Point { 0, -1 }, Point { 1, 1 } }) {
			const Point tile { from.x + step.x * distance, from.y + step.y * distance };
			if (IsTileWalkable(tile) && FindPlayerAtTile(tile) == nullptr)
				return tile;
		}
		return from;
	}

	test::Arena arena;
};

TEST_F(RemotePlayerTest, AHeaderRefreshesTheSenderAndMovesItOnlyWhenItsTileIsMoreThanThreeAway)
{
	Player &remote = Remote();
	const Point start = TileOf(remote);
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
	EXPECT_EQ(remote.position.last.x, three.x) << "the reported tile is remembered";

	const Point four = FreeTileNear(start, 4);
	ASSERT_NE(four, start);
	header.x = static_cast<uint8_t>(four.x);
	header.y = static_cast<uint8_t>(four.y);
	ApplyPlayerPacketHeader(remote, header);
	EXPECT_EQ(TileOf(remote), four) << "4 tiles away it is moved";
	EXPECT_EQ(FindPlayerAtTile(four), &remote);
	EXPECT_EQ(FindPlayerAtTile(start), nullptr);

	// A player walking reports the end of its path; one that casts a spell that moves it reports none.
	const Point walkTo = FreeTileNear(four, 2);
	MakePlayerWalkPath(remote, walkTo, true);
	NetPacketHeader walking = BuildPlayerPacketHeader(remote);
	EXPECT_EQ(Point(walking.targetX, walking.targetY), GetPlayerPathDestination(remote));
	EXPECT_NE(Point(walking.targetX, walking.targetY), Point(0, 0));
	for (const SpellID spell : { SpellID::Phasing, SpellID::Teleport, SpellID::Warp, SpellID::Firebolt }) {
		SetMode(remote, PlayerMode::Spell);
		remote._pExecutedSpell.spellId = spell;
		walking = BuildPlayerPacketHeader(remote);
		EXPECT_EQ(walking.targetX == 0 && walking.targetY == 0, spell != SpellID::Firebolt) << static_cast<int>(spell);
	}
	SetMode(remote, PlayerMode::Stand);
	ClearPlayerWalkPath(remote);

	// A header tile or target off the map moves nobody.
	header.x = 200;
	header.targetX = 150;
	header.targetY = 3;
	ApplyPlayerPacketHeader(remote, header);
	EXPECT_EQ(TileOf(remote), four);
	EXPECT_EQ(remote._pWalkPath[0], -1);
	remote.plrlevel = static_cast<uint8_t>(remote.plrlevel + 1);
	ApplyPlayerPacketHeader(remote, header);
	EXPECT_EQ(TileOf(remote), four) << "nor on another level";
	remote.plrlevel = static_cast<uint8_t>(remote.plrlevel - 1);
	header.targetX = header.targetY = 0;

	// On a dungeon level a header of 63 life or less leaves a dead player where it lies.
	header.life = 63;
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
	ApplyRemoteCommand(1, EncodeCommandRecord(CmdWalk, target.x, target.y, {}));
	EXPECT_NE(remote._pWalkPath[0], -1) << "the sender walks";
	EXPECT_EQ(hero._pWalkPath[0], -1) << "the local hero does not";

	ClearPlayerWalkPath(remote);
	const std::vector<SpellData> savedSpells = SpellDataTable;
	SpellDataTable.assign(40, SpellData {});
	// A spell id above 51 is refused, a known one queues the spell on the sender.
	ApplyRemoteCommand(1, EncodeCommandRecord(CmdSpellAtTile, target.x, target.y, { 52, 1, 0, 0 }));
	EXPECT_EQ(remote._pDestAction, -1);
	ApplyRemoteCommand(1, EncodeCommandRecord(CmdSpellAtTile, target.x, target.y, { 1, 1, 0, 0 }));
	EXPECT_EQ(remote._pDestAction, static_cast<int8_t>(DestAction::SpellTile));
	EXPECT_EQ(hero._pDestAction, -1);
	SpellDataTable = savedSpells;

	ClearChatLog();
	ClearPlayerMessages();
	std::vector<uint8_t> chat { CmdChatMessage };
	for (const char c : std::string("hello"))
		chat.push_back(static_cast<uint8_t>(c));
	chat.push_back(0);
	ApplyRemoteCommand(1, chat);
	ASSERT_EQ(ChatLogLines().size(), 1u);
	EXPECT_EQ(ChatLogLines()[0].text, "hello");
	EXPECT_NE(ChatLogLines()[0].prefix.find("Remote"), std::string::npos);
	// The line also shows among the messages above the main panel, after its sender's prefix.
	EXPECT_EQ(PlayerMessages[0].text, ChatLogLines()[0].prefix + "hello");
	EXPECT_EQ(PlayerMessages[0].prefixLength, ChatLogLines()[0].prefix.size());

	// A sender outside the table, and a record of the wrong size, change nothing.
	SetDestAction(remote, DestAction::None);
	ApplyRemoteCommand(4, EncodeCommandRecord(CmdAttackTile, target.x, target.y, {}));
	std::vector<uint8_t> longWalk = EncodeCommandRecord(CmdAttackTile, target.x, target.y, {});
	longWalk.push_back(0);
	ApplyRemoteCommand(1, longWalk);
	EXPECT_EQ(remote._pDestAction, -1);
}

TEST_F(RemotePlayerTest, AChatLineThatIsNoValidUtf8IsNotShown)
{
	ClearChatLog();
	for (const std::string &text : { std::string("ok \xc3\xa9"), std::string("bad \xff\xfe"), std::string("cut \xc3") }) {
		std::vector<uint8_t> chat { CmdChatMessage };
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
	std::vector<uint8_t> chat { CmdChatMessage };
	chat.insert(chat.end(), 4 * ChatLogMaxLineBytes, 'a');
	chat.push_back(0);
	for (std::size_t i = 0; i < ChatLogMaxLines + 5; ++i)
		ApplyRemoteCommand(1, chat);
	ASSERT_EQ(ChatLogLines().size(), ChatLogMaxLines);
	EXPECT_EQ(ChatLogLines().back().text, std::string(ChatLogMaxLineBytes, 'a'));
	EXPECT_EQ(PlayerMessages[0].text, ChatLogLines().back().prefix + std::string(ChatLogMaxLineBytes, 'a'));
	ClearChatLog();
	ClearPlayerMessages();
}

TEST_F(RemotePlayerTest, MonsterCommandsOfTheSenderAreCheckedAndDamageNeverKills)
{
	Monster *monster = arena.AddMonster(FreeTileNear(TileOf(Remote()), 2));
	ASSERT_NE(monster, nullptr);
	const int index = static_cast<int>(monster - Monsters.data());
	struct Case {
		const char *what;
		uint8_t sender;
		int32_t monster;
		uint32_t damage;
		bool elsewhere;
		int32_t life;
	};
	const Case cases[] = {
		{ "three points", 1, index, 3 * 64, false, 7 * 64 },
		{ "more than its life leaves one point", 1, index, 100 * 64, false, 64 },
		{ "the local player's own echo", 0, index, 3 * 64, false, 10 * 64 },
		{ "a sender on another level", 1, index, 3 * 64, true, 10 * 64 },
	};
	for (const Case &c : cases) {
		monster->life = 10 * 64;
		monster->hitByPlayers = 0;
		Remote().plrlevel = static_cast<uint8_t>(arena.Hero().plrlevel + (c.elsewhere ? 1 : 0));
		ApplyRemoteCommand(c.sender, EncodeCommandRecord(CmdMonsterDamage, 0, 0, { c.monster, static_cast<int32_t>(c.damage), 0, 0 }));
		EXPECT_EQ(monster->life, c.life) << c.what;
		EXPECT_EQ(monster->hitByPlayers != 0, c.life != 10 * 64) << c.what;
	}
	Remote().plrlevel = arena.Hero().plrlevel;
	ApplyRemoteCommand(1, EncodeCommandRecord(CmdMonsterDamage, 0, 0, { 200, 64, 0, 0 }));

	// A death: not from the local player, nor for a monster past the table; then the monster dies here.
	monster->life = 10 * 64;
	const Point at { monster->position.tile.x, monster->position.tile.y };
	ApplyRemoteCommand(0, EncodeCommandRecord(CmdMonsterDeath, at.x, at.y, { index, 0, 0, 0 }));
	ApplyRemoteCommand(1, EncodeCommandRecord(CmdMonsterDeath, at.x, at.y, { 200, 0, 0, 0 }));
	EXPECT_EQ(monster->life, 10 * 64);
	ApplyRemoteCommand(1, EncodeCommandRecord(CmdMonsterDeath, at.x, at.y, { index, 0, 0, 0 }));
	EXPECT_EQ(monster->life, 0);
}

TEST_F(RemotePlayerTest, LevelChangesAndJoinsMoveOnlyOnValidRecords)
{
	Player &remote = Remote();
	const uint8_t level = remote.plrlevel;
	// A portal, an event past the table and a level past the dungeon change nothing (and end nothing).
	for (const std::array<int32_t, 2> bad : { std::array<int32_t, 2> { 4, 6 }, { 12, 6 }, { 0, 25 }, { 3, 9 } }) {
		ApplyRemoteCommand(1, EncodeCommandRecord(CmdNewLevel, 0, 0, { bad[0], bad[1], 0, 0 }));
		EXPECT_EQ(remote.plrlevel, level) << bad[0] << " " << bad[1];
	}
	ApplyRemoteCommand(0, EncodeCommandRecord(CmdNewLevel, 0, 0, { 0, 6, 0, 0 }));
	EXPECT_EQ(arena.Hero().plrlevel, level) << "the local player's echo is not applied again";
	ApplyRemoteCommand(1, EncodeCommandRecord(CmdNewLevel, 0, 0, { 0, level + 1, 0, 0 }));
	EXPECT_EQ(remote.plrlevel, level + 1);

	// A named player that was not active becomes active where its level join puts it.
	RemovePlayerFromMap(remote);
	remote._pActive = false;
	VisionActive[1] = false;
	const Point target = FreeTileNear(TileOf(arena.Hero()), 3);
	ApplyRemoteCommand(1, EncodeCommandRecord(CmdPlayerLocation, 112, target.y, { level, 0, 0, 0 }));
	EXPECT_FALSE(remote._pActive) << "a tile off the map";
	ApplyRemoteCommand(1, EncodeCommandRecord(CmdPlayerLocation, target.x, target.y, { 25, 0, 0, 0 }));
	EXPECT_FALSE(remote._pActive) << "a level past the dungeon";
	ClearPlayerMessages();
	ApplyRemoteCommand(1, EncodeCommandRecord(CmdPlayerLocation, target.x, target.y, { level, 0, 0, 0 }));
	EXPECT_TRUE(remote._pActive);
	EXPECT_EQ(PlayerMessages[0].text, "Player 'Remote' (level 1) just joined the game");
	Monster *hunter = arena.AddMonster(FreeTileNear(target, 2));
	ASSERT_NE(hunter, nullptr);
	hunter->enemy = 1;
	hunter->flags &= ~(MFLAG_TARGETS_MONSTER | MFLAG_NO_ENEMY);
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
	ASSERT_EQ(DungeonFlagMap[grave.x][grave.y] & TileDeadPlayer, 0);
	ApplyRemoteCommand(1, EncodeCommandRecord(CmdPlayerLocation, grave.x, grave.y, { level, 0, 0, 0 }));
	EXPECT_EQ(ModeOf(remote), PlayerMode::Death);
	EXPECT_EQ(remote._pAnimInfo.frame, remote._pAnimInfo.frameCount - 2);
	EXPECT_NE(DungeonFlagMap[grave.x][grave.y] & TileDeadPlayer, 0);
}

TEST_F(RemotePlayerTest, ItemCommandsChangeTheSendersBelongingsAndTheFloorOnlyWhenValid)
{
	Player &remote = Remote();
	test::ClearBelongings(remote);
	for (Item &item : remote._pEquipment)
		item.clear();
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
	NetItem unknownBase = cap;
	unknownBase[0] = 200;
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
	EXPECT_EQ(remote._pInvGrid[0], 1);
	ApplyRemoteCommand(1, EncodeParamCommand(CmdRemoveEquipment, std::array<uint16_t, 1> { 0 }));
	ApplyRemoteCommand(1, EncodeParamCommand(CmdBeltRemoval, std::array<uint16_t, 1> { 0 }));
	ApplyRemoteCommand(1, EncodeParamCommand(CmdInventoryRemoval, std::array<uint16_t, 1> { 0 }));
	EXPECT_TRUE(remote._pEquipment[0].isEmpty());
	EXPECT_TRUE(remote._pBelt[0].isEmpty());
	EXPECT_EQ(remote._pNumInv, 0);

	// An item put down lands on this floor when the sender is here and its creation flags are possible.
	const Point tile = FreeTileNear(TileOf(remote), 2);
	const int before = FloorItems.ActiveFloorItemCount;
	ApplyRemoteCommand(1, EncodeItemAtCommand(CmdPutItem, static_cast<uint8_t>(tile.x), static_cast<uint8_t>(tile.y), made(test::HeroItem::Cap, 0x8000 | 3)));
	EXPECT_EQ(FloorItems.ActiveFloorItemCount, before) << "impossible creation flags";
	remote.plrlevel = static_cast<uint8_t>(remote.plrlevel + 1);
	ApplyRemoteCommand(1, EncodeItemAtCommand(CmdPutItem, static_cast<uint8_t>(tile.x), static_cast<uint8_t>(tile.y), cap));
	EXPECT_EQ(FloorItems.ActiveFloorItemCount, before) << "a sender on another level";
	remote.plrlevel = static_cast<uint8_t>(remote.plrlevel - 1);
	ApplyRemoteCommand(1, EncodeItemAtCommand(CmdPutItem, static_cast<uint8_t>(tile.x), static_cast<uint8_t>(tile.y), cap));
	EXPECT_EQ(FloorItems.ActiveFloorItemCount, before + 1);
}

TEST_F(RemotePlayerTest, AnEarThatAnotherPlayerPutsInItsInventoryKeepsItsHerosNameAndLevel)
{
	Player &remote = Remote();
	test::ClearBelongings(remote);
	Item ear;
	MakeEarItem(ear, 0x4142, 7, 0x40 | 40, "Aria");
	ApplyRemoteCommand(1, EncodeItemAtCommand(CmdInventoryChange, 0, 0, PrepareItemForNetwork(ear)));
	ASSERT_EQ(remote._pNumInv, 1);
	const Item &received = remote._pInventory[0];
	EXPECT_EQ(received.IDidx, IDI_EAR);
	EXPECT_STREQ(received.iName, "Aria");
	EXPECT_STREQ(received.name, "Ear of Aria");
	EXPECT_EQ(received.curs, ear.curs);
	EXPECT_EQ(received.value, 40);
}

/// The chunk records of a packed hero, as `SendChunked` cuts them.
std::vector<std::vector<uint8_t>> ChunksOf(uint8_t id, const PackedPlayer &packed)
{
	const auto *bytes = reinterpret_cast<const uint8_t *>(&packed);
	std::vector<std::vector<uint8_t>> chunks;
	for (std::size_t offset = 0; offset < sizeof(packed); offset += 479) {
		const std::size_t length = std::min<std::size_t>(479, sizeof(packed) - offset);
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
	remote = Player {};
	const std::vector<std::vector<uint8_t>> chunks = ChunksOf(CmdAcknowledgePlayerInfo, packed);
	ASSERT_EQ(chunks.size(), 4u);
	for (std::size_t i = 0; i < chunks.size(); ++i) {
		EXPECT_TRUE(ApplyRemoteCommand(1, chunks[i]));
		EXPECT_EQ(GamePlayerPacketSide().IsHeroTransferInProgress(1), i + 1 < chunks.size()) << i;
	}
	EXPECT_STREQ(remote._pName, "Arrived");
	EXPECT_TRUE(remote._pActive) << "an answer makes the sender active";
	EXPECT_TRUE(GamePlayerPacketSide().IsNetPlayerValid(1));

	// A record the check refuses leaves an empty slot.
	packed.pClass = 200;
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
	buffered.state = BufferingState::Waiting;
	Remote()._pClass = 0;
	GamePlayerPacketSide().ApplyCommand(1, EncodeCommandRecord(CmdSetMagic, 0, 0, { 40, 0, 0, 0 }));
	ASSERT_EQ(buffered.blocks().size(), 1u);
	ASSERT_GT(buffered.blocks()[0].used(), 0u) << "kept for the replay";
	Remote()._pClass = classes;
	const int32_t magic = Remote()._pBaseMag;
	buffered.RunBufferedMessages(GamePlayerPacketSide());
	EXPECT_EQ(Remote()._pBaseMag, magic);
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
	Depart(LeaveReasonDefeated);
	EXPECT_FALSE(remote._pActive);
	EXPECT_EQ(remote._pName[0], '\0');
	EXPECT_EQ(FindPlayerAtTile(tile), nullptr);
	EXPECT_EQ(NetGame.activePlayers, 1);
	EXPECT_TRUE(NetGame.somebodyWon) << "it left having killed the final boss";
	EXPECT_FALSE(NetSlots[1].left);

	HandlePlayerLeft(0, LeaveReasonNormal, true);
	EXPECT_TRUE(arena.Hero()._pActive) << "the local player never leaves this way";
	SetPlayerDepartureHooks({});
	NetSlots = {};
	NetGame = {};
}

TEST_F(RemotePlayerTest, LevelDataGoesToTheDeltasAndWhileItIsAwaitedOtherCommandsAreKept)
{
	NetLevelDataReceive() = {};
	NetLevelDataReceive().sender = 1;
	const std::vector<uint8_t> end { CmdLevelDataEnd, 0, 0, 1, 0, 0 };
	EXPECT_TRUE(ApplyRemoteCommand(1, end));
	EXPECT_EQ(NetLevelDataReceive().chunkCounter, LevelDataEndSeen);

	BufferedMessages &buffered = NetBufferedMessages();
	buffered.FreeBufferedMessages();
	buffered.AllocateBufferedBlock();
	buffered.currentSource = NoBufferedSource;
	buffered.state = BufferingState::Waiting;
	const Point start = TileOf(Remote());
	const std::vector<uint8_t> strength = EncodeCommandRecord(CmdSetStrength, 0, 0, { 40, 0, 0, 0 });
	const int32_t before = Remote()._pBaseStr;
	GamePlayerPacketSide().ApplyCommand(1, strength);
	ASSERT_EQ(buffered.blocks().size(), 1u);
	EXPECT_EQ(buffered.blocks()[0].used(), 2u + strength.size()) << "kept with its sender, not applied";
	EXPECT_EQ(Remote()._pBaseStr, before);

	// Actions, chat and a belongings change outside its slots are lost; the friendly flag flips at once.
	std::vector<uint8_t> chat { CmdChatMessage, 'h', 'i', 0 };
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
	EXPECT_EQ(ParseNetCommand(1, EncodeCommandRecord(CmdWalk, target.x, target.y, {})), 3u);
	EXPECT_EQ(remote._pWalkPath[0], -1);
	remote.plrlevel = static_cast<uint8_t>(remote.plrlevel - 1);
	EXPECT_EQ(ParseNetCommand(1, EncodeCommandRecord(CmdWalk, target.x, target.y, {})), 3u);
	EXPECT_NE(remote._pWalkPath[0], -1);

	// A monster next to the sender is attacked where it stands; two tiles away the sender walks up to it.
	for (const int distance : { 2, 1 }) {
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
			EXPECT_EQ(remote._pWalkPath[1], -1) << "one step, and it stops next to the monster";
		}
	}

	// Spells with a direction: a negative one is no direction.
	const std::vector<SpellData> savedSpells = SpellDataTable;
	SpellDataTable.assign(40, SpellData {});
	for (const int32_t direction : { -1, 8, 3 }) {
		ClearPlayerWalkPath(remote);
		SetDestAction(remote, DestAction::None);
		ParseNetCommand(1, EncodeCommandRecord(CmdWallSpell, target.x, target.y, { 1, 1, static_cast<int32_t>(static_cast<uint16_t>(direction)), 0 }));
		EXPECT_EQ(remote._pDestAction == static_cast<int8_t>(DestAction::SpellWall), direction == 3) << direction;
	}

	// In the town a spell without the town flag is refused with the illegal-spell text.
	SetDestAction(remote, DestAction::None);
	const auto savedType = CurrentLevelType;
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
	for (const int32_t portal : { 5, 6, 7, 4 + 256 * 5 }) {
		ParseNetCommand(1, EncodeCommandRecord(CmdWarp, 0, 0, { portal, 0, 0, 0 }));
		EXPECT_EQ(remote.plrlevel, level) << portal;
		EXPECT_FALSE(remote._pChangingLevel) << portal;
	}
	ParseNetCommand(1, EncodeCommandRecord(CmdWarp, 0, 0, { 1, 0, 0, 0 }));
	EXPECT_EQ(remote.plrlevel, 0) << "through a town portal to the town";
	remote.plrlevel = here;
	remote._pChangingLevel = false;
	SetMode(remote, PlayerMode::Stand);

	const auto record = [](uint8_t id, int32_t p1, int32_t p2 = 0) { return EncodeCommandRecord(id, 0, 0, { p1, p2, 0, 0 }); };

	// Spell levels are at most 15; ids outside 1..63 have no slot and change nothing.
	remote._pBookSpells = 0;
	ParseNetCommand(1, record(CmdSpellLevel, 7, 40));
	EXPECT_EQ(remote._pSpellLevels[7], 15);
	EXPECT_NE(remote._pBookSpells & SpellBit(7), 0u);
	const uint64_t known = remote._pBookSpells;
	ParseNetCommand(1, record(CmdSpellLevel, 0, 5));
	ParseNetCommand(1, record(CmdSpellLevel, 64, 5));
	ParseNetCommand(1, record(CmdSpellLevel, 0xFF, 5));
	EXPECT_EQ(remote._pBookSpells, known);
	EXPECT_EQ(remote._pSpellLevels[0], 0);

	// Attributes: the local player's echo of a value it set is ignored, an added point is applied from it too.
	const int32_t magic = hero._pBaseMag;
	ParseNetCommand(0, record(CmdSetMagic, magic + 5));
	EXPECT_EQ(hero._pBaseMag, magic);
	ParseNetCommand(0, record(CmdAddMagic, 2));
	EXPECT_EQ(hero._pBaseMag, magic + 2);
	const int32_t strength = remote._pBaseStr;
	ParseNetCommand(1, record(CmdSetStrength, 751));
	EXPECT_EQ(remote._pBaseStr, strength);
	ParseNetCommand(1, record(CmdSetStrength, 40));
	EXPECT_EQ(remote._pBaseStr, 40);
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
		return std::vector<uint8_t> { CmdPlayerDamage, target, static_cast<uint8_t>(amount), static_cast<uint8_t>(amount >> 8),
			static_cast<uint8_t>(amount >> 16), static_cast<uint8_t>(amount >> 24), 0 };
	};
	const int32_t life = 100 * 64;
	hero._pMaxHP = hero._pMaxHPBase = life;
	SetPlayerHitPoints(hero, life);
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
	services.queuedCommands.clear();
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
	const LocalCommandHandler previous = SetLocalCommandHandler(ApplyLocalPlayerCommand);
	remote._pMaxHP = remote._pMaxHPBase = 100 * 64;
	SetPlayerHitPoints(remote, 20 * 64);
	ApplyLocalCommand({ CmdHealOther, true, 0, 0, { 1, 0, 0, 0 } });
	EXPECT_GT(remote._pHitPoints, 20 * 64) << "the heal the local player cast";
	const bool friendly = hero._pFriendlyMode;
	ApplyLocalCommand({ CmdToggleFriendlyMode, true, 0, 0, { 0, 0, 0, 0 } });
	EXPECT_NE(hero._pFriendlyMode, friendly);
	// The local player's portal was entered where it was sent; its echo starts no second warp.
	const uint8_t level = hero.plrlevel;
	MultiplayerFlag = true;
	ApplyLocalCommand({ CmdWarp, true, 0, 0, { 0, 0, 0, 0 } });
	EXPECT_EQ(hero.plrlevel, level);
	MultiplayerFlag = false;
	SetLocalCommandHandler(previous);
}

} // namespace
} // namespace morvellian

namespace morvellian {
namespace {

/// A floor item record (35, 36, 7, 8, 69): master, picker, floor slot, delta level, tile, time 0, item.
std::vector<uint8_t> GroundItemRecord(uint8_t id, uint8_t master, uint8_t picker, int slot, uint8_t level, Point tile, const NetItem &item)
{
	std::vector<uint8_t> record { id, master, picker, static_cast<uint8_t>(slot), level, static_cast<uint8_t>(tile.x), static_cast<uint8_t>(tile.y), 0, 0,
		0, 0 };
	record.insert(record.end(), item.begin(), item.end());
	return record;
}

/// The delta entry of the level holding the item's seed, or null.
const DeltaItem *DeltaEntryOf(uint8_t level, uint32_t seed)
{
	const DeltaLevel *delta = NetLevelDeltas().FindDeltaLevel(level);
	if (delta == nullptr)
		return nullptr;
	for (const DeltaItem &entry : delta->items) {
		if (!entry.empty() && entry.seed() == seed)
			return &entry;
	}
	return nullptr;
}

class RemoteItemTest : public RemotePlayerTest {
protected:
	RemoteItemTest()
	{
		NetLevelDeltas().Clear();
		GetMultiplayerServices().highPriorityMessages.Clear();
		level = static_cast<uint8_t>(arena.Hero().plrlevel);
	}
	~RemoteItemTest() override
	{
		NetLevelDeltas().Clear();
		GetMultiplayerServices().highPriorityMessages.Clear();
	}
	Item MadeItem(uint32_t seed)
	{
		Item item;
		RecreateItem(Remote(), item, test::HeroItem::Cap, 3, seed, 0, 0);
		return item;
	}
	/// The item on the floor at (or near) the tile; its slot.
	int OnFloor(const Item &item, Point tile) { return PlaceItemOnGround(item, tile); }
	static bool IsOnFloor(const Item &item) { return FindGroundItemIndex(item.seed, item.IDidx, item.createInfo) >= 0; }
	uint8_t level = 0;
};

TEST_F(RemoteItemTest, APlayerWhoLeftLeavesNoTownPortalBehind)
{
	const auto portalMissiles = [] {
		return std::count_if(Missiles.begin(), Missiles.end(), [](const Missile &missile) { return missile.missileId == MissileID::TownPortal && missile.source == 1; });
	};
	// This machine shows the level the two players are on.
	const auto savedLevel = CurrentLevel;
	CurrentLevel = level;
	// The missile tables of the portal kinds, taken away again at the end.
	test::InstallSampleMissileTables();
	test::InstallPortalMissileKinds(2);
	InitPortals();
	ParseNetCommand(1, EncodeCommandRecord(CmdActivatePortal, 40, 41, { level, static_cast<int32_t>(CurrentLevelType), 0, 0 }));
	ASSERT_TRUE(Portals[1].open);
	ASSERT_EQ(portalMissiles(), 1) << "its portal stands on the level this machine shows";
	ASSERT_FALSE(NetLevelDeltas().portals[1].empty());

	Depart(LeaveReasonNormal);
	EXPECT_FALSE(Remote()._pActive);
	EXPECT_EQ(portalMissiles(), 0) << "the portal missile is gone";
	EXPECT_FALSE(Portals[1].open) << "and its record closed";
	EXPECT_TRUE(NetLevelDeltas().portals[1].empty()) << "and so is its delta entry";
	SetPlayerDepartureHooks({});
	NetSlots = {};
	NetGame = {};
	InitPortals();
	CurrentLevel = savedLevel;
	MissileDataTable.clear();
	MissileSpriteTable.clear();
}

TEST_F(RemoteItemTest, ALockstepPeerRunningThePortalsLevelTakesItsMissileFromItsOwnRunOfTheCastNotFromTheReport)
{
	const auto portalMissiles = [] {
		return std::count_if(Missiles.begin(), Missiles.end(), [](const Missile &missile) { return missile.missileId == MissileID::TownPortal && missile.source == 1; });
	};
	const auto savedLevel = CurrentLevel;
	CurrentLevel = level;
	const bool wasMultiplayer = std::exchange(MultiplayerFlag, true);
	ASSERT_TRUE(IsLockstepNetGame());
	test::InstallSampleMissileTables();
	test::InstallPortalMissileKinds(2);
	InitPortals();
	const std::vector<uint8_t> report = EncodeCommandRecord(CmdActivatePortal, 40, 41, { level, static_cast<int32_t>(CurrentLevelType), 0, 0 });
	// The report of a peer running ahead comes before this peer's run of the cast made the missile: the
	// portal is recorded, and the missile is left to the cast.
	ParseNetCommand(1, report);
	EXPECT_TRUE(Portals[1].open);
	EXPECT_EQ(NetLevelDeltas().portals[1], (DeltaPortal { 40, 41, level, static_cast<uint8_t>(CurrentLevelType), 0 }));
	EXPECT_EQ(portalMissiles(), 0) << "the report made a missile of its own";
	// Once the cast made it, a report that comes after leaves it alone.
	AddPortalMissile(1, { 40, 41 }, true);
	ParseNetCommand(1, report);
	EXPECT_EQ(portalMissiles(), 1);
	Missiles.clear();
	MultiplayerFlag = wasMultiplayer;
	InitPortals();
	CurrentLevel = savedLevel;
	MissileDataTable.clear();
	MissileSpriteTable.clear();
}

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
	remote.position.tile = Missiles.front().position.tile;
	const std::vector<uint8_t> warp = EncodeCommandRecord(CmdWarp, 0, 0, { 1, 0, 0, 0 });
	// The report of the hero's peer running ahead comes before this peer's tick: the hero stays.
	ParseNetCommand(1, warp);
	EXPECT_EQ(remote.plrlevel, level);
	EXPECT_FALSE(remote._pChangingLevel);
	// On the tick it stands on the portal it steps in here too, and this peer reports nothing.
	SetMode(remote, PlayerMode::Stand);
	GetMultiplayerServices().queuedCommands.clear();
	ProcessTownPortal(Missiles.front());
	EXPECT_EQ(ModeOf(remote), PlayerMode::NewLevel);
	EXPECT_TRUE(std::none_of(GetMultiplayerServices().queuedCommands.begin(), GetMultiplayerServices().queuedCommands.end(),
	    [](const NetCommand &command) { return command.id == CmdWarp; }));
	// A report that comes after leaves it on its way to the town, as the step left it (a second warp
	// through the portal from the town would lead back to the portal's level).
	SetPortalRecord(1, true, TileOf(remote), level, CurrentLevelType, false);
	remote.plrlevel = 0;
	remote._pChangingLevel = true;
	ParseNetCommand(1, warp);
	EXPECT_EQ(remote.plrlevel, 0);
	// Outside a lockstep game the hero goes on the report alone.
	MultiplayerFlag = false;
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

TEST_F(RemoteItemTest, AWornOutPieceIsTakenOffOnItsReportOnlyWhereTheHerosLevelIsNotRunAndATakeOffEverywhere)
{
	constexpr int Head = static_cast<int>(BodySlot::Head);
	MultiplayerServices &services = GetMultiplayerServices();
	const bool wasMultiplayer = std::exchange(MultiplayerFlag, true);
	ASSERT_TRUE(IsLockstepNetGame());
	// The owner wears its helm out: its report is marked as a wear-out in a lockstep game alone.
	Player &hero = arena.Hero();
	for (const bool lockstep : { true, false }) {
		MultiplayerFlag = lockstep;
		hero._pEquipment[Head] = MadeItem(5);
		hero._pEquipment[Head].durability = 1;
		services.queuedCommands.clear();
		EXPECT_TRUE(WearEquippedItem(hero, BodySlot::Head));
		EXPECT_TRUE(hero._pEquipment[Head].isEmpty());
		ASSERT_EQ(services.queuedCommands.size(), 1u);
		EXPECT_EQ(services.queuedCommands.front().id, CmdRemoveEquipment);
		EXPECT_EQ(services.queuedCommands.front().params[0], Head | (lockstep ? WornOutEquipmentMark : 0)) << "lockstep " << lockstep;
	}
	MultiplayerFlag = true;
	// Another hero's helm, one blow from breaking, on this peer.
	Player &remote = Remote();
	struct Case {
		const char *what;
		uint8_t slotByte;
		bool onThisLevel;
		bool lockstep;
		bool removed;
	};
	const Case cases[] = {
		{ "worn out, this peer runs the level (behind the owner)", Head | WornOutEquipmentMark, true, true, false },
		{ "worn out, the hero on another level", Head | WornOutEquipmentMark, false, true, true },
		{ "worn out, outside a lockstep game", Head | WornOutEquipmentMark, true, false, true },
		{ "taken off on this level", Head, true, true, true },
		{ "worn out past the body slots", NumBodySlots | WornOutEquipmentMark, true, true, false },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		MultiplayerFlag = c.lockstep;
		remote.plrlevel = c.onThisLevel ? level : static_cast<uint8_t>(level + 1);
		remote._pEquipment[Head] = MadeItem(6);
		remote._pEquipment[Head].durability = 1;
		ParseNetCommand(1, std::vector<uint8_t> { CmdRemoveEquipment, c.slotByte });
		EXPECT_EQ(remote._pEquipment[Head].isEmpty(), c.removed);
	}
	// The peer behind wears it out on its own tick of the blow.
	MultiplayerFlag = true;
	remote.plrlevel = level;
	ParseNetCommand(1, std::vector<uint8_t> { CmdRemoveEquipment, Head | WornOutEquipmentMark });
	ASSERT_FALSE(remote._pEquipment[Head].isEmpty());
	EXPECT_TRUE(WearEquippedItem(remote, BodySlot::Head));
	EXPECT_TRUE(remote._pEquipment[Head].isEmpty());
	MultiplayerFlag = wasMultiplayer;
}

TEST_F(RemoteItemTest, TheLevelsOwnerGrantsAFloorItemOnceAndTheGrantMovesItOnlyOnItsLevel)
{
	const Point tile = FreeTileNear(TileOf(Remote()), 2);
	const Item cap = MadeItem(501);
	const NetItem packed = PrepareItemForNetwork(cap);
	NetMessageBuffer &sent = GetMultiplayerServices().highPriorityMessages;

	// The local hero owns the level: the first request is granted to everybody and the item leaves the floor.
	int slot = OnFloor(cap, tile);
	NetLevelDeltas().DeltaAddItem(level, static_cast<uint8_t>(tile.x), static_cast<uint8_t>(tile.y), packed);
	EXPECT_EQ(ParseNetCommand(1, GroundItemRecord(CmdRequestGetItem, 1, 1, slot, level, tile, packed)), 37u);
	EXPECT_FALSE(IsOnFloor(cap));
	const std::size_t granted = sent.used();
	EXPECT_EQ(granted, 1u + 37u) << "one grant";
	const DeltaItem *entry = DeltaEntryOf(level, 501);
	ASSERT_NE(entry, nullptr);
	EXPECT_EQ(entry->state(), DeltaItemTaken) << "the owner's delta knows the item is taken";

	// A second request within 6 s finds the grant's record: no second grant, even with the item on the floor again.
	slot = OnFloor(cap, tile);
	ParseNetCommand(1, GroundItemRecord(CmdRequestAutoGetItem, 1, 1, slot, level, tile, packed));
	EXPECT_EQ(sent.used(), granted);
	EXPECT_TRUE(IsOnFloor(cap));
	ForgetItemPickup(cap.seed, cap.createInfo, cap.IDidx);
	RemoveFloorItem(slot);

	// A request for an item that is not on the owner's floor yet is not granted now; it is asked again ten
	// ticks later, as this machine's own, and granted once the item is there.
	const Item late = MadeItem(502);
	ParseNetCommand(1, GroundItemRecord(CmdRequestGetItem, 1, 1, slot, level, tile, PrepareItemForNetwork(late)));
	EXPECT_EQ(sent.used(), granted);
	const uint32_t now = static_cast<uint32_t>(MultiplayerServices::CurrentTimeMs());
	const uint32_t tenTicks = 10 * static_cast<uint32_t>(GetMultiplayerServices().TickDelay());
	RunDueFloorItemRecords(now + tenTicks / 2);
	EXPECT_EQ(sent.used(), granted) << "not due yet";
	(void)OnFloor(late, tile);
	RunDueFloorItemRecords(now + tenTicks + 1000);
	EXPECT_EQ(sent.used(), 2 * granted) << "granted on the second try";
	EXPECT_FALSE(IsOnFloor(late));

	// A request still unanswered 5 s after its first try becomes the discard of its item, everywhere.
	const Item lost = MadeItem(505);
	NetLevelDeltas().DeltaAddItem(level, static_cast<uint8_t>(tile.x), static_cast<uint8_t>(tile.y), PrepareItemForNetwork(lost));
	std::vector<uint8_t> old = GroundItemRecord(CmdRequestGetItem, 1, 1, 0, level, tile, PrepareItemForNetwork(lost));
	const uint32_t firstTry = now - 6000;
	std::memcpy(&old[7], &firstTry, sizeof(firstTry));
	ParseNetCommand(1, old);
	EXPECT_EQ(sent.used(), 3 * granted) << "the discard goes to everybody";
	const DeltaItem *discarded = DeltaEntryOf(level, 505);
	ASSERT_NE(discarded, nullptr);
	EXPECT_EQ(discarded->state(), DeltaItemTaken) << "and is gone from the level's delta";
	RunDueFloorItemRecords(now + 60000);
	EXPECT_EQ(sent.used(), 3 * granted) << "nothing more is tried";
	std::vector<uint8_t> records;
	std::size_t room = NetMessageBuffer::Capacity;
	sent.TakeInto(records, room);
	ASSERT_EQ(records.size(), 3 * 37u);
	const std::span<const uint8_t> discard = std::span<const uint8_t>(records).last(37);
	uint32_t discardTime = 1;
	std::memcpy(&discardTime, &discard[7], sizeof(discardTime));
	EXPECT_EQ(discard[0], CmdDiscardGroundItem);
	EXPECT_EQ(discard[1], MyPlayerId) << "from this machine";
	EXPECT_EQ(discardTime, 0u) << "a discard carries no time of a first try";

	// Another machine's grant to the remote player: on another level nothing moves here, on this one the item goes.
	const Item other = MadeItem(503);
	const NetItem otherPacked = PrepareItemForNetwork(other);
	slot = OnFloor(other, tile);
	NetLevelDeltas().DeltaAddItem(level + 1, static_cast<uint8_t>(tile.x), static_cast<uint8_t>(tile.y), otherPacked);
	NetLevelDeltas().DeltaAddItem(level, static_cast<uint8_t>(tile.x), static_cast<uint8_t>(tile.y), otherPacked);
	ParseNetCommand(1, GroundItemRecord(CmdGetItem, 1, 1, slot, level + 1, tile, otherPacked));
	EXPECT_TRUE(IsOnFloor(other)) << "a grant on another level";
	ParseNetCommand(1, GroundItemRecord(CmdGetItem, 1, 1, slot, level, tile, otherPacked));
	EXPECT_FALSE(IsOnFloor(other));

	// A grant to the local player whose item is gone from this floor gives it nothing.
	test::ClearBelongings(arena.Hero());
	const Item gone = MadeItem(504);
	NetLevelDeltas().DeltaAddItem(level, static_cast<uint8_t>(tile.x), static_cast<uint8_t>(tile.y), PrepareItemForNetwork(gone));
	ParseNetCommand(1, GroundItemRecord(CmdAutoGetItem, 1, 0, 0, level, tile, PrepareItemForNetwork(gone)));
	EXPECT_EQ(arena.Hero()._pNumInv, 0);
	EXPECT_FALSE(IsOnFloor(gone));
}

TEST_F(RemoteItemTest, APutItemLandsOnTheNearestFreeTileWhichTheDeltaRecordsAndAFullFloorTakesNothing)
{
	const Point tile = FreeTileNear(TileOf(Remote()), 2);
	const int blocker = OnFloor(MadeItem(600), tile);
	ASSERT_EQ(FloorItems.FloorItemSlots[blocker].position, tile);
	const Point expected = FindFreeItemTile(tile);
	ASSERT_NE(expected, tile);
	const Item cap = MadeItem(601);
	ParseNetCommand(1, EncodeItemAtCommand(CmdPutItem, static_cast<uint8_t>(tile.x), static_cast<uint8_t>(tile.y), PrepareItemForNetwork(cap)));
	const int index = FindGroundItemIndex(cap.seed, cap.IDidx, cap.createInfo);
	ASSERT_GE(index, 0);
	EXPECT_EQ(FloorItems.FloorItemSlots[FloorItems.ActiveFloorItems[index]].position, expected);
	const DeltaItem *entry = DeltaEntryOf(level, 601);
	ASSERT_NE(entry, nullptr);
	EXPECT_EQ(Point(entry->x(), entry->y()), expected) << "the delta records where it landed, not the tile asked for";

	// A sender elsewhere puts nothing on this floor; its own level's delta takes the tile asked for.
	Remote().plrlevel = static_cast<uint8_t>(level + 1);
	const Item far = MadeItem(602);
	ParseNetCommand(1, EncodeItemAtCommand(CmdPutItem, static_cast<uint8_t>(tile.x), static_cast<uint8_t>(tile.y), PrepareItemForNetwork(far)));
	EXPECT_FALSE(IsOnFloor(far));
	entry = DeltaEntryOf(level + 1, 602);
	ASSERT_NE(entry, nullptr);
	EXPECT_EQ(Point(entry->x(), entry->y()), tile);
	Remote().plrlevel = level;

	// With 127 items on the floor a put item lands nowhere and the delta is not written.
	for (uint32_t seed = 700; FloorItems.ActiveFloorItemCount < MaxFloorItems; ++seed)
		ASSERT_GE(PlaceItemOnGround(MadeItem(seed), FindFreeItemTile(tile)), 0);
	EXPECT_EQ(SyncDropItem(tile, test::HeroItem::Cap, 3, 900, {}), -1);
	const Item full = MadeItem(901);
	ParseNetCommand(1, EncodeItemAtCommand(CmdPutItem, static_cast<uint8_t>(tile.x), static_cast<uint8_t>(tile.y), PrepareItemForNetwork(full)));
	EXPECT_EQ(DeltaEntryOf(level, 901), nullptr);
}

TEST_F(RemoteItemTest, AnItemAnotherPlayerPutsDownLeavesThatPlayersHandAsThisMachineKnowsIt)
{
	// A lockstep pick-up into the hand is carried out by every peer, so this machine's copy of the sender
	// holds the cap it then puts down: afterwards it lies on the floor and is no longer in that hand.
	const Point tile = FreeTileNear(TileOf(Remote()), 2);
	const Item cap = MadeItem(610);
	Remote()._pHeldItem = cap;
	ParseNetCommand(1, EncodeItemAtCommand(CmdPutItem, static_cast<uint8_t>(tile.x), static_cast<uint8_t>(tile.y), PrepareItemForNetwork(cap)));
	EXPECT_TRUE(IsOnFloor(cap));
	EXPECT_TRUE(Remote()._pHeldItem.isEmpty()) << "the cap would exist twice, in the hand and on the floor";

	// A put of another item leaves what the hand holds.
	const Item held = MadeItem(611);
	Remote()._pHeldItem = held;
	const Item other = MadeItem(612);
	ParseNetCommand(1, EncodeItemAtCommand(CmdSyncPutItem, static_cast<uint8_t>(tile.x), static_cast<uint8_t>(tile.y), PrepareItemForNetwork(other)));
	EXPECT_TRUE(IsOnFloor(other));
	EXPECT_TRUE(Remote()._pHeldItem.keyAttributesMatch(held.seed, held.IDidx, held.createInfo));
}

TEST_F(RemoteItemTest, TheLocalPlayersOwnPutLandsBesideItsHeroAndItsLevelsDeltaRecordsIt)
{
	const LocalCommandHandler previous = SetLocalCommandHandler(ApplyLocalPlayerCommand);
	const bool wasMultiplayer = MultiplayerFlag;
	MultiplayerFlag = true;
	Player &hero = arena.Hero();
	const Point from = TileOf(hero);
	const Point east { from.x + 1, from.y };
	const std::optional<Point> drop = FindItemDropPosition(from, GetDirection(from.x, from.y, east.x, east.y));
	ASSERT_TRUE(drop.has_value());
	MultiplayerServices &net = GetMultiplayerServices();

	// The put lands beside the hero toward the named tile, and the delta records that tile.
	const Item cap = MadeItem(610);
	net.SendItemCommandAt(true, CmdPutItem, east.x, east.y, cap);
	const int index = FindGroundItemIndex(cap.seed, cap.IDidx, cap.createInfo);
	ASSERT_GE(index, 0) << "the item the local player put is on its floor";
	const Point landed = FloorItems.FloorItemSlots[FloorItems.ActiveFloorItems[index]].position;
	EXPECT_EQ(landed, *drop);
	const DeltaItem *entry = DeltaEntryOf(level, 610);
	ASSERT_NE(entry, nullptr) << "its own level's delta records its put";
	EXPECT_EQ(entry->state(), DeltaItemPut);
	EXPECT_EQ(Point(entry->x(), entry->y()), landed);

	// The hero on another level puts nothing on this floor; that level's delta takes the named tile.
	hero.plrlevel = static_cast<uint8_t>(level + 1);
	const Item far = MadeItem(611);
	net.SendItemCommandAt(true, CmdPutItem, east.x, east.y, far);
	EXPECT_FALSE(IsOnFloor(far));
	entry = DeltaEntryOf(level + 1, 611);
	ASSERT_NE(entry, nullptr);
	EXPECT_EQ(Point(entry->x(), entry->y()), east);
	hero.plrlevel = level;

	// With 127 items on the floor nothing lands and no delta is written.
	for (uint32_t seed = 700; FloorItems.ActiveFloorItemCount < MaxFloorItems; ++seed)
		ASSERT_GE(PlaceItemOnGround(MadeItem(seed), FindFreeItemTile(from)), 0);
	const Item full = MadeItem(612);
	net.SendItemCommandAt(true, CmdPutItem, east.x, east.y, full);
	EXPECT_EQ(DeltaEntryOf(level, 612), nullptr);
	EXPECT_EQ(PendingPutItemCount(), 0u) << "outside a Survivors co-op hunt the item is not kept";

	// The authority of a Survivors co-op hunt keeps it until a tile near its hero is free.
	AsyncMode.enabled = true;
	CurrentGameData.syncMode = HostAuthoritativeSyncMode;
	SurvivorsModeActive = true;
	ASSERT_TRUE(IsAsyncNetActive() && IsWorldAuthority());
	AsyncEngine().Reset(0, 0);
	const Item kept = MadeItem(614);
	net.SendItemCommandAt(true, CmdPutItem, east.x, east.y, kept);
	EXPECT_EQ(PendingPutItemCount(), 0u) << "the authority's own put waits for its engine";
	AsyncEngine().ApplyQueuedCommands(AuthorityApplyPlayerCommand);
	EXPECT_EQ(PendingPutItemCount(), 1u);
	EXPECT_EQ(DeltaEntryOf(level, 614), nullptr) << "not on the floor yet";
	RemoveFloorItem(FloorItems.ActiveFloorItems[0]);
	PlacePendingPutItems();
	EXPECT_TRUE(IsOnFloor(kept));
	EXPECT_EQ(PendingPutItemCount(), 0u);
	SurvivorsModeActive = false;
	AsyncMode.enabled = false;
	CurrentGameData.syncMode = 0;

	// A solo game keeps no deltas; the put still lands.
	for (int i = FloorItems.ActiveFloorItemCount - 1; i >= 0; --i)
		RemoveFloorItem(FloorItems.ActiveFloorItems[i]);
	MultiplayerFlag = false;
	const Item solo = MadeItem(613);
	net.SendItemCommandAt(true, CmdPutItem, east.x, east.y, solo);
	EXPECT_TRUE(IsOnFloor(solo));
	EXPECT_EQ(DeltaEntryOf(level, 613), nullptr);
	MultiplayerFlag = wasMultiplayer;
	SetLocalCommandHandler(previous);
}

TEST_F(RemoteItemTest, ABelongingsChangeIsRefusedOutsideItsSlotsAndWhereTheItemWouldNotFit)
{
	Player &remote = Remote();
	test::SizedItemServices sizes;
	ItemServices *previous = SetItemServices(&sizes);
	test::ClearBelongings(remote);
	Item bow;
	RecreateItem(remote, bow, test::HeroItem::Bow, 3, 88, 0, 0);
	ParseNetCommand(1, EncodeItemAtCommand(CmdInventoryChange, 19, 0, PrepareItemForNetwork(bow)));
	EXPECT_EQ(remote._pNumInv, 0) << "a 2 x 3 item at cell 19 would pass the grid's edge";
	ParseNetCommand(1, EncodeItemAtCommand(CmdInventoryChange, 18, 0, PrepareItemForNetwork(bow)));
	EXPECT_EQ(remote._pNumInv, 1);
	for (Item &item : remote._pEquipment)
		item.clear();
	ParseNetCommand(1, EncodeItemAtCommand(CmdEquipmentChange, 7, 0, PrepareItemForNetwork(bow)));
	for (const Item &item : remote._pEquipment)
		EXPECT_TRUE(item.isEmpty()) << "body slot 7 is none";
	SetItemServices(previous);
}

} // namespace
} // namespace morvellian

namespace morvellian {
namespace {

TEST_F(RemoteItemTest, WorldCommandsMirrorTheSendersWorldAndAlwaysReachItsLevelsDelta)
{
	Player &remote = Remote();
	Monster *monster = arena.AddMonster(FreeTileNear(TileOf(remote), 2));
	ASSERT_NE(monster, nullptr);
	const int index = static_cast<int>(monster - Monsters.data());

	// Damage never kills over the network: more than the monster's life leaves one point, also in the delta.
	monster->life = 10 * 64;
	NetLevelDeltas().GetDeltaLevel(level).monsters[static_cast<std::size_t>(index)].hitPoints = 10 * 64;
	ParseNetCommand(1, EncodeCommandRecord(CmdMonsterDamage, 0, 0, { index, 100 * 64, 0, 0 }));
	EXPECT_EQ(monster->life, 64);
	EXPECT_EQ(NetLevelDeltas().GetDeltaLevel(level).monsters[static_cast<std::size_t>(index)].hitPoints, 64);

	// A kill on another level leaves this level's monster alone and still reaches that level's delta.
	remote.plrlevel = static_cast<uint8_t>(level + 1);
	ParseNetCommand(1, EncodeCommandRecord(CmdMonsterDeath, 30, 31, { index, 0, 0, 0 }));
	EXPECT_EQ(monster->life, 64);
	const DeltaMonster &killed = NetLevelDeltas().GetDeltaLevel(level + 1).monsters[static_cast<std::size_t>(index)];
	EXPECT_EQ(killed.hitPoints, 0);
	EXPECT_EQ(killed.x, 30);
	EXPECT_EQ(killed.y, 31);
	remote.plrlevel = level;

	// A portal of level type 7 is none; type 1 opens the sender's portal record and delta.
	InitPortals();
	ParseNetCommand(1, EncodeCommandRecord(CmdActivatePortal, 40, 41, { level, 7, 0, 0 }));
	EXPECT_FALSE(Portals[1].open);
	EXPECT_TRUE(NetLevelDeltas().portals[1].empty());
	ParseNetCommand(1, EncodeCommandRecord(CmdActivatePortal, 40, 41, { level, 1, 0, 0 }));
	EXPECT_TRUE(Portals[1].open);
	EXPECT_EQ(NetLevelDeltas().portals[1], (DeltaPortal { 40, 41, level, 1, 0 }));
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
	EXPECT_EQ(ParseNetCommand(1, summon(200)), 14u);
	EXPECT_TRUE(NetLevelDeltas().GetDeltaLevel(level).spawnedMonsters.empty());
	remote.plrlevel = static_cast<uint8_t>(level + 1);
	EXPECT_EQ(ParseNetCommand(1, summon(150)), 14u);
	remote.plrlevel = level;
	EXPECT_EQ(ActiveMonsterCount, active);
	const DeltaLevel &elsewhere = NetLevelDeltas().GetDeltaLevel(level + 1);
	ASSERT_EQ(elsewhere.spawnedMonsters.count(150), 1u);
	EXPECT_EQ(elsewhere.spawnedMonsters.at(150).seed, 77u);
	EXPECT_EQ(elsewhere.monsters[150].x, 20);
	EXPECT_EQ(elsewhere.monsters[150].hitPoints, -1);

	// A door or object another player used is recorded for its level (operated there by every peer already).
	ParseNetCommand(1, EncodeCommandRecord(CmdOpenDoor, 30, 32, {}));
	EXPECT_EQ(NetLevelDeltas().GetDeltaLevel(level).objects[30 | (32 << 8)], CmdOpenDoor);
	remote.plrlevel = 0;
	ParseNetCommand(1, EncodeCommandRecord(CmdBreakObject, 31, 32, {}));
	EXPECT_EQ(NetLevelDeltas().GetDeltaLevel(0).objects.count(31 | (32 << 8)), 0u) << "the town keeps no record";
	remote.plrlevel = level;

	// Quests: only a quest of the table, a state up to 10 and not the local player's own echo.
	Quests = {};
	for (const std::vector<uint8_t> &bad : { EncodeQuestCommand(24, 2, true, 0, 0, 0), EncodeQuestCommand(5, 11, true, 0, 0, 0) })
		ParseNetCommand(1, bad);
	ParseNetCommand(0, EncodeQuestCommand(5, 2, true, 0, 0, 0));
	EXPECT_EQ(Quests[5].state, 0);
	ParseNetCommand(1, EncodeQuestCommand(5, 2, true, 4, 0, 0));
	EXPECT_EQ(Quests[5].state, 2);
	EXPECT_TRUE(Quests[5].logged);
	Quests = {};
}

} // namespace
} // namespace morvellian

namespace morvellian {
namespace {

uint64_t Mix(uint64_t hash, const void *data, std::size_t size)
{
	const auto *bytes = static_cast<const uint8_t *>(data);
	for (std::size_t i = 0; i < size; ++i)
		hash = (hash ^ bytes[i]) * 1099511628211ULL;
	return hash;
}

template <typename T>
uint64_t MixValue(uint64_t hash, const T &value)
{
	return Mix(hash, &value, sizeof(value));
}

/// What a command could change: the players' records, the monsters, the floor, the portals, the quests,
/// the level deltas, the chat log, the game messages and what waits to be sent.
uint64_t StateHash()
{
	uint64_t hash = 14695981039346656037ULL;
	for (const Player &player : PlayerTable) {
		hash = MixValue(hash, player._pActive);
		hash = MixValue(hash, player.plrlevel);
		hash = MixValue(hash, player._pOnSetLevel);
		hash = MixValue(hash, player.position.tile);
		hash = MixValue(hash, player._pMode);
		hash = MixValue(hash, player._pDestAction);
		hash = MixValue(hash, player._pDestParam1);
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
		for (const Item &item : player._pEquipment)
			hash = MixValue(hash, item.seed);
		for (const Item &item : player._pBelt)
			hash = MixValue(hash, item.seed);
	}
	hash = MixValue(hash, ActiveMonsterCount);
	for (std::size_t i = 0; i < ActiveMonsterCount; ++i) {
		const Monster &monster = Monsters[ActiveMonsters[i]];
		hash = MixValue(hash, monster.position.tile);
		hash = MixValue(hash, monster.life);
		hash = MixValue(hash, monster.mode);
		hash = MixValue(hash, monster.hitByPlayers);
	}
	hash = MixValue(hash, FloorItems.ActiveFloorItemCount);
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
	for (const auto &[level, delta] : deltas.levels()) {
		const std::vector<uint8_t> payload = LevelDeltaStore::LevelPayload(level, delta);
		hash = Mix(hash, payload.data(), payload.size());
	}
	const std::vector<uint8_t> portals = deltas.PortalAndQuestPayload();
	hash = Mix(hash, portals.data(), portals.size());
	hash = MixValue(hash, ChatLogLines().size());
	hash = MixValue(hash, PlayerMessages[0].text.size());
	hash = MixValue(hash, GetMultiplayerServices().highPriorityMessages.used());
	return hash;
}

TEST_F(RemoteItemTest, ACommandRefusedForItsParametersChangesNothing)
{
	Player &remote = Remote();
	Monster *monster = arena.AddMonster(FreeTileNear(TileOf(remote), 2));
	ASSERT_NE(monster, nullptr);
	const int index = static_cast<int>(monster - Monsters.data());
	const Point tile = FreeTileNear(TileOf(remote), 3);
	Item cap;
	RecreateItem(remote, cap, test::HeroItem::Cap, 3, 321, 0, 0);
	(void)PlaceItemOnGround(cap, tile);
	const NetItem packed = PrepareItemForNetwork(cap);
	NetItem unknownBase = packed;
	unknownBase[0] = 200;
	NetItem impossible = packed;
	impossible[3] = 0x80; // creation flags a level drop cannot have
	const auto record = [](uint8_t id, int32_t x, int32_t y, std::array<int32_t, 4> params) { return EncodeCommandRecord(id, x, y, params); };
	const auto param = [](uint8_t id, int32_t p1, int32_t p2 = 0) { return EncodeCommandRecord(id, 0, 0, { p1, p2, 0, 0 }); };
	std::vector<uint8_t> spawn200 = EncodeSummonCommand({ 20, 21, 0, 1, 0, 5, 1, 1 });
	spawn200[6] = 200;
	const auto damage = [](uint8_t target, uint32_t amount) {
		return std::vector<uint8_t> { CmdPlayerDamage, target, static_cast<uint8_t>(amount), static_cast<uint8_t>(amount >> 8),
			static_cast<uint8_t>(amount >> 16), static_cast<uint8_t>(amount >> 24), 0 };
	};
	struct Case {
		const char *what;
		uint8_t sender;
		std::vector<uint8_t> record;
	};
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
		const uint64_t before = StateHash();
		EXPECT_EQ(ParseNetCommand(c.sender, c.record), c.record.size()) << c.what << ": the record is still consumed";
		EXPECT_EQ(StateHash(), before) << c.what;
	}
}

TEST_F(RemoteItemTest, AGolemCastComesOutOnlyOnTheMachineThatRunsTheCastersDungeonLevel)
{
	Player &remote = Remote();
	remote._pMaxMana = 30 * 64;
	const Point tile = FreeTileNear(TileOf(remote), 3);
	const std::vector<uint8_t> cast = EncodeCommandRecord(CmdSpawnGolem, tile.x, tile.y, { 0x0203, 0, 0, 0 });

	// Another machine runs the level (this one's hero is elsewhere), or the caster is in the town: nothing.
	arena.Hero().plrlevel = static_cast<uint8_t>(level + 1);
	uint64_t before = StateHash();
	EXPECT_EQ(ParseNetCommand(1, cast), cast.size());
	EXPECT_EQ(StateHash(), before) << "another machine runs the level";
	arena.Hero().plrlevel = level;
	remote.plrlevel = 0;
	before = StateHash();
	EXPECT_EQ(ParseNetCommand(1, cast), cast.size());
	EXPECT_EQ(StateHash(), before) << "a cast in the town";
	remote.plrlevel = level;

	// This machine runs the level: the caster's golem rises in its own record with the low byte as spell
	// level, and is announced to everybody.
	const std::size_t sent = GetMultiplayerServices().highPriorityMessages.used();
	EXPECT_EQ(ParseNetCommand(1, cast), cast.size());
	const Monster &golem = Monsters[1];
	EXPECT_TRUE(IsPlayerGolem(golem));
	EXPECT_EQ(golem.goalData3, 1) << "its owner";
	EXPECT_EQ(golem.tile(), tile);
	EXPECT_EQ(golem.maxLife, 2 * (30 * 64 / 3 + 320 * 3)) << "spell level 3";
	EXPECT_EQ(GetMultiplayerServices().highPriorityMessages.used(), sent + 1 + 14) << "one summon announcement";
}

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
	DarazoDoorTile = door;
	DaRazoMonsterIndex = static_cast<int32_t>(guardian - Monsters.data());
	Quests = {};
	DarazoDoorOpen = 0;
	const std::vector<uint8_t> opened { CmdLevel24WallOpened };

	// Seen from another level the wall only counts as open and its quest as done.
	EXPECT_EQ(ParseNetCommand(1, opened), 1u);
	EXPECT_EQ(Quests[Q_DARAZO].state, QuestDone);
	EXPECT_EQ(DarazoDoorOpen, 1);
	EXPECT_EQ(PieceMap[door.x][door.y], closed);
	EXPECT_EQ(guardian->life, 40 * 64);

	// On dungeon level 24 the wall's pieces open and the guardian is weakened, and only once.
	Quests = {};
	DarazoDoorOpen = 0;
	CurrentLevel = 24;
	EXPECT_EQ(ParseNetCommand(1, opened), 1u);
	EXPECT_EQ(PieceMap[door.x][door.y], 297);
	EXPECT_EQ(PieceMap[door.x][door.y - 1], 300);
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

TEST_F(RemoteItemTest, ATownEntranceOpensOnTheMapOfAMachineThatShowsTheTown)
{
	const std::vector<uint8_t> hive { CmdSecondTownEntranceOpened };
	const std::vector<uint8_t> crypt { CmdFirstTownEntranceOpened };
	const int triggers = TriggerCount;

	// A machine on a dungeon level leaves that level's map and triggers alone.
	const uint64_t before = StateHash();
	const uint16_t hivePiece = PieceMap[78][61];
	EXPECT_EQ(ParseNetCommand(1, hive), 1u);
	EXPECT_EQ(ParseNetCommand(1, crypt), 1u);
	EXPECT_EQ(StateHash(), before);
	EXPECT_EQ(PieceMap[78][61], hivePiece);
	EXPECT_EQ(TriggerCount, triggers);

	// In the town both entrances open on the map.
	const auto savedType = CurrentLevelType;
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

TEST_F(RemoteItemTest, InASurvivorsRunAttacksAndSpellsFireAtOnce)
{
	Player &remote = Remote();
	Monster *monster = arena.AddMonster(FreeTileNear(TileOf(remote), 2));
	ASSERT_NE(monster, nullptr);
	const int index = static_cast<int>(monster - Monsters.data());
	const Point target = FreeTileNear(TileOf(remote), 3);
	const std::vector<SpellData> savedSpells = SpellDataTable;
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
		StartStand(remote, Direction::South);
		ClearPlayerWalkPath(remote);
		SetDestAction(remote, DestAction::None);
		EXPECT_EQ(ParseNetCommand(1, c.record), c.record.size()) << c.what;
		EXPECT_EQ(ModeOf(remote), c.mode) << c.what;
		EXPECT_EQ(remote._pDestAction, -1) << c.what << ": no queued action";
		EXPECT_EQ(remote._pWalkPath[0], -1) << c.what << ": no walk";
	}
	EXPECT_EQ(remote._pTempDir, 0) << "the last spell carried no direction";

	// The heroes of a run do not fight each other.
	StartStand(remote, Direction::South);
	for (const uint8_t id : { CmdAttackPlayer, CmdRangedAttackPlayer }) {
		const uint64_t before = StateHash();
		ParseNetCommand(1, EncodeCommandRecord(id, 0, 0, { 0, 0, 0, 0 }));
		EXPECT_EQ(StateHash(), before) << static_cast<int>(id);
	}
	SurvivorsModeActive = false;
	SpellDataTable = savedSpells;
}

TEST_F(RemoteItemTest, APutDownThatFindsTheTilesByTheHeroFullGivesItsItemBack)
{
	Player &hero = arena.Hero();
	test::ClearBelongings(hero);
	const LocalCommandHandler previous = SetLocalCommandHandler(ApplyLocalPlayerCommand);
	const Item cap = MadeItem(506);
	SetLastSentItem(cap);
	// The hand let go of the item when the put-down was sent; by the time it is carried out the floor is full.
	const int active = FloorItems.ActiveFloorItemCount;
	FloorItems.ActiveFloorItemCount = MaxFloorItems;
	ApplyLocalCommand({ CmdPutItem, true, static_cast<uint8_t>(hero.position.tile.x + 1), static_cast<uint8_t>(hero.position.tile.y), { 0, 0, 0, 0 } });
	FloorItems.ActiveFloorItemCount = active;
	ASSERT_EQ(hero._pNumInv, 1) << "back in the inventory";
	EXPECT_EQ(hero._pInventory[0].seed, 506u);
	EXPECT_FALSE(IsOnFloor(cap));
	SetLocalCommandHandler(previous);
}

TEST_F(RemoteItemTest, ALockstepPutLandsOnEveryPeerWhereThePuttersOwnPeerLaysIt)
{
	// Every lockstep peer carries the second player's put out on the same tick from the same world: its
	// own peer as the local player's put, every other one as a remote put. Both must lay the item alike,
	// also when the named tile was taken after the put was sent or the hero walked on meanwhile.
	const LocalCommandHandler previous = SetLocalCommandHandler(ApplyLocalPlayerCommand);
	MultiplayerFlag = true;
	ASSERT_TRUE(IsLockstepNetGame());
	Player &putter = Remote();
	const Point at = TileOf(putter);
	const Point beside = FreeTileNear(at, 1);
	const Point away = FreeTileNear(at, 3);
	ASSERT_NE(beside, at);
	ASSERT_NE(away, at);
	struct Case {
		const char *name;
		Point named;
		bool blockNamed;
		bool fullFloor;
	};
	const Case cases[] = {
		{ "the named tile taken meanwhile", beside, true, false },
		{ "the hero three tiles from the named tile", away, false, false },
		{ "no tile takes it", beside, false, true },
	};
	uint32_t seed = 620;
	for (const Case &row : cases) {
		SCOPED_TRACE(row.name);
		const Item cap = MadeItem(seed++);
		const std::vector<uint8_t> record = EncodeItemAtCommand(CmdPutItem, static_cast<uint8_t>(row.named.x), static_cast<uint8_t>(row.named.y), PrepareItemForNetwork(cap));
		int blocker = -1;
		if (row.blockNamed)
			blocker = OnFloor(MadeItem(seed++), row.named);
		// Where the item ends on one peer: its floor tile, or none when the hero has it.
		const auto outcome = [&]() -> std::optional<Point> {
			const int active = FloorItems.ActiveFloorItemCount;
			if (row.fullFloor)
				FloorItems.ActiveFloorItemCount = MaxFloorItems;
			const bool putterPeer = LocalPlayer() == &putter;
			if (putterPeer) {
				// The putter's hand let go of the item when it sent the put.
				SetLastSentItem(cap);
				ApplyLocalCommand({ CmdPutItem, true, static_cast<uint8_t>(row.named.x), static_cast<uint8_t>(row.named.y), { 0, 0, 0, 0 } });
			} else {
				// Another peer's copy of the putter still holds it until the put's tick.
				putter._pHeldItem = cap;
				ParseNetCommand(1, record);
			}
			if (row.fullFloor)
				FloorItems.ActiveFloorItemCount = active;
			const int index = FindGroundItemIndex(cap.seed, cap.IDidx, cap.createInfo);
			if (index < 0) {
				const bool carried = std::any_of(putter._pInventory, putter._pInventory + putter._pNumInv, [&](const Item &item) { return item.seed == cap.seed; })
				    || putter._pHeldItem.seed == cap.seed;
				EXPECT_TRUE(carried) << (putterPeer ? "the putter's peer" : "another peer") << " lost the item";
				return std::nullopt;
			}
			const int slot = FloorItems.ActiveFloorItems[index];
			const Point landed = FloorItems.FloorItemSlots[slot].position;
			RemoveFloorItem(slot);
			return landed;
		};
		test::ClearBelongings(putter);
		SetLocalPlayer(&putter);
		MyPlayerId = 1;
		const std::optional<Point> own = outcome();
		SetLocalPlayer(&arena.Hero());
		MyPlayerId = 0;
		test::ClearBelongings(putter);
		const std::optional<Point> other = outcome();
		EXPECT_EQ(other, own) << "another peer lays the item where the putter's own peer laid it";
		if (row.blockNamed) {
			ASSERT_TRUE(own.has_value());
			EXPECT_NE(FindFreeItemTile(row.named), *own) << "the fixture shows the fault: the free tile nearest to the named one is another";
		}
		if (blocker >= 0)
			RemoveFloorItem(blocker);
	}
	test::ClearBelongings(putter);
	MultiplayerFlag = false;
	SetLocalCommandHandler(previous);
}

TEST_F(RemoteItemTest, APickUpIntoAFullHandLaysTheHeldItemDownOnEveryMachineAndInLockstepOnTheTick)
{
	// The second player holds a cap and picks another one up into the hand. Its own machine lays the held
	// cap on the echo of its put (70); in a lockstep game every other peer carries the pick-up out on the
	// same tick and must lay it there alike, not a second time when the put arrives.
	const LocalCommandHandler previous = SetLocalCommandHandler(ApplyLocalPlayerCommand);
	Player &picker = Remote();
	const Point at = TileOf(picker);
	const Point beside = FreeTileNear(at, 1);
	ASSERT_NE(beside, at);
	const auto copiesOnFloor = [](const Item &item) {
		int copies = 0;
		for (int i = 0; i < FloorItems.ActiveFloorItemCount; ++i)
			copies += FloorItems.FloorItemSlots[FloorItems.ActiveFloorItems[i]].keyAttributesMatch(item.seed, item.IDidx, item.createInfo) ? 1 : 0;
		return copies;
	};
	struct Case {
		const char *name;
		bool lockstep;
		bool fullFloor;
	};
	uint32_t seed = 640;
	for (const Case row : { Case { "lockstep", true, false }, Case { "lockstep, the floor full before the pick-up", true, true }, Case { "a solo game", false, false } }) {
		SCOPED_TRACE(row.name);
		MultiplayerFlag = row.lockstep;
		ASSERT_EQ(IsLockstepNetGame(), row.lockstep);
		const Item held = MadeItem(seed++);
		const Item picked = MadeItem(seed++);
		const std::vector<uint8_t> put = EncodeItemAtCommand(CmdSyncPutItem, static_cast<uint8_t>(at.x), static_cast<uint8_t>(at.y), PrepareItemForNetwork(held));
		// Where the held cap lies on one peer right after the pick-up, and after the put's arrival there.
		const auto outcome = [&](bool pickerPeer) -> std::optional<Point> {
			const int slot = OnFloor(picked, beside);
			std::vector<int> fillers;
			for (uint32_t filler = 900; row.fullFloor && FloorItems.ActiveFloorItemCount < MaxFloorItems; ++filler)
				fillers.push_back(OnFloor(MadeItem(filler), FindFreeItemTile(FreeTileNear(at, 4))));
			picker._pHeldItem = held;
			PickUpGroundItem(picker, slot);
			EXPECT_TRUE(picker._pHeldItem.keyAttributesMatch(picked.seed, picked.IDidx, picked.createInfo));
			EXPECT_FALSE(IsOnFloor(picked));
			EXPECT_EQ(copiesOnFloor(held), 1) << (pickerPeer ? "the picker's machine" : "another peer") << " lays the held cap on the pick-up";
			std::optional<Point> landed;
			if (const int index = FindGroundItemIndex(held.seed, held.IDidx, held.createInfo); index >= 0)
				landed = FloorItems.FloorItemSlots[FloorItems.ActiveFloorItems[index]].position;
			if (!pickerPeer) {
				ParseNetCommand(1, put);
				EXPECT_EQ(copiesOnFloor(held), 1) << "the put's arrival lays no second copy";
				const DeltaItem *entry = DeltaEntryOf(level, held.seed);
				EXPECT_TRUE(entry != nullptr && landed && Point(entry->x(), entry->y()) == *landed) << "the delta records where the cap lies";
			}
			for (int i = FloorItems.ActiveFloorItemCount - 1; i >= 0; --i)
				RemoveFloorItem(FloorItems.ActiveFloorItems[i]);
			picker._pHeldItem.clear();
			NetLevelDeltas().Clear();
			return landed;
		};
		SetLocalPlayer(&picker);
		MyPlayerId = 1;
		const std::optional<Point> own = outcome(true);
		SetLocalPlayer(&arena.Hero());
		MyPlayerId = 0;
		ASSERT_TRUE(own.has_value());
		if (row.lockstep) {
			EXPECT_EQ(outcome(false), own) << "another peer lays the cap where the picker's machine laid it";
		}
	}
	MultiplayerFlag = false;
	SetLocalCommandHandler(previous);
}

TEST_F(RemoteItemTest, AReportedDoorOrObjectIsCarriedOutHereOnceAndRecordedForItsLevel)
{
	Player &remote = Remote();
	const auto at = [](uint8_t id, Point tile) { return EncodeCommandRecord(id, tile.x, tile.y, {}); };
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
	ASSERT_EQ(door->param4, 0);

	// Another player's door opens here and its level records it; a second report of the same opening, or
	// the local player's own report of a closing, changes nothing more.
	EXPECT_EQ(ParseNetCommand(1, at(CmdOpenDoor, doorTile)), 3u);
	EXPECT_EQ(door->param4, 1);
	EXPECT_EQ(recorded(level, doorTile), CmdOpenDoor);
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
	EXPECT_EQ(recorded(level, doorTile), CmdCloseDoor);

	// From another level only that level's record changes.
	remote.plrlevel = static_cast<uint8_t>(level + 1);
	ParseNetCommand(1, at(CmdCloseDoor, doorTile));
	EXPECT_EQ(door->param4, 1);
	EXPECT_EQ(recorded(level + 1, doorTile), CmdCloseDoor);
	remote.plrlevel = level;

	// A barrel another player broke breaks here (its item, when it has one, comes from its own seed).
	DungeonObject *barrel = SpawnObject(OBJ_BARREL, FreeTileNear(TileOf(remote), 2));
	ASSERT_NE(barrel, nullptr);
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
	MultiplayerFlag = true;
	EXPECT_EQ(ParseNetCommand(1, at(CmdBreakObject, early->position)), 3u);
	MultiplayerFlag = false;
	EXPECT_EQ(early->selectionRegion, 3);
	EXPECT_EQ(recorded(level, early->position), CmdBreakObject);

	// A shrine this machine already saw used (a lockstep peer runs the user's action itself) is not used
	// again: not even the game's random state moves.
	DungeonObject *shrine = SpawnObject(OBJ_GOATSHRINE, FreeTileNear(TileOf(remote), 3));
	ASSERT_NE(shrine, nullptr);
	shrine->selectionRegion = 0;
	const uint32_t random = GetGameRandomState();
	const int32_t param1 = shrine->param1;
	ParseNetCommand(1, at(CmdOperateObject, shrine->position));
	EXPECT_EQ(GetGameRandomState(), random);
	EXPECT_EQ(shrine->param1, param1);
	ClearObjects();
	ObjectDataTable.clear();
}

} // namespace
} // namespace morvellian
