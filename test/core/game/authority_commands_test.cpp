// The authority's execution of another player's inputs: pickups, heals, talks, stat points, stores, item
// uses, put-downs, restarts and the world's seats as its clients take them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <functional>
#include <optional>
#include <vector>

#include "engine/lifecycle.hpp"
#include "fixtures/players/hero_fixtures.hpp"
#include "floor/floor_items.hpp"
#include "floor_pickup_fixture.hpp"
#include "game/async_net_world.hpp"
#include "game/authority_commands.hpp"
#include "companions/hireling_upkeep.hpp"
#include "inventory/inventory_panel.hpp"
#include "items/item_services.hpp"
#include "monsters/monster_movement.hpp"
#include "multiplayer/async_net.hpp"
#include "multiplayer/authority_inputs.hpp"
#include "multiplayer/game_data.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "multiplayer/net_command.hpp"
#include "player_actions/action_world.hpp"
#include "player_actions/hero_creation.hpp"
#include "players/player.hpp"
#include "item_generation/item_generation.hpp"
#include "packing/item_exchange.hpp"
#include "packing/packed_item.hpp"
#include "players/player_inventory.hpp"
#include "players/player_item_bonuses.hpp"
#include "player_actions/player_tick.hpp"
#include "players/player_modes.hpp"
#include "players/player_spells.hpp"
#include "stores/store_screens.hpp"
#include "stores/store_transactions.hpp"
#include "towners/towners.hpp"
#include "utils/endian.hpp"
#include "utils/fnv1a.hpp"
#include "world/spell_data.hpp"
#include "world_snapshot/world_capture.hpp"
#include "world_snapshot/world_snapshot.hpp"
#include "authority_commands_fixture.hpp"

namespace morvellian {
namespace {

using namespace test;

// Every row sends one pickup record for the floor item in slot 6. The distance and the interaction
// prefix decide whether the recorder sees it, as the recorder stands in for the real pickup.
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
		// A plain row simply steps along x, so 2 tiles means (x + 2, y). The long rows search
		// eight directions for a tile on the map with a clear missile path, so that a blocked line
		// cannot be the cause of a refusal.
		const std::optional<Point> tile = row.interaction ? ClearTileAt(row.distance) : std::optional<Point> { Point { from.x + row.distance, from.y } };
		ASSERT_TRUE(tile) << "the sample level has a clear line";
		std::vector<uint8_t> payload = PickupOf(*tile);
		if (row.interaction) {
			// The fields are the kind, the counter, whether it is open and the world key. The
			// counter 9 has to match the one in the prefix below.
			AsyncSession().interactions[1] = { 33, 9, true, CurrentWorldKey() };
			// The prefix takes five bytes: its marker, then the counter in four bytes with the
			// lowest first, so 9, 0, 0, 0 reads as 9. The ordinary pickup record follows
			// unchanged.
			std::vector<uint8_t> prefixed { InputInteractionPrefix, 9, 0, 0, 0 };
			prefixed.insert(prefixed.end(), payload.begin(), payload.end());
			payload = prefixed;
		}
		Apply(payload);
		if (row.taken) {
			// Player slot 1, floor item slot 6, into the hand, on behalf of a remote player.
			EXPECT_EQ(recorder.pickups, (std::vector<PickupRecorder::Pickup> { { 1, 6, true, true } }));
		} else {
			EXPECT_TRUE(recorder.pickups.empty());
		}
		if (row.interaction) {
			// A refused pickup leaves the interaction open, so the 13 tile row must still find it
			// active.
			EXPECT_EQ(AsyncSession().interactions[1].active, !row.taken) << "a pickup closes its interaction";
		}
	}
}

// A pickup with counter 9, kind 33 and picker 1 would match. Each row departs from that in one
// value, on a tile right next to the player, so that distance plays no part.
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
		// The picker is byte 30 of the bare record. It is changed before the prefix goes in front,
		// which would move it to byte 35.
		pickup[30] = row.picker;
		payload.insert(payload.end(), pickup.begin(), pickup.end());
		Apply(payload);
		EXPECT_TRUE(recorder.pickups.empty());
		EXPECT_TRUE(AsyncSession().interactions[1].active);
	}
}

// The outcome is read from the interaction alone: a heal that is carried out closes it, a refused
// one leaves it open.
TEST_F(AuthorityCommandsTest, AHealNeedsALivingPlayerInReachAndItsInteraction)
{
	Player &target = PlayerTable[2];
	CreatePlayer(target, 0);
	target._pActive = true;
	target.plrlevel = PlayerTable[1].plrlevel;
	// On the same level and tile as the healer, so reach never causes a refusal here.
	target.position.tile = PlayerTable[1].position.tile;
	struct Row {
		const char *name;
		uint8_t id;
		uint8_t kind;
		int32_t life;
		uint8_t targetSlot;
		bool closes;
	};
	// Kind 34 goes with a heal and kind 32 with a resurrection. The fourth row sends a heal under
	// 32, and the last one names slot 1, the sender itself.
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
		// After the five prefix bytes come the command id and the target slot as two bytes, low
		// byte first.
		Apply({ InputInteractionPrefix, 5, 0, 0, 0, row.id, row.targetSlot, 0 });
		EXPECT_EQ(AsyncSession().interactions[1].active, !row.closes);
	}
	// The interaction is opened afresh with the matching kind, so the absent prefix is the one
	// thing that can stop this heal.
	AsyncSession().interactions[1] = { 34, 5, true, CurrentWorldKey() };
	Apply({ CmdHealOther, 2, 0 });
	EXPECT_TRUE(AsyncSession().interactions[1].active) << "without the prefix a heal is dropped";
}

