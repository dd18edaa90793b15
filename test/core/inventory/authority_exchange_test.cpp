// The held item's changes that a client of the host-authoritative protocol queues for the authority: a
// grid put-down, a belt move and the stash's moves each queue one exchange, which the authority carries out
// once on its copy of the player; an item that would not come back from its packed form is refused with a
// message and the hand keeps its item; with the protocol off nothing is queued.
#include <algorithm>
#include <cstring>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include "engine/lifecycle.hpp"
#include "floor/floor_items.hpp"
#include "fixtures/items/item_fixtures.hpp"
#include "fixtures/players/hero_fixtures.hpp"
#include "engine/gameplay_services.hpp"
#include "inventory/inventory_panel.hpp"
#include "inventory/stash_panel.hpp"
#include "item_generation/item_generation.hpp"
#include "items/floor_services.hpp"
#include "multiplayer/game_data.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "multiplayer/net_command.hpp"
#include "packing/item_exchange.hpp"
#include "panels/panel_state.hpp"
#include "player_actions/hero_creation.hpp"
#include "players/player_inventory.hpp"
#include "stash/stash.hpp"

namespace morvellian {
namespace {

namespace HeroItem = test::HeroItem;

/// The sized items of the heroes' table, with the real exchange queue.
struct ExchangeItemServices : test::SizedItemServices {
	bool QueueAuthorityInput(const Item &given, const Item &received, int32_t gold) override
	{
		return morvellian::QueueAuthorityInput(given, received, gold);
	}
};

/// A network whose input backlog can be full.
struct BackloggedNet : MultiplayerServices {
	bool SubmitAuthorityInput(std::span<const uint8_t> record) override { return !full && MultiplayerServices::SubmitAuthorityInput(record); }
	bool full = false;
};

uint8_t localSlot = 1;

class AuthorityExchangeTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		previousItems_ = SetItemServices(&items_);
		previousNet_ = SetMultiplayerServices(&net_);
		previousSlot_ = SetLocalSlotQuery([]() -> uint8_t { return localSlot; });
		previousGameplay_ = SetGameplayServices(&gameplay_);
		Stash.Reset();
		CreatePlayer(Client(), 0);
		Client()._pActive = true;
		test::ClearBelongings(Client());
		test::ClearBelongings(arena_.Hero());
		InstallItemExchangeHandler();
		Protocol(true);
	}
	void TearDown() override
	{
		SetItemExchangeHandler(nullptr);
		Protocol(false);
		Stash.Reset();
		OpenPanels = {};
		SetLocalPlayer(&arena_.Hero());
		SetGameplayServices(previousGameplay_);
		SetLocalSlotQuery(previousSlot_);
		SetMultiplayerServices(previousNet_);
		SetItemServices(previousItems_);
	}
	static Player &Client() { return PlayerTable[1]; }
	/// The client's side (slot 1, the local player) with the protocol on or off.
	void Protocol(bool on)
	{
		AsyncMode.enabled = on;
		MultiplayerFlag = on;
		CurrentGameData.syncMode = on ? HostAuthoritativeSyncMode : 0;
		localSlot = 1;
		SetLocalPlayer(&Client());
	}
	/// A point inside grid cell `cell` of the inventory panel.
	static Point InGrid(int cell)
	{
		const Rectangle rect = InventorySlotRect(NumBodySlots + cell);
		return { rect.x + 5, rect.y + 5 };
	}
	/// A point inside the stash's first cell.
	static Point StashCellPoint()
	{
		const Point corner = GetStashSlotPosition({ 0, 0 });
		return { corner.x + 5, corner.y + 5 };
	}
	/// The one request queued since the last call, decoded.
	ItemExchange TakeRequest()
	{
		EXPECT_EQ(net_.authorityRequests.size(), 1U);
		if (net_.authorityRequests.size() != 1)
			return {};
		const std::optional<ItemExchange> exchange = DecodeItemExchange(net_.authorityRequests.front());
		EXPECT_TRUE(exchange.has_value());
		lastRequest_ = net_.authorityRequests.front();
		net_.authorityRequests.clear();
		return exchange.value_or(ItemExchange {});
	}
	/// The authority carries out the last request on its copy of the client, whose hand held `before`;
	/// the hand it ends with.
	Item AuthorityApplies(const Item &before)
	{
		const Item clientHand = Client()._pHeldItem;
		Client()._pHeldItem = before;
		localSlot = 0;
		SetLocalPlayer(&arena_.Hero());
		EXPECT_TRUE(net_.HandleAuthorityRequest(1, lastRequest_));
		EXPECT_TRUE(net_.authorityRequests.empty()) << "the authority queues nothing of its own";
		const Item authorityHand = Client()._pHeldItem;
		Client()._pHeldItem = clientHand;
		Protocol(true);
		return authorityHand;
	}

