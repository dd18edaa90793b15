// Another player's item commands: worn-out pieces, floor grants, puts and put-downs, belongings changes and
// pickups, on this machine and on lockstep peers, with what the level deltas record of them.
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

} // namespace
} // namespace morvellian