TEST_F(AuthorityCommandsTest, OnlyTheLocalPlayersTalkToATownerReachesTheTowner)
{
	ASSERT_NE(LocalPlayer(), &PlayerTable[1]) << "the remote player is not the local one";
	Towners.resize(1);
	for (const bool local : { false, true }) {
		SCOPED_TRACE(local ? "the local player" : "another player");
		Player &talker = local ? *LocalPlayer() : PlayerTable[1];
		// The towner is moved beside whoever talks in this pass, so that only the identity of the
		// talker can make a difference.
		Towners[0].position = { talker.position.tile.x + 1, talker.position.tile.y };
		recorder.talks.clear();
		ClearPlayerWalkPath(talker);
		StartStand(talker, Direction::South);
		ASSERT_EQ(ModeOf(talker), PlayerMode::Stand);
		// Set after the path is cleared and the player stands, so neither of those steps can
		// disturb the destination. The parameter is an index into Towners.
		SetDestAction(talker, DestAction::TalkToTowner);
		talker._pDestParam1 = 0;
		RunDestinationAction(talker, false);
		EXPECT_EQ(recorder.talks, local ? std::vector<int> { 0 } : std::vector<int> {});
	}
	Towners.clear();
}

// The same destination action is run for the remote player with the authority's switches on and
// off. The recorder shows whether the talk took place, the life totals whether the healer's cure
// came with it.
TEST_F(AuthorityCommandsTest, TheAuthorityPerformsAnotherPlayersTalkAndHealsItBesideTheHealer)
{
	Player &remote = PlayerTable[1];
	Towners.resize(2);
	Towners[0].type = TownerType::Healer;
	Towners[0].position = { remote.position.tile.x + 1, remote.position.tile.y };
	Towners[1].type = TownerType::Smith;
	Towners[1].position = { remote.position.tile.x, remote.position.tile.y + 1 };
	struct Row {
		const char *name;
		bool authority;
		int towner;
		std::vector<int> talks;
		bool healed;
	};
	// Towners holds two entries, so index 2 is the first one outside the table and must be ignored
	// without a talk.
	const Row rows[] = {
		{ "the healer, on the authority", true, 0, { 0 }, true },
		{ "the smith, on the authority", true, 1, { 1 }, false },
		{ "a towner past the table", true, 2, {}, false },
		{ "the healer, on no authority", false, 0, {}, false },
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(row.name);
		MultiplayerFlag = row.authority;
		// Without authority the sync mode keeps the value of the row before. The other two
		// switches are off by then, and that has to be enough to stop the talk.
		CurrentGameData.syncMode = row.authority ? HostAuthoritativeSyncMode : CurrentGameData.syncMode;
		AsyncMode.enabled = row.authority;
		// Both the current life and its base value are halved, because the cure has to fill the
		// two of them and the check below compares both.
		remote._pHitPoints = remote._pMaxHP / 2;
		remote._pHPBase = remote._pMaxHPBase / 2;
		recorder.talks.clear();
		ClearPlayerWalkPath(remote);
		StartStand(remote, Direction::South);
		SetDestAction(remote, DestAction::TalkToTowner);
		remote._pDestParam1 = row.towner;
		RunDestinationAction(remote, false);
		EXPECT_EQ(recorder.talks, row.talks);
		EXPECT_EQ(remote._pHitPoints == remote._pMaxHP && remote._pHPBase == remote._pMaxHPBase, row.healed);
		EXPECT_FALSE(IsTownerTalkOnBehalf()) << "the flag is cleared after the talk";
	}
	MultiplayerFlag = false;
	Towners.clear();
}