	test::Arena arena_ { 0, 5, 2 };
	ExchangeItemServices items_;
	BackloggedNet net_;
	GameplayServices gameplay_;
	std::vector<uint8_t> lastRequest_;

private:
	ItemServices *previousItems_ = nullptr;
	MultiplayerServices *previousNet_ = nullptr;
	LocalSlotQuery previousSlot_ = nullptr;
	GameplayServices *previousGameplay_ = nullptr;
};

TEST_F(AuthorityExchangeTest, GridBeltAndStashMovesReachTheAuthorityOnce)
{
	Player &client = Client();
	// A grid put-down onto free cells: the ring given, nothing received.
	const Item ring = test::MakeUsableItem(HeroItem::Ring, 11);
	client._pHeldItem = ring;
	PasteHeldItem(client, InGrid(0), { -1, -1 });
	ASSERT_EQ(client._pNumInv, 1);
	ItemExchange exchange = TakeRequest();
	EXPECT_EQ(exchange.given.seed, 11U);
	EXPECT_EQ(exchange.received.idx, -1);
	EXPECT_EQ(exchange.gold, 0);
	EXPECT_TRUE(AuthorityApplies(ring).isEmpty()) << "the authority's hand gave the ring";

	// A put-down onto the ring swaps: the potion given, the ring received.
	const Item potion = test::MakeUsableItem(HeroItem::Potion, 12);
	client._pHeldItem = potion;
	PasteHeldItem(client, InGrid(0), { -1, -1 });
	ASSERT_EQ(client._pHeldItem.seed, 11U);
	exchange = TakeRequest();
	EXPECT_EQ(exchange.given.seed, 12U);
	EXPECT_EQ(exchange.received.seed, 11U);
	EXPECT_EQ(AuthorityApplies(potion).seed, 11U) << "the authority's hand holds the ring, once";

	// A belt move: a second potion onto belt slot 2.
	const Item belted = test::MakeUsableItem(HeroItem::Potion, 13);
	client._pHeldItem = belted;
	PasteHeldItem(client, { -100, -100 }, { 205 + 29 * 2 + 5, 10 });
	ASSERT_EQ(client._pBelt[2].seed, 13U);
	exchange = TakeRequest();
	EXPECT_EQ(exchange.given.seed, 13U);
	EXPECT_EQ(exchange.received.idx, -1);
	EXPECT_TRUE(AuthorityApplies(belted).isEmpty());

	// The stash: the ring put in, taken back, and gold withdrawn.
	OpenPanels.StashOpen = true;
	client._pHeldItem = test::MakeUsableItem(HeroItem::Ring, 14);
	PlaceHeldItemInStash(StashCellPoint());
	ASSERT_EQ(Stash.items.size(), 1U);
	exchange = TakeRequest();
	EXPECT_EQ(exchange.given.seed, 14U);
	EXPECT_EQ(exchange.received.idx, -1);
	TakeItemFromStash(StashCellPoint(), false);
	ASSERT_EQ(client._pHeldItem.seed, 14U);
	exchange = TakeRequest();
	EXPECT_EQ(exchange.given.idx, -1);
	EXPECT_EQ(exchange.received.seed, 14U);
	EXPECT_EQ(AuthorityApplies(Item {}).seed, 14U) << "the authority's empty hand received the ring";
	client._pHeldItem.clear();
	Stash.gold = 500;
	WithdrawGold(client, 300);
	exchange = TakeRequest();
	EXPECT_EQ(exchange.gold, 300);
	EXPECT_EQ(exchange.given.idx, -1);
	EXPECT_EQ(exchange.received.idx, -1);
	EXPECT_EQ(Stash.gold, 200);
}

