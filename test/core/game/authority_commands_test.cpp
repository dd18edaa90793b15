#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

#include "engine/lifecycle.hpp"
#include "fixtures/players/hero_fixtures.hpp"
#include "floor/floor_items.hpp"
#include "game/async_net_world.hpp"
#include "game/authority_commands.hpp"
#include "monsters/monster_movement.hpp"
#include "multiplayer/async_net.hpp"
#include "multiplayer/authority_inputs.hpp"
#include "multiplayer/game_data.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "player_actions/action_world.hpp"
#include "player_actions/hero_creation.hpp"
#include "players/player.hpp"
#include "towners/towners.hpp"
#include "utils/endian.hpp"

namespace morvellian {
namespace {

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

std::vector<StoreCommandMessage> storeCommands;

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
		FloorItems.ActiveFloorItemCount = 1;
		FloorItems.ActiveFloorItems[0] = 6;
		Item &item = FloorItems.FloorItemSlots[6];
		item = {};
		item.seed = 0x1234567;
		item.IDidx = 24;
		item.createInfo = 0x201;
		item.position = tile;
		std::vector<uint8_t> record(37, 0);
		record[0] = id;
		record[1] = static_cast<uint8_t>(tile.x);
		record[2] = static_cast<uint8_t>(tile.y);
		record[3] = 24;
		record[5] = 0x01;
		record[6] = 0x02;
		WriteLE32(record.data() + 7, item.seed);
		record[29] = 1;
		record[30] = 1;
		return record;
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

TEST_F(AuthorityCommandsTest, APlainPickupReachesTwoTilesAndAnInteractionTwelve)
{
	const Point from = From();
	struct Row {
		const char *name;
		int distance;
		bool interaction;
		bool taken;
	};
	const Row rows[] {
		{ "a plain pickup 2 tiles away", 2, false, true },
		{ "a plain pickup 3 tiles away is refused", 3, false, false },
		{ "behind an interaction of kind 33, 12 tiles away", 12, true, true },
		{ "behind an interaction, 13 tiles away is refused", 13, true, false },
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(row.name);
		recorder.pickups.clear();
		const std::optional<Point> tile = row.interaction ? ClearTileAt(row.distance) : std::optional<Point> { Point { from.x + row.distance, from.y } };
		ASSERT_TRUE(tile) << "the sample level has a clear line";
		std::vector<uint8_t> payload = PickupOf(*tile);
		if (row.interaction) {
			AsyncSession().interactions[1] = { 33, 9, true, CurrentWorldKey() };
			std::vector<uint8_t> prefixed { InputInteractionPrefix, 9, 0, 0, 0 };
			prefixed.insert(prefixed.end(), payload.begin(), payload.end());
			payload = prefixed;
		}
		Apply(payload);
		if (row.taken) {
			EXPECT_EQ(recorder.pickups, (std::vector<PickupRecorder::Pickup> { { 1, 6, true, true } }));
		} else {
			EXPECT_TRUE(recorder.pickups.empty());
		}
		if (row.interaction) {
			EXPECT_EQ(AsyncSession().interactions[1].active, !row.taken) << "a pickup closes its interaction";
		}
	}
}

TEST_F(AuthorityCommandsTest, StaleOrForeignPickupsAreRefused)
{
	const Point tile { From().x + 1, From().y };
	struct Row {
		const char *name;
		uint32_t counter;
		uint8_t kind;
		uint8_t picker;
	};
	const Row rows[] {
		{ "another interaction's counter", 8, 33, 1 },
		{ "an interaction of another kind", 9, 28, 1 },
		{ "a record naming another picker", 9, 33, 0 },
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(row.name);
		AsyncSession().interactions[1] = { row.kind, 9, true, CurrentWorldKey() };
		std::vector<uint8_t> payload { InputInteractionPrefix, static_cast<uint8_t>(row.counter), 0, 0, 0 };
		std::vector<uint8_t> pickup = PickupOf(tile);
		pickup[30] = row.picker;
		payload.insert(payload.end(), pickup.begin(), pickup.end());
		Apply(payload);
		EXPECT_TRUE(recorder.pickups.empty());
		EXPECT_TRUE(AsyncSession().interactions[1].active);
	}
}

TEST_F(AuthorityCommandsTest, AHealNeedsALivingPlayerInReachAndItsInteraction)
{
	Player &target = PlayerTable[2];
	CreatePlayer(target, 0);
	target._pActive = true;
	target.plrlevel = PlayerTable[1].plrlevel;
	target.position.tile = PlayerTable[1].position.tile;
	struct Row {
		const char *name;
		uint8_t id;
		uint8_t kind;
		int32_t life;
		uint8_t targetSlot;
		bool closes;
	};
	const Row rows[] {
		{ "a heal of a living player", CmdHealOther, 34, 640, 2, true },
		{ "a heal of a dead player is refused", CmdHealOther, 34, 0, 2, false },
		{ "a resurrection of a living player is refused", CmdResurrect, 32, 640, 2, false },
		{ "a heal under another interaction kind is refused", CmdHealOther, 32, 640, 2, false },
		{ "a heal of oneself is refused", CmdHealOther, 34, 640, 1, false },
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(row.name);
		target._pHitPoints = row.life;
		AsyncSession().interactions[1] = { row.kind, 5, true, CurrentWorldKey() };
		Apply({ InputInteractionPrefix, 5, 0, 0, 0, row.id, row.targetSlot, 0 });
		EXPECT_EQ(AsyncSession().interactions[1].active, !row.closes);
	}
	AsyncSession().interactions[1] = { 34, 5, true, CurrentWorldKey() };
	Apply({ CmdHealOther, 2, 0 });
	EXPECT_TRUE(AsyncSession().interactions[1].active) << "without the prefix a heal is dropped";
}

TEST_F(AuthorityCommandsTest, AClientTalksToTheTownerItAskedForOnceItsPredictedPlayerIsNextToIt)
{
	InstallAsyncNetWorld();
	const LocalSlotQuery previous = SetLocalSlotQuery([] { return uint8_t { 1 }; });
	MultiplayerFlag = true;
	CurrentGameData.syncMode = HostAuthoritativeSyncMode;
	AsyncMode.enabled = true;
	const Point hero { LocalPlayer()->position.tile.x, LocalPlayer()->position.tile.y };
	Towners.resize(2);
	Towners[0].position = { hero.x + 3, hero.y };
	Towners[1].position = { hero.x + 1, hero.y + 1 };
	AsyncSession().pendingTownerTalk = 0;
	PredictLocalPlayer();
	EXPECT_TRUE(recorder.talks.empty()) << "3 tiles away";
	AsyncSession().pendingTownerTalk = 1;
	PredictLocalPlayer();
	PredictLocalPlayer();
	EXPECT_EQ(recorder.talks, std::vector<int> { 1 }) << "next to it, once";
	EXPECT_EQ(AsyncSession().pendingTownerTalk, -1);
	Towners.clear();
	SetAsyncNetWorld({});
	(void)SetLocalSlotQuery(previous);
	MultiplayerFlag = false;
	CurrentGameData.syncMode = 0;
}

TEST_F(AuthorityCommandsTest, StatPointsAndStoreRequestsOfAnotherPlayer)
{
	Player &remote = PlayerTable[1];
	remote._pStatPts = 2;
	Apply({ CmdAddStrength, 3, 0 });
	EXPECT_EQ(remote._pStatPts, 2) << "more points than the player has are dropped";
	Apply({ CmdAddStrength, 2, 0 });
	EXPECT_EQ(remote._pStatPts, 0);

	// The authority of a running host-authoritative game.
	MultiplayerFlag = true;
	CurrentGameData.syncMode = HostAuthoritativeSyncMode;
	AsyncMode.enabled = true;
	const auto store = EncodeStoreCommand({ 4, 7, 99 });
	Apply({ store.begin(), store.end() });
	MultiplayerFlag = false;
	CurrentGameData.syncMode = 0;
	EXPECT_EQ(storeCommands, (std::vector<StoreCommandMessage> { { 4, 7, 99 } })) << "the authority trades for the player";

	Apply({ CmdWarp, 1, 0 });
	Apply({ CmdResurrect, 0, 0 });
	EXPECT_EQ(remote._pStatPts, 0);
}

} // namespace
} // namespace morvellian