// A client keeps the index of the towner it asked for in pendingTownerTalk, and each prediction
// step checks whether the player has come close enough to talk.
TEST_F(AuthorityCommandsTest, AClientTalksToTheTownerItAskedForOnceItsPredictedPlayerIsNextToIt)
{
	InstallAsyncNetWorld();
	// Slot 1 is reported as the local slot, which makes this side a client and not the authority
	// in slot 0. The earlier query is put back at the end.
	const LocalSlotQuery previous = SetLocalSlotQuery([] { return uint8_t { 1 }; });
	MultiplayerFlag = true;
	CurrentGameData.syncMode = HostAuthoritativeSyncMode;
	AsyncMode.enabled = true;
	const Point hero { LocalPlayer()->position.tile.x, LocalPlayer()->position.tile.y };
	Towners.resize(2);
	Towners[0].position = { hero.x + 3, hero.y };
	// A diagonal neighbour counts as next to the player, while the other towner is 3 tiles off.
	Towners[1].position = { hero.x + 1, hero.y + 1 };
	AsyncSession().pendingTownerTalk = 0;
	PredictLocalPlayer();
	EXPECT_TRUE(recorder.talks.empty()) << "3 tiles away";
	// Replaces the request for towner 0, which was still waiting because its towner was too far
	// away.
	AsyncSession().pendingTownerTalk = 1;
	PredictLocalPlayer();
	// The second step proves that the request is used up: the talk is recorded once and the index
	// falls back to -1, which means no request.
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
	// Three points are asked for with two in hand. The request is dropped whole and not cut down
	// to two, so the count stays at 2.
	Apply({ CmdAddStrength, 3, 0 });
	EXPECT_EQ(remote._pStatPts, 2) << "more points than the player has are dropped";
	Apply({ CmdAddStrength, 2, 0 });
	EXPECT_EQ(remote._pStatPts, 0);

	// The authority of a running host-authoritative game.
	MultiplayerFlag = true;
	CurrentGameData.syncMode = HostAuthoritativeSyncMode;
	AsyncMode.enabled = true;
	// The three values reach the recording store handler unchanged, which shows that the payload
	// is decoded to the same message it was encoded from.
	const auto store = EncodeStoreCommand({ 4, 7, 99 });
	Apply({ store.begin(), store.end() });
	MultiplayerFlag = false;
	CurrentGameData.syncMode = 0;
	EXPECT_EQ(storeCommands, (std::vector<StoreCommandMessage> { { 4, 7, 99 } })) << "the authority trades for the player";

	Apply({ CmdWarp, 1, 0 });
	Apply({ CmdResurrect, 0, 0 });
	EXPECT_EQ(remote._pStatPts, 0);
}

/// A usable 1 x 1 item of the hero table's potion row, of the use kind, with its own seed.
Item ItemOfKind(item_misc_id kind, uint32_t seed)
{
	Item item;
	// The base attributes come first, so that they cannot overwrite the kind, spell and seed set
	// below.
	SetItemBaseAttributes(item, test::HeroItem::Potion);
	item.miscId = kind;
	if (kind == item_misc_id::Book || kind == item_misc_id::Scroll)
		item.spell = SpellID::Firebolt;
	item.seed = seed;
	return item;
}

/// What the local command handler carried out for the authority's own player: the id, x, y and first
/// parameter, and for a put-down the seed of the item it places.
struct OwnCommand {
	uint8_t id;
	int32_t x;
	int32_t y;
	int32_t param;
	// Zero for every command but a put-down, so the defaulted comparison can cover this field as
	// well.
	uint32_t putSeed;
	bool operator==(const OwnCommand &) const = default;
};
// Kept outside the test because the recording handler captures nothing. It only grows, so it is
// cleared before each part of the test that counts on its contents.
std::vector<OwnCommand> ownCommands;