TEST_F(AuthorityExchangeTest, ARefusedExchangeChangesNothing)
{
	Player &client = Client();
	// An entry whose key names two stores cannot come back from its packed form: swapping the held item
	// with it is refused with a message, and the hand keeps its item.
	Item forged = test::MakeUsableItem(HeroItem::Ring, 21);
	forged.createInfo = smithPremium | CreateBoy | 5;
	ASSERT_TRUE(PlaceItemInInventory(client, forged, false));
	const Item held = test::MakeUsableItem(HeroItem::Potion, 22);
	client._pHeldItem = held;
	int cell = 0;
	while (cell < NumInvGridElem && client._pInvGrid[cell] == 0)
		++cell;
	ASSERT_LT(cell, NumInvGridElem) << "the forged ring lies in the grid";
	PasteHeldItem(client, InGrid(cell), { -1, -1 });
	EXPECT_EQ(client._pHeldItem.seed, 22U) << "the potion stays in the hand";
	EXPECT_EQ(client._pInventory[0].seed, 21U);
	EXPECT_TRUE(net_.authorityRequests.empty());
	ASSERT_FALSE(gameplay_.playerMessages.empty());
	gameplay_.playerMessages.clear();

	// A full backlog refuses with its message; the belt and the stash stay as they were.
	net_.full = true;
	PasteHeldItem(client, { -100, -100 }, { 205 + 5, 10 });
	EXPECT_TRUE(client._pBelt[0].isEmpty());
	EXPECT_EQ(client._pHeldItem.seed, 22U);
	Stash.gold = 500;
	WithdrawGold(client, 300);
	EXPECT_EQ(Stash.gold, 500);
	ASSERT_EQ(gameplay_.playerMessages.size(), 2U);
	EXPECT_EQ(gameplay_.playerMessages.back().text, AuthorityBacklogMessage);
	EXPECT_TRUE(net_.authorityRequests.empty());

	// The authority refuses a request naming the forged ring, and one that is too short.
	net_.full = false;
	localSlot = 0;
	SetLocalPlayer(&arena_.Hero());
	ItemExchange exchange;
	PackItemRecord(Item {}, exchange.given);
	PackItemRecord(forged, exchange.received);
	const auto bytes = EncodeItemExchange(exchange);
	EXPECT_FALSE(net_.HandleAuthorityRequest(1, bytes));
	EXPECT_FALSE(net_.HandleAuthorityRequest(1, std::span(bytes).first(ItemExchangeRequestSize - 1)));
	exchange.received = exchange.given;
	exchange.gold = 1;
	EXPECT_FALSE(net_.HandleAuthorityRequest(0, EncodeItemExchange(exchange))) << "not from the authority's own player";
}

TEST_F(AuthorityExchangeTest, WithTheProtocolOffNothingIsQueued)
{
	Protocol(false);
	Player &client = Client();
	client._pHeldItem = test::MakeUsableItem(HeroItem::Ring, 31);
	PasteHeldItem(client, InGrid(3), { -1, -1 });
	EXPECT_TRUE(client._pHeldItem.isEmpty());
	client._pHeldItem = test::MakeUsableItem(HeroItem::Potion, 32);
	PasteHeldItem(client, { -100, -100 }, { 205 + 5, 10 });
	EXPECT_EQ(client._pBelt[0].seed, 32U);
	Stash.gold = 100;
	WithdrawGold(client, 100);
	EXPECT_EQ(Stash.gold, 0);
	EXPECT_TRUE(net_.authorityRequests.empty());
	EXPECT_TRUE(gameplay_.playerMessages.empty());
}

