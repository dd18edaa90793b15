#pragma once
// The fixtures of the remote commands' tests: the arena's hero with a second player in slot 1, and with
// the level deltas and the queued messages cleared for the item and world commands, with the floor
// item records and delta entries those look at.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "fixtures/players/hero_fixtures.hpp"
#include "floor/floor_items.hpp"
#include "game/remote_commands.hpp"
#include "item_generation/item_recreation.hpp"
#include "monsters/tile_tests.hpp"
#include "multiplayer/game_data.hpp"
#include "multiplayer/level_delta.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "multiplayer/net_command.hpp"
#include "multiplayer/net_events.hpp"
#include "player_actions/hero_creation.hpp"
#include "player_actions/walk_paths.hpp"
#include "players/player.hpp"
#include "players/player_map.hpp"
#include "players/player_modes.hpp"

namespace morvellian::test {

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

/// A floor item record (35, 36, 7, 8, 69): master, picker, floor slot, delta level, tile, time 0, item.
inline std::vector<uint8_t> GroundItemRecord(uint8_t id, uint8_t master, uint8_t picker, int slot, uint8_t level, Point tile, const NetItem &item)
{
	std::vector<uint8_t> record { id, master, picker, static_cast<uint8_t>(slot), level, static_cast<uint8_t>(tile.x), static_cast<uint8_t>(tile.y), 0, 0,
		0, 0 };
	record.insert(record.end(), item.begin(), item.end());
	return record;
}

/// The delta entry of the level holding the item's seed, or null.
inline const DeltaItem *DeltaEntryOf(uint8_t level, uint32_t seed)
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

} // namespace morvellian::test