// The test drives the engine by hand: it sends a command, checks what ran at once, applies the
// queue and checks what ran then. Commands that count as input must show up only in the second
// check.
TEST_F(AuthorityCommandsTest, TheAuthoritysOwnCommandsWaitForItsEngineAndPassTheSameChecks)
{
	InstallAsyncNetWorld();
	MultiplayerFlag = true;
	CurrentGameData.syncMode = HostAuthoritativeSyncMode;
	AsyncMode.enabled = true;
	// The engine starts from a fresh state, so that the count of stored commands below covers
	// nothing but this test's own walk.
	AsyncEngine().Reset(0, 0x5EED);
	ASSERT_EQ(LocalPlayerSlot(), 0);
	ownCommands.clear();
	const LocalCommandHandler previous = SetLocalCommandHandler([](const NetCommand &command) {
		// The item is read while the handler runs. The put-down's own item must therefore be the
		// last sent one at that moment, whatever was sent since.
		ownCommands.push_back({ command.id, command.x, command.y, command.params[0], command.id == CmdPutItem ? LastSentItem().seed : 0 });
	});
	const auto applyQueued = [] { AsyncEngine().ApplyQueuedCommands(AuthorityApplyPlayerCommand); };
	MultiplayerServices services;
	Player &hero = *LocalPlayer();
	const Point at { hero.position.tile.x, hero.position.tile.y };

	// A walk is carried out when the engine applies it, not when it is sent; a report of the authority's
	// own state is no input and is carried out at once.
	services.SendLocationCommand(true, CmdWalk, at.x + 1, at.y);
	services.SendParam1Command(true, CmdManaShieldOn, 0);
	EXPECT_EQ(ownCommands, (std::vector<OwnCommand> { { CmdManaShieldOn, 0, 0, 0, 0 } }));
	EXPECT_EQ(AsyncEngine().StoredCommandCount(0), 1u);
	ownCommands.clear();
	applyQueued();
	EXPECT_EQ(ownCommands, (std::vector<OwnCommand> { { CmdWalk, at.x + 1, at.y, 0, 0 } }));
	EXPECT_TRUE(AsyncEngine().PendingCommands().empty()) << "applied is acknowledged";

	// A heal of another player needs the authority's own open interaction of its kind, as a client's does;
	// refused, it leaves the world as it was.
	ownCommands.clear();
	// The hash covers the world as a snapshot would carry it, so a refused command that changed
	// any part of that would show.
	uint32_t before = WorldHash();
	services.SendParam1Command(true, CmdHealOther, 1);
	applyQueued();
	EXPECT_TRUE(ownCommands.empty()) << "no interaction: not even queued";
	EXPECT_EQ(WorldHash(), before);
	// Opens an interaction of kind 34 for slot 0, the authority's own player. The hash is then
	// taken again, so that this step cannot pass for an effect of the heal.
	services.RecordAuthoritativeAction(0, 34);
	before = WorldHash();
	services.ResetLastSentCommand();
	services.SendParam1Command(true, CmdHealOther, 0);
	applyQueued();
	EXPECT_TRUE(ownCommands.empty()) << "the authority's own hero is no other player";
	EXPECT_TRUE(AsyncSession().interactions[0].active);
	EXPECT_EQ(WorldHash(), before);
	services.ResetLastSentCommand();
	services.SendParam1Command(true, CmdHealOther, 1);
	// With the interaction open the heal is accepted, but it still waits for the engine.
	EXPECT_TRUE(ownCommands.empty());
	applyQueued();
	EXPECT_EQ(ownCommands, (std::vector<OwnCommand> { { CmdHealOther, 0, 0, 1, 0 } }));
	EXPECT_FALSE(AsyncSession().interactions[0].active) << "carried out, the interaction is closed";

	// A put-down places the item that left the hand with it, though another item was sent in between.
	ownCommands.clear();
	const Item put = ItemOfKind(item_misc_id::Heal, 0x1111);
	const Item loot = ItemOfKind(item_misc_id::Heal, 0x2222);
	services.SendItemCommandAt(true, CmdPutItem, at.x, at.y + 1, put);
	services.SendItemCommandAt(false, CmdSpawnItem, at.x, at.y + 2, loot);
	applyQueued();
	ASSERT_EQ(ownCommands.size(), 2u);
	EXPECT_EQ(ownCommands[0].id, CmdSpawnItem) << "no input: at once";
	// The seed is 0x1111 although the item with 0x2222 was sent later. The item is kept in
	// ownPutItems until its command is applied, and that entry is gone afterwards.
	EXPECT_EQ(ownCommands[1], (OwnCommand { CmdPutItem, at.x, at.y + 1, 0, 0x1111 }));
	EXPECT_TRUE(AsyncSession().ownPutItems.empty());

	// A put-down whose command is not carried out gives its item back to the hero, and so does one whose
	// command never came when the next one is applied.
	test::ClearBelongings(hero);
	// The sequence number is read before queueing, so the entry is filed under the number that the
	// next command will take. That command stops after the tile and carries no item, so it cannot
	// be carried out.
	AsyncSession().ownPutItems.emplace_back(AsyncEngine().NextCommandSeq(), ItemOfKind(item_misc_id::Heal, 0x3333));
	ASSERT_TRUE(AsyncEngine().QueueCommand(std::vector<uint8_t> { CmdPutItem, 1, 1 })) << "cut short";
	// This entry gets the number of a walk, so no put-down ever claims its item.
	AsyncSession().ownPutItems.emplace_back(AsyncEngine().NextCommandSeq(), ItemOfKind(item_misc_id::Heal, 0x4444));
	ASSERT_TRUE(AsyncEngine().QueueCommand(std::vector<uint8_t> { CmdWalk, static_cast<uint8_t>(at.x), static_cast<uint8_t>(at.y) }));
	// The commands were queued on the engine directly, so the test runs the send step itself. The
	// sender does nothing, as no bytes have to leave.
	AsyncEngine().SendPending(0, [](uint8_t, std::span<const uint8_t>) {});
	applyQueued();
	std::vector<uint32_t> seeds;
	for (int entry = 0; entry < hero._pNumInv; ++entry)
		seeds.push_back(hero._pInventory[entry].seed);
	// Sorted because the order in which the two items return to the inventory does not matter.
	std::sort(seeds.begin(), seeds.end());
	EXPECT_EQ(seeds, (std::vector<uint32_t> { 0x3333, 0x4444 }));
	EXPECT_TRUE(AsyncSession().ownPutItems.empty());

	// The authority's own deal is its input too.
	storeCommands.clear();
	SubmitStoreCommand(StoreCommandKind::BuyHealer, 2, 77);
	EXPECT_TRUE(storeCommands.empty()) << "not at once";
	applyQueued();
	EXPECT_EQ(storeCommands, (std::vector<StoreCommandMessage> { { static_cast<uint8_t>(StoreCommandKind::BuyHealer), 2, 77 } }));

	// With the backlog full the authority's walk is carried out at once: nothing else would carry it out.
	while (AsyncEngine().QueueCommand(std::vector<uint8_t> { CmdWalk, 1, 1 })) { }
	// The loop above ends when the engine refuses another command, so the walk sent next cannot be
	// queued. What the loop stored is never applied here and must not be looked for in the record.
	ownCommands.clear();
	services.SendLocationCommand(true, CmdWalk, at.x, at.y + 3);
	EXPECT_EQ(ownCommands, (std::vector<OwnCommand> { { CmdWalk, at.x, at.y + 3, 0, 0 } }));

	(void)SetLocalCommandHandler(previous);
	SetAsyncNetWorld({});
	// The backlog was filled to its limit above, so the engine is reset before another test uses
	// it.
	AsyncEngine().Reset(0, 0);
	MultiplayerFlag = false;
	CurrentGameData.syncMode = 0;
}

