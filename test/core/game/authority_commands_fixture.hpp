#pragma once
// The authority with a second, remote player in slot 1 whose inputs it carries out: the fixture of the
// authority's command tests, its recorder of pickups and talks, and the hash of its world.

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

#include "fixtures/players/hero_fixtures.hpp"
#include "floor/floor_items.hpp"
#include "floor_pickup_fixture.hpp"
#include "game/authority_commands.hpp"
#include "monsters/monster_movement.hpp"
#include "multiplayer/async_net.hpp"
#include "multiplayer/game_data.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "multiplayer/net_command.hpp"
#include "player_actions/action_world.hpp"
#include "player_actions/hero_creation.hpp"
#include "players/player.hpp"
#include "utils/fnv1a.hpp"
#include "world_snapshot/world_capture.hpp"
#include "world_snapshot/world_snapshot.hpp"

namespace morvellian::test {

/// Records the pickups the authority carries out instead of performing them.
struct PickupRecorder final : ActionWorldServices {
	void PickUpFloorItem(Player &player, int floorItem, bool toHand, bool forRemotePlayer) override
	{
		pickups.push_back({ &player - PlayerTable.data(), floorItem, toHand, forRemotePlayer });
	}
	void TalkToTownerIfNear(Player &, int towner) override { talks.push_back(towner); }
	std::vector<int> talks;
	struct Pickup {
		std::ptrdiff_t player;
		int floorItem;
		bool toHand;
		bool remote;
		bool operator==(const Pickup &) const = default;
	};
	std::vector<Pickup> pickups;
};

inline std::vector<StoreCommandMessage> storeCommands;

class AuthorityCommandsTest : public ::testing::Test {
protected:
	AuthorityCommandsTest()
	    : arena(0, 5, 3)
	{
		Player &remote = PlayerTable[1];
		CreatePlayer(remote, 0);
		std::strcpy(remote._pName, "Remote");
		remote._pActive = true;
		remote.plrlevel = arena.Hero().plrlevel;
		remote.position.tile = arena.Hero().position.tile;
		previousWorld_ = SetActionWorldServices(&recorder);
		previousStore_ = SetStoreCommandHandler([](int, const StoreCommandMessage &message) {
			storeCommands.push_back(message);
			return true;
		});
		FloorItems.ActiveFloorItemCount = 0;
		AsyncSession() = {};
		storeCommands.clear();
	}
	~AuthorityCommandsTest() override
	{
		(void)SetActionWorldServices(previousWorld_);
		(void)SetStoreCommandHandler(previousStore_);
		FloorItems.ActiveFloorItemCount = 0;
		AsyncSession() = {};
		AsyncMode = {};
	}

	static Point From() { return { PlayerTable[1].position.tile.x, PlayerTable[1].position.tile.y }; }

	/// A floor item in slot 6 at the tile, and the remote player's pickup record naming it.
	static std::vector<uint8_t> PickupOf(Point tile, uint8_t id = CmdRequestGetItem)
	{
		return test::FloorPickupRecord(tile, tile, id);
	}

	static void Apply(std::vector<uint8_t> payload)
	{
		async::Command command;
		command.sequence = 1;
		command.payload = std::move(payload);
		AuthorityApplyPlayerCommand(1, command, AsyncEngine().Tick());
	}

	/// A tile `distance` tiles from the remote player with a clear missile path to it.
	static std::optional<Point> ClearTileAt(int distance)
	{
		for (const Point step : { Point { 1, 0 }, Point { -1, 0 }, Point { 0, 1 }, Point { 0, -1 }, Point { 1, 1 }, Point { -1, -1 }, Point { 1, -1 }, Point { -1, 1 } }) {
			const Point tile { From().x + step.x * distance, From().y + step.y * distance };
			if (tile.x >= 0 && tile.y >= 0 && tile.x < 112 && tile.y < 112 && IsMissilePathClear(From(), tile))
				return tile;
		}
		return std::nullopt;
	}

	test::Arena arena;
	PickupRecorder recorder;
	ActionWorldServices *previousWorld_ = nullptr;
	StoreCommandHandler previousStore_ = nullptr;
};

/// The hash of the authority's world as its next snapshot would carry it.
inline uint32_t WorldHash()
{
	const std::optional<std::vector<uint8_t>> serialised = DecompressWorldSnapshot(EncodeWorldSnapshot());
	return serialised ? Fnv1a32(*serialised) : 0;
}

} // namespace morvellian::test
