#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "chat/chat_log.hpp"
#include "game/remote_commands.hpp"
#include "monsters/tile_tests.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "fixtures/players/hero_fixtures.hpp"
#include "players/player.hpp"
#include "players/player_map.hpp"
#include "players/player_modes.hpp"
#include "player_actions/hero_creation.hpp"
#include "player_actions/walk_paths.hpp"
#include "world/spell_data.hpp"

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
	NetPacketHeader header = MakePlayerPacketHeader(remote);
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
	NetPacketHeader walking = MakePlayerPacketHeader(remote);
	EXPECT_EQ(Point(walking.targetX, walking.targetY), GetPlayerPathDestination(remote));
	EXPECT_NE(Point(walking.targetX, walking.targetY), Point(0, 0));
	for (const SpellID spell : { SpellID::Phasing, SpellID::Teleport, SpellID::Warp, SpellID::Firebolt }) {
		SetMode(remote, PlayerMode::Spell);
		remote._pExecutedSpell.spellId = spell;
		walking = MakePlayerPacketHeader(remote);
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
	const std::vector<SpellData> savedSpells = SpellsData;
	SpellsData.assign(40, SpellData {});
	// A spell id above 51 is refused, a known one queues the spell on the sender.
	ApplyRemoteCommand(1, EncodeCommandRecord(CmdSpellAtTile, target.x, target.y, { 52, 1, 0, 0 }));
	EXPECT_EQ(remote._pDestAction, -1);
	ApplyRemoteCommand(1, EncodeCommandRecord(CmdSpellAtTile, target.x, target.y, { 1, 1, 0, 0 }));
	EXPECT_EQ(remote._pDestAction, static_cast<int8_t>(DestAction::SpellTile));
	EXPECT_EQ(hero._pDestAction, -1);
	SpellsData = savedSpells;

	ClearChatLog();
	std::vector<uint8_t> chat { CmdChatMessage };
	for (const char c : std::string("hello"))
		chat.push_back(static_cast<uint8_t>(c));
	chat.push_back(0);
	ApplyRemoteCommand(1, chat);
	ASSERT_EQ(ChatLogLines().size(), 1u);
	EXPECT_EQ(ChatLogLines()[0].text, "hello");
	EXPECT_NE(ChatLogLines()[0].prefix.find("Remote"), std::string::npos);

	// A sender outside the table, and a record of the wrong size, change nothing.
	SetDestAction(remote, DestAction::None);
	ApplyRemoteCommand(4, EncodeCommandRecord(CmdAttackTile, target.x, target.y, {}));
	std::vector<uint8_t> longWalk = EncodeCommandRecord(CmdAttackTile, target.x, target.y, {});
	longWalk.push_back(0);
	ApplyRemoteCommand(1, longWalk);
	EXPECT_EQ(remote._pDestAction, -1);
}

} // namespace
} // namespace morvellian