TEST_F(AuthorityCommandsTest, AClientsItemUseIsCarriedOutOnceAndARefusedOneChangesNothing)
{
	Player &remote = PlayerTable[1];
	ASSERT_NE(remote.plrlevel, 0) << "the sample level is in the dungeon";
	struct Row {
		const char *name;
		item_misc_id kind;
		bool onBelt;
		uint32_t namedSeed;
		// Added to the true location of the item, to name a place where it is not.
		int locationShift;
		int32_t life;
		uint8_t magicNeeded;
		bool used;
	};
	// The usable case has seed 0x51, no shift, life 640 and no magic requirement. The refused rows
	// change one of these values or the kind of item. A shift of 6 turns belt slot 2 into slot 8,
	// counted from the first.
	const Row rows[] {
		{ "a full healing potion on belt slot 2 heals and is used up", item_misc_id::FullHeal, true, 0x51, 0, 640, 0, true },
		{ "a book in the inventory teaches its spell and is used up", item_misc_id::Book, false, 0x51, 0, 640, 0, true },
		{ "a potion named by another seed", item_misc_id::FullHeal, true, 0x52, 0, 640, 0, false },
		{ "a scroll waits for its cast and is not used here", item_misc_id::Scroll, false, 0x51, 0, 640, 0, false },
		{ "an oil is no use the authority carries out", item_misc_id::OilAccuracy, false, 0x51, 0, 640, 0, false },
		{ "a dead player uses nothing", item_misc_id::FullHeal, true, 0x51, 0, 0, 0, false },
		{ "an item whose magic the player lacks", item_misc_id::FullHeal, true, 0x51, 0, 640, 250, false },
		{ "a location past the belt", item_misc_id::FullHeal, true, 0x51, 6, 640, 0, false },
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(row.name);
		test::ClearBelongings(remote);
		// A spell learned in an earlier row would otherwise make the book look as if it had
		// worked.
		remote._pBookSpells = 0;
		SetPlayerHitPoints(remote, row.life);
		Item item = ItemOfKind(row.kind, 0x51);
		ASSERT_FALSE(item.isEmpty());
		item.minMag = row.magicNeeded;
		int location = 0;
		if (row.onBelt) {
			remote._pBelt[2] = item;
			// Inventory entries and belt slots share one numbering, in which each group starts at
			// its own first location.
			location = InvLocBeltFirst + 2;
		} else {
			ASSERT_TRUE(PlaceItemInInventory(remote, item, false));
			location = InvLocInventoryFirst;
		}
		const uint32_t before = WorldHash();
		Apply(EncodeUseItemInput({ static_cast<uint32_t>(location + row.locationShift), row.namedSeed }));
		if (!row.used) {
			EXPECT_EQ(WorldHash(), before) << "a refused use leaves the authority's world as it was";
			continue;
		}
		// Both places are checked whichever one held the item, since the other was cleared at the
		// start of the row.
		EXPECT_TRUE(remote._pBelt[2].isEmpty());
		EXPECT_EQ(remote._pNumInv, 0);
		if (row.kind == item_misc_id::FullHeal) {
			EXPECT_EQ(remote._pHitPoints, remote._pMaxHP) << "healed from " << row.life;
		} else {
			EXPECT_NE(remote._pBookSpells & SpellBit(item.spell), 0U) << "the book's spell is known";
		}
		// The hash is taken after the use, and the identical input is then sent again. An equal
		// hash shows that the item was not applied twice.
		const uint32_t after = WorldHash();
		Apply(EncodeUseItemInput({ static_cast<uint32_t>(location), row.namedSeed }));
		EXPECT_EQ(WorldHash(), after) << "a second use of the same item finds nothing";
	}
	// One extra byte is added to an input that is otherwise correct, and the potion it names
	// really lies in that slot, so the length alone must cause the refusal.
	std::vector<uint8_t> longer = EncodeUseItemInput({ InvLocBeltFirst + 2, 0x51 });
	longer.push_back(0);
	test::ClearBelongings(remote);
	remote._pBelt[2] = ItemOfKind(item_misc_id::FullHeal, 0x51);
	Apply(longer);
	EXPECT_FALSE(remote._pBelt[2].isEmpty()) << "an input of another length is dropped";
}