TEST_F(AuthorityExchangeTest, AHeldItemIsAPileOfTheSameCoinsOrAnItemOfTheSameKey)
{
	const auto packedOf = [](int16_t idx, uint32_t seed, uint16_t createInfo, uint16_t coins) {
		PackedItem packed {};
		packed.idx = idx;
		packed.seed = seed;
		packed.createInfo = createInfo;
		packed.item.value = coins;
		return packed;
	};
	const Item sword = test::MakeUsableItem(HeroItem::Sword, 7);
	Item gold = test::MakeUsableItem(HeroItem::Gold, 9);
	gold.value = 500;
	const Item empty {};
	struct Case {
		const char *name;
		const Item &held;
		PackedItem packed;
		bool matches;
	};
	const Case cases[] = {
		{ "the same sword", sword, packedOf(HeroItem::Sword, 7, sword.createInfo, 0), true },
		{ "another seed", sword, packedOf(HeroItem::Sword, 8, sword.createInfo, 0), false },
		{ "another creation info", sword, packedOf(HeroItem::Sword, 7, static_cast<uint16_t>(sword.createInfo ^ 1), 0), false },
		{ "another base item", sword, packedOf(HeroItem::Club, 7, sword.createInfo, 0), false },
		{ "a pile of the same coins, whatever its seed", gold, packedOf(HeroItem::Gold, 1, 0, 500), true },
		{ "a pile of other coins", gold, packedOf(HeroItem::Gold, 9, gold.createInfo, 400), false },
		{ "a sword is no pile", sword, packedOf(HeroItem::Gold, 7, sword.createInfo, 0), false },
		{ "an empty hand and the key of an empty item", empty, packedOf(empty.IDidx, empty.seed, empty.createInfo, 0), false },
		{ "an empty hand and a pile of no coins", empty, packedOf(HeroItem::Gold, 0, 0, 0), false },
	};
	for (const Case &c : cases)
		EXPECT_EQ(HeldItemMatches(c.held, c.packed), c.matches) << c.name;
}

