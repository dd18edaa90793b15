// The held item's changes that a client of the host-authoritative protocol queues for the authority: a
// grid put-down, a belt move and the stash's moves each queue one exchange, which the authority carries out
// once on its copy of the player; an item that would not come back from its packed form is refused with a
// message and the hand keeps its item; with the protocol off nothing is queued.
#include <cstring>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include "engine/lifecycle.hpp"
#include "fixtures/items/item_fixtures.hpp"
#include "fixtures/players/hero_fixtures.hpp"
#include "gameplay/gameplay_services.hpp"
#include "inventory/inventory_panel.hpp"
#include "inventory/stash_panel.hpp"
#include "item_generation/item_generation.hpp"
#include "items/floor_services.hpp"
#include "multiplayer/game_data.hpp"
#include "multiplayer/multiplayer_services.hpp"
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
	OpenPanels.stash = true;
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
	forged.createInfo = CreateSmithPremium | CreateBoy | 5;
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

} // namespace
} // namespace morvellian