TEST_F(AuthorityCommandsTest, AnIdentifyRepairOrRechargeNeedsItsInteractionAndAnItemItChanges)
{
	Player &remote = PlayerTable[1];
	struct Row {
		const char *name;
		uint8_t kind;
		uint8_t interactionKind;
		uint32_t counter;
		// Added to the current world key, so 1 makes the interaction belong to some other level.
		uint32_t worldKeyShift;
		bool onBelt;
		bool alreadyDone;
		bool carriedOut;
	};
	// The open interaction has counter 3 throughout. An action is identified by its kind: 5
	// identifies, 26 repairs and 27 recharges, and the interaction must be of the same kind.
	const Row rows[] {
		{ "an identify of an unidentified magic item", 5, 5, 3, 0, false, false, true },
		{ "an identify of an identified item keeps the interaction open", 5, 5, 3, 0, false, true, false },
		{ "a repair of a worn item", 26, 26, 3, 0, false, false, true },
		{ "a repair of an indestructible item", 26, 26, 3, 0, false, true, false },
		{ "a recharge of a staff short of charges", 27, 27, 3, 0, false, false, true },
		{ "a recharge of a full staff", 27, 27, 3, 0, false, true, false },
		{ "another interaction's counter", 5, 5, 2, 0, false, false, false },
		{ "an interaction of another kind", 5, 26, 3, 0, false, false, false },
		{ "an interaction opened on another level", 5, 5, 3, 1, false, false, false },
		{ "a belt item", 5, 5, 3, 0, true, false, false },
	};
	// A spell table in which the staff's spell has a staff level.
	const std::vector<SpellData> savedSpells = SpellDataTable;
	// Forty blank entries replace the table, and only Firebolt gets a staff level. The table is
	// shared with other tests, so the saved copy goes back at the end.
	SpellDataTable.assign(40, SpellData {});
	SpellDataTable[static_cast<std::size_t>(SpellID::Firebolt)].staffLevel = 1;
	for (const Row &row : rows) {
		SCOPED_TRACE(row.name);
		test::ClearBelongings(remote);
		Item item;
		SetItemBaseAttributes(item, row.kind == 27 ? test::HeroItem::Staff : test::HeroItem::Sword);
		item.seed = 0x77;
		if (row.kind == 27) {
			item.spell = SpellID::Firebolt;
			item.maxCharges = 40;
			// A full staff has 40 of 40 charges, which leaves nothing to add; the other has 2 of
			// 40.
			item.charges = row.alreadyDone ? 40 : 2;
		} else {
			item.magical = item_quality::Magic;
			item.identified = row.kind == 5 && row.alreadyDone;
			// The repair row that has nothing to mend uses 255 for both values, the indestructible
			// item of its name. The other swords have 10 of 40, so a repair has to raise
			// durability to 40.
			item.maxDur = row.kind == 26 && row.alreadyDone ? 255 : 40;
			item.durability = row.kind == 26 && row.alreadyDone ? 255 : 10;
		}
		int location = InvLocInventoryFirst;
		if (row.onBelt) {
			remote._pBelt[0] = item;
			location = InvLocBeltFirst;
		} else {
			ASSERT_TRUE(PlaceItemInInventory(remote, item, false));
		}
		AsyncSession().interactions[1] = { row.interactionKind, 3, true, CurrentWorldKey() + row.worldKeyShift };
		const uint32_t before = WorldHash();
		Apply(EncodeSpellItemInput({ row.counter, row.kind, static_cast<uint32_t>(location), 0x77 }));
		// Only an action that changed the item closes the interaction. After a refusal it stays
		// open, and the player can still choose another item.
		EXPECT_EQ(AsyncSession().interactions[1].active, !row.carriedOut);
		if (!row.carriedOut) {
			EXPECT_EQ(WorldHash(), before) << "a refused action leaves the authority's world as it was";
			continue;
		}
		// The belongings were cleared and one item was placed, so it is entry 0.
		const Item &changed = remote._pInventory[0];
		if (row.kind == 5) {
			EXPECT_TRUE(changed.identified);
		} else if (row.kind == 26) {
			EXPECT_EQ(changed.durability, changed.maxDur);
		} else {
			// Only a gain over the 2 starting charges is required, not a particular amount.
			EXPECT_GT(changed.charges, 2);
		}
	}
	SpellDataTable = savedSpells;
}