TEST_F(AuthorityExchangeTest, TheAuthoritysCopyOfAClientsGridAndBeltCommands)
{
	// The authority's side: the client's commands as they arrive, applied to its copy of the client.
	localSlot = 0;
	SetLocalPlayer(&arena_.Hero());
	Player &client = Client();
	const auto record = [](uint8_t id, int slot, const Item &item) { return EncodeItemAtCommand(id, static_cast<uint8_t>(slot), 0, PrepareItemForNetwork(item)); };
	const auto pile = [](int32_t coins, uint32_t seed) {
		Item gold = test::MakeUsableItem(HeroItem::Gold, seed);
		gold.value = coins;
		SetGoldItemCursor(gold);
		return gold;
	};
	const auto entryAt = [&](int cell) { return client._pInvGrid[cell] == 0 ? Item {} : client._pInventory[std::abs(client._pInvGrid[cell]) - 1]; };

	// Coins put down on a pile: the pile grows by what the hand held; a pile split: the rest into the hand.
	ASSERT_TRUE(SetInventoryItemAt(client, 0, pile(1000, 41)));
	client._pHeldItem = pile(500, 42);
	EXPECT_TRUE(ApplyClientItemMove(client, record(CmdInventoryChange, 0, pile(1500, 41))));
	EXPECT_EQ(entryAt(0).value, 1500);
	EXPECT_TRUE(client._pHeldItem.isEmpty());
	EXPECT_EQ(client._pGold, 1500);
	EXPECT_TRUE(ApplyClientItemMove(client, record(CmdInventoryChange, 0, pile(1200, 41))));
	EXPECT_EQ(entryAt(0).value, 1200);
	EXPECT_EQ(client._pHeldItem.value, 300);
	EXPECT_EQ(client._pGold, 1200);

	// The coins an exchange took out of the hand merge the same way.
	ApplyExchangeCommand(client, client._pHeldItem, Item {}, 0);
	EXPECT_TRUE(client._pHeldItem.isEmpty());
	EXPECT_TRUE(ApplyClientItemMove(client, record(CmdInventoryChange, 0, pile(1500, 41))));
	EXPECT_EQ(entryAt(0).value, 1500);
	EXPECT_EQ(client._pGold, 1500);

	// Commands that are refused change nothing: a cut record, a cell or slot past the grid or the belt, an
	// item the player does not have, a pile of no coins, more coins than the hand holds, a sword that
	// leaves the grid at the last column, a sword onto the belt.
	const Item sword = test::MakeUsableItem(HeroItem::Sword, 43);
	client._pHeldItem = sword;
	std::vector<uint8_t> cut = record(CmdInventoryChange, 1, sword);
	cut.pop_back();
	const struct Row {
		const char *what;
		std::vector<uint8_t> bytes;
	} refused[] = {
		{ "a cut record", cut },
		{ "cell 40", record(CmdInventoryChange, 40, sword) },
		{ "belt slot 8", record(CmdBeltChange, 8, sword) },
		{ "an item it does not have", record(CmdInventoryChange, 1, test::MakeUsableItem(HeroItem::Ring, 44)) },
		{ "a pile of no coins", record(CmdInventoryChange, 0, pile(0, 41)) },
		{ "coins the hand does not hold", record(CmdInventoryChange, 0, pile(2000, 41)) },
		{ "a sword leaving the grid", record(CmdInventoryChange, 39, sword) },
		{ "a sword on the belt", record(CmdBeltChange, 2, sword) },
	};
	for (const Row &row : refused) {
		EXPECT_TRUE(ApplyClientItemMove(client, row.bytes)) << row.what;
		EXPECT_EQ(client._pHeldItem.seed, 43U) << row.what;
		EXPECT_EQ(client._pNumInv, 1) << row.what;
		EXPECT_EQ(entryAt(0).value, 1500) << row.what;
		EXPECT_TRUE(client._pBelt[2].isEmpty()) << row.what;
	}

	// A removal sets the item aside and leaves the removal itself to the dispatcher; the next command
	// naming the item takes it from there, and a command of no item move is the dispatcher's.
	const Item potion = test::MakeUsableItem(HeroItem::Potion, 45);
	client._pBelt[0] = potion;
	client._pHeldItem.clear();
	EXPECT_FALSE(ApplyClientItemMove(client, std::vector<uint8_t> { CmdBeltRemoval, 0, 0 }));
	client._pBelt[0].clear();
	EXPECT_TRUE(ApplyClientItemMove(client, record(CmdBeltChange, 4, potion)));
	EXPECT_EQ(client._pBelt[4].seed, 45U);
	EXPECT_TRUE(client._pHeldItem.isEmpty());
	EXPECT_TRUE(ApplyClientItemMove(client, record(CmdBeltChange, 6, potion))) << "set aside no more: the belt's potion moves";
	EXPECT_TRUE(client._pBelt[4].isEmpty());
	EXPECT_EQ(client._pBelt[6].seed, 45U);
	EXPECT_FALSE(ApplyClientItemMove(client, std::vector<uint8_t> { CmdWalk, 1, 2, 3, 4 }));

	// An inventory item moved onto the belt (Shift+click) leaves the grid.
	const Item second = test::MakeUsableItem(HeroItem::Potion, 46);
	ASSERT_TRUE(PlaceItemInInventory(client, second, false));
	const int entries = client._pNumInv;
	EXPECT_TRUE(ApplyClientItemMove(client, record(CmdBeltChange, 3, second)));
	EXPECT_EQ(client._pNumInv, entries - 1);
	EXPECT_EQ(client._pBelt[3].seed, 46U);
	EXPECT_EQ(std::count_if(std::begin(client._pInvGrid), std::end(client._pInvGrid), [](int8_t cell) { return cell != 0; }), 1) << "the gold pile's cell only";
}

} // namespace
} // namespace morvellian