// One put-down record is tried against each place the item can be in: nowhere, the hand, set aside
// after a removal, and still in the inventory. The seed tells the items apart on the floor.
TEST_F(AuthorityCommandsTest, AClientsPutDownLandsOnceOnTheFloorFromTheHandOrTheGrid)
{
	Player &remote = PlayerTable[1];
	test::ClearBelongings(remote);
	Item held = ItemOfKind(item_misc_id::FullHeal, 0x99);
	const auto putDown = [&](const Item &item) {
		PackedItem packed {};
		PackItemRecord(item, packed);
		// The record is the command id, the x and y of the tile in one byte each, and then the
		// packed item from byte 3 on.
		std::vector<uint8_t> record(3 + sizeof(packed));
		record[0] = CmdPutItem;
		record[1] = static_cast<uint8_t>(From().x + 1);
		record[2] = static_cast<uint8_t>(From().y);
		std::memcpy(record.data() + 3, &packed, sizeof(packed));
		return record;
	};
	const auto onFloor = [](uint32_t seed) {
		int count = 0;
		// Goes through the list of active slots and not the slots themselves, so leftovers in
		// unused slots are not counted. A result of 2 would mean that the item was duplicated.
		for (int i = 0; i < FloorItems.ActiveFloorItemCount; ++i)
			count += FloorItems.FloorItemSlots[FloorItems.ActiveFloorItems[static_cast<std::size_t>(i)]].seed == seed ? 1 : 0;
		return count;
	};
	InitFloorItems();

	// An item the player does not hold is refused.
	uint32_t before = WorldHash();
	Apply(putDown(held));
	EXPECT_EQ(onFloor(0x99), 0);
	EXPECT_EQ(WorldHash(), before);

	remote._pHeldItem = held;
	Apply(putDown(held));
	EXPECT_EQ(onFloor(0x99), 1);
	EXPECT_TRUE(remote._pHeldItem.isEmpty());
	before = WorldHash();
	Apply(putDown(held));
	EXPECT_EQ(onFloor(0x99), 1) << "the same put-down again finds nothing to put";
	EXPECT_EQ(WorldHash(), before);

	// Taken off the grid (the removal sets it aside), then put down.
	Item carried = ItemOfKind(item_misc_id::FullHeal, 0xAA);
	ASSERT_TRUE(PlaceItemInInventory(remote, carried, false));
	int cell = 0;
	// The removal command names a grid cell and not an inventory entry, so the first occupied cell
	// is looked up.
	while (cell < NumInvGridElem && remote._pInvGrid[cell] == 0)
		++cell;
	ASSERT_LT(cell, NumInvGridElem);
	// Has to come before the put-down: it takes the item off the grid, and the put-down then finds
	// it where the removal left it.
	Apply({ CmdInventoryRemoval, static_cast<uint8_t>(cell), 0 });
	Apply(putDown(carried));
	EXPECT_EQ(onFloor(0xAA), 1);
	EXPECT_EQ(remote._pNumInv, 0);

	// Taken off the grid into the hand, which a client does not announce: found in the inventory.
	Item kept = ItemOfKind(item_misc_id::FullHeal, 0xBB);
	ASSERT_TRUE(PlaceItemInInventory(remote, kept, false));
	// No removal is sent this time, so the authority itself must take the item out of the
	// inventory and free its cells; otherwise it would exist twice.
	Apply(putDown(kept));
	EXPECT_EQ(onFloor(0xBB), 1);
	EXPECT_EQ(remote._pNumInv, 0);
	for (const int8_t entry : remote._pInvGrid)
		EXPECT_EQ(entry, 0) << "the grid lets go of it";
}

TEST_F(AuthorityCommandsTest, ADeadClientsRestartRevivesItNextToTheAuthority)
{
	Player &remote = PlayerTable[1];
	const Point authority { arena.Hero().position.tile.x, arena.Hero().position.tile.y };
	// Six tiles away, so that ending up within 2 tiles of the authority's hero proves the revival
	// moved the player.
	remote.position.tile = { static_cast<uint8_t>(authority.x + 6), static_cast<uint8_t>(authority.y) };
	remote._pHitPoints = 640;
	remote._pHPBase = 640;
	SetMode(remote, PlayerMode::Stand);

	// Alive: nothing happens, and a record of another length is dropped too.
	uint32_t before = WorldHash();
	Apply({ CmdRestartInTown });
	EXPECT_EQ(WorldHash(), before);
	SetPlayerHitPoints(remote, 0);
	SetMode(remote, PlayerMode::Death);
	// An interaction is left open on purpose, to show that the revival closes it.
	AsyncSession().interactions[1] = { 33, 4, true, CurrentWorldKey() };
	before = WorldHash();
	// The player is dead now, so the extra byte is the only reason for this restart to be dropped.
	Apply({ CmdRestartInTown, 0 });
	EXPECT_EQ(WorldHash(), before);

	Apply({ CmdRestartInTown });
	EXPECT_EQ(remote._pHitPoints, 64);
	EXPECT_EQ(remote._pMana, 0);
	EXPECT_NE(remote._pMode, static_cast<int8_t>(PlayerMode::Death));
	EXPECT_FALSE(AsyncSession().interactions[1].active);
	EXPECT_EQ(remote.plrlevel, arena.Hero().plrlevel);
	// The larger of the x and y differences is the distance, so a diagonal step counts as one
	// tile.
	EXPECT_LE(std::max(std::abs(remote.position.tile.x - authority.x), std::abs(remote.position.tile.y - authority.y)), 2)
	    << "revived on a free tile by the authority's hero";
}

TEST_F(AuthorityCommandsTest, AClientRevivedByTheAuthorityLeavesItsDeathScreen)
{
	async::State state;
	state.sequence = 1;
	// The snapshot is taken while the hero is alive; only the client's own flags say that it died.
	state.data = EncodeWorldSnapshot();
	AsyncSession().localWasDead = true;
	localPlayerDead = true;
	ASSERT_TRUE(ApplyWorldOnClient(state, {}));
	EXPECT_FALSE(localPlayerDead) << "the world's hero lives";

	// The hero dies before the second snapshot is encoded, so this world carries the death. The
	// flag is set again below because the first world cleared it.
	SetPlayerHitPoints(arena.Hero(), 0);
	state.sequence = 2;
	state.data = EncodeWorldSnapshot();
	localPlayerDead = true;
	ASSERT_TRUE(ApplyWorldOnClient(state, {}));
	EXPECT_TRUE(localPlayerDead) << "a hero still dead stays on its death screen";
	localPlayerDead = false;
}

} // namespace
} // namespace morvellian

namespace morvellian {
namespace {

// Two snapshots of the same world are encoded first, one sound and one with a bad record in seat
// 2. Each row then overwrites the seat with a client's older state and applies one of them.
TEST_F(AuthorityCommandsTest, ASeatWithAnotherOccupantTakesTheWorldsRecordWhole)
{
	// The authority's world: hireling 7, a rogue named Merc, in seat 2.
	Player &seat = PlayerTable[2];
	CreatePlayer(seat, 1);
	std::strcpy(seat._pName, "Merc");
	seat._pActive = true;
	seat.plrlevel = arena.Hero().plrlevel;
	seat.position.tile = { static_cast<uint8_t>(arena.Hero().position.tile.x + 2), arena.Hero().position.tile.y };
	HirelingSlot merc;
	merc.id = 7;
	merc.owner = 1;
	merc.playerIndex = 2;
	merc.hirelingClass = 1;
	merc.seatStamp = 3;
	(void)ApplyHirelingTable(std::array { merc });
	async::State state;
	state.sequence = 1;
	state.data = EncodeWorldSnapshot();
	// A record whose base life is above its maximum passes the world's checks but not a player's.
	seat._pHPBase = seat._pMaxHPBase + 640;
	async::State broken;
	broken.sequence = 2;
	broken.data = EncodeWorldSnapshot();

	struct Row {
		const char *name;
		uint32_t occupantBefore;
		// A reference to one of the two states above, which live longer than the rows.
		const async::State &world;
		const char *seatName;
		uint8_t seatClass;
		bool seatActive;
	};
	// The snapshots have hireling 7 in the seat. A client with 5 there gets name and class from
	// the rebuilt record, while a client with 7 already there keeps its own, Old and class 0.
	const Row rows[] {
		{ "hireling 5 sat there on the client: the record is rebuilt", 5, state, "Merc", 1, true },
		{ "the same hireling: the entry is applied onto the client's record", 7, state, "Old", 0, true },
		{ "a rebuilt record that fails the checks leaves the seat empty", 5, broken, "", 0, false },
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(row.name);
		// The client's world: the row's hireling in seat 2, a warrior record named Old.
		HirelingSlot before = merc;
		before.id = row.occupantBefore;
		(void)ApplyHirelingTable(std::array { before });
		CreatePlayer(seat, 0);
		std::strcpy(seat._pName, "Old");
		seat._pActive = true;
		seat.plrlevel = arena.Hero().plrlevel;
		// A marker value: if it is still 1 afterwards, the world never reached this player.
		PlayerTable[1]._pGold = 1;
		// Applying succeeds for the broken world too, since a bad record costs only its own seat
		// and not the whole update.
		ASSERT_TRUE(ApplyWorldOnClient(row.world, {}));
		EXPECT_STREQ(seat._pName, row.seatName);
		EXPECT_EQ(seat._pClass, row.seatClass);
		EXPECT_EQ(seat._pActive, row.seatActive);
		EXPECT_NE(PlayerTable[1]._pGold, 1) << "the other players are applied";
	}
	(void)ApplyHirelingTable(std::span<const HirelingSlot> {});
	// The hireling table is emptied and the seat blanked, so that no occupant is left for other
	// tests.
	seat = Player {};
}

} // namespace
} // namespace morvellian
