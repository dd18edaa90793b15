// The authority's store transactions: the checks of role, life, place and the towner's reach; the item
// found by its seed when the list moved on; the gold of remote buyers and the stash; prices past 32 bits;
// sales whose coins do not fit; and the local player restored after every deal.
#include <climits>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "engine/lifecycle.hpp"
#include "fixtures/items/item_fixtures.hpp"
#include "floor/floor_items.hpp"
#include "inventory/store_screen.hpp"
#include "item_generation/item_generation.hpp"
#include "item_generation/town_stock.hpp"
#include "levels/level_grids.hpp"
#include "multiplayer/game_data.hpp"
#include "players/player_inventory.hpp"
#include "players/player_item_bonuses.hpp"
#include "startup_services/startup_services.hpp"
#include "stash/stash.hpp"
#include "stores/store_transactions.hpp"
#include "towners/towners.hpp"

namespace morvellian {
namespace {

namespace Sample = test::SampleItem;
using Kind = StoreCommandKind;

struct HeadlessEngine : EngineServices {
	bool IsHeadless() override { return true; }
};

constexpr Point SmithTile { 50, 50 };

class StoreTransactionsTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		previousFloor_ = InstallFloorItems();
		previousEngine_ = SetEngineServices(&engine_);
		MultiplayerFlag = true;
		CurrentLevel = 0;
		CurrentLevelType = DTYPE_TOWN;
		OnSetLevel = false;
		Towners.clear();
		for (const auto &[type, tile] : { std::pair { TownerType::Smith, SmithTile }, std::pair { TownerType::Witch, Point { 20, 20 } } }) {
			Towner towner;
			towner.type = type;
			towner.position = tile;
			Towners.push_back(std::move(towner));
		}
		ResetTownStocks();
		for (int i = 0; i < 3; ++i) {
			Item item = Make(Sample::Sabre, 100 + i);
			item.ivalue = 300;
			SmithStock.items[i] = item;
		}
		SmithStock.count = 3;
		for (Player *player : { &Own(), &Remote() })
			ReadyToTrade(*player);
	}
	void TearDown() override
	{
		Towners.clear();
		ResetTownStocks();
		Store = {};
		Stash.gold = 0;
		MultiplayerFlag = false;
		AsyncMode = {};
		CurrentGameData.syncMode = 0;
		SetLocalSlotQuery(nullptr);
		SetEngineServices(previousEngine_);
		SetFloorServices(previousFloor_);
	}

	static Item Make(int16_t base, uint32_t seed)
	{
		Item item;
		SetItemBaseAttributes(item, base);
		item.seed = seed;
		item.statFlag = true;
		return item;
	}
	void ReadyToTrade(Player &player)
	{
		for (Item &item : player._pInventory)
			item.clear();
		for (Item &item : player._pBelt)
			item.clear();
		std::fill(std::begin(player._pInvGrid), std::end(player._pInvGrid), int8_t { 0 });
		player._pNumInv = 0;
		player.plrlevel = 0;
		player._pOnSetLevel = false;
		player._pHitPoints = 640;
		player.position.tile = { SmithTile.x + 3, SmithTile.y };
		GivePile(player, 1000);
	}
	void GivePile(Player &player, int32_t coins)
	{
		Item pile;
		GetFloorServices().InitGoldItem(pile, coins);
		ASSERT_TRUE(PlaceItemInInventory(player, pile, false));
		player._pGold = CountInventoryGold(player);
	}
	Player &Own() { return world_.player(); }
	Player &Remote() { return PlayerTable[1]; }

	test::SampleItemWorld world_;
	HeadlessEngine engine_;

private:
	FloorServices *previousFloor_ = nullptr;
	EngineServices *previousEngine_ = nullptr;
};

TEST_F(StoreTransactionsTest, TheAuthorityChecksItsRoleTheBuyersLifeAndPlaceAndTheSmithsReach)
{
	struct Row {
		const char *what;
		std::function<void(Player &)> arrange;
		int32_t argument;
		bool accepted;
	};
	const Row rows[] = {
		{ "three tiles from the smith", [](Player &) {}, 0, true },
		{ "four tiles from the smith", [](Player &p) { p.position.tile = { SmithTile.x + 4, SmithTile.y - 2 }; }, 0, false },
		{ "diagonally three tiles off", [](Player &p) { p.position.tile = { SmithTile.x - 3, SmithTile.y + 3 }; }, 0, true },
		{ "a negative argument", [](Player &) {}, -1, false },
		{ "not in town", [](Player &p) { p.plrlevel = 2; }, 0, false },
		{ "dead in a dungeon", [](Player &p) { p._pHitPoints = 63; CurrentLevelType = 1; }, 0, false },
		{ "in town life does not count", [](Player &p) { p._pHitPoints = 0; }, 0, true },
		{ "no smith in the town", [](Player &) { Towners.erase(Towners.begin()); }, 0, false },
		{ "a client of the protocol is no authority", [](Player &) {
		     AsyncMode.enabled = true;
		     CurrentGameData.syncMode = HostAuthoritativeSyncMode;
		     SetLocalSlotQuery([]() -> uint8_t { return 1; });
		 },
		    0, false },
	};
	for (const Row &row : rows) {
		SetUp();
		Player &buyer = Remote();
		row.arrange(buyer);
		const uint32_t seed = SmithStock.items[0].seed;
		EXPECT_EQ(ApplyStoreTransaction(buyer, Kind::BuySmithBasic, row.argument, seed), row.accepted) << row.what;
		EXPECT_EQ(SmithStock.count, row.accepted ? 2 : 3) << row.what;
		EXPECT_EQ(buyer._pGold, row.accepted ? 700 : 1000) << row.what;
		EXPECT_EQ(LocalPlayer(), &Own()) << row.what << ": the local player is back";
		TearDown();
	}
	SetUp();
}

TEST_F(StoreTransactionsTest, AListThatMovedOnStillFindsTheItemBySeed)
{
	Player &buyer = Remote();
	const uint32_t third = SmithStock.items[2].seed;
	EXPECT_TRUE(ApplyStoreTransaction(buyer, Kind::BuySmithBasic, 0, third));
	ASSERT_EQ(SmithStock.count, 2);
	EXPECT_EQ(SmithStock.items[0].seed, 100U) << "the first entry stays";
	EXPECT_EQ(SmithStock.items[1].seed, 101U);
	bool carried = false;
	for (int i = 0; i < buyer._pNumInv; ++i)
		carried = carried || buyer._pInventory[i].seed == third;
	for (const Item &item : buyer._pEquipment)
		carried = carried || (!item.isEmpty() && item.seed == third);
	EXPECT_TRUE(carried) << "the buyer has the item he saw";
	EXPECT_FALSE(ApplyStoreTransaction(buyer, Kind::BuySmithBasic, 0, 4711)) << "a seed nothing holds";
}

TEST_F(StoreTransactionsTest, OnlyTheAuthoritysOwnPlayerMayPayFromTheStash)
{
	SmithStock.items[0].ivalue = 1500;
	Stash.gold = 1000;
	EXPECT_FALSE(ApplyStoreTransaction(Remote(), Kind::BuySmithBasic, 0, SmithStock.items[0].seed)) << "the stash is not the remote buyer's";
	EXPECT_EQ(Remote()._pGold, 1000);
	EXPECT_TRUE(ApplyStoreTransaction(Own(), Kind::BuySmithBasic, 0, SmithStock.items[0].seed));
	EXPECT_EQ(Own()._pGold, 0);
	EXPECT_EQ(Stash.gold, 500);
}

TEST_F(StoreTransactionsTest, PricesPast32BitsAreRefusedNotWrapped)
{
	Player &buyer = Own();
	buyer._pGold = INT_MAX;
	for (const BodySlot slot : { BodySlot::Head, BodySlot::Chest, BodySlot::LeftHand }) {
		Item &item = buyer._pEquipment[static_cast<int>(slot)];
		item = Make(Sample::Sabre, 7 + static_cast<uint32_t>(slot));
		item.value = INT_MAX;
		item.durability = 0;
		item.maxDur = 100;
	}
	EXPECT_FALSE(ApplyStoreTransaction(buyer, Kind::RepairAll, 0, 0)) << "three halves of INT_MAX exceed the gold range";
	EXPECT_EQ(buyer._pEquipment[static_cast<int>(BodySlot::Head)].durability, 0) << "nothing repaired";
	buyer._pEquipment[static_cast<int>(BodySlot::Chest)].clear();
	buyer._pEquipment[static_cast<int>(BodySlot::LeftHand)].clear();
	buyer._pGold = 1000;
	EXPECT_FALSE(ApplyStoreTransaction(buyer, Kind::RepairItem, static_cast<int>(BodySlot::Head), 7 + static_cast<uint32_t>(BodySlot::Head)))
	    << "a price past the gold";
}

TEST_F(StoreTransactionsTest, ASaleWhoseCoinsDoNotFitIsRefused)
{
	Player &seller = Remote();
	// Every cell taken: the pile of 1000 coins and 39 rings.
	for (int i = 0; i < 39; ++i)
		ASSERT_TRUE(PlaceItemInInventory(seller, Make(Sample::Ring, 500 + static_cast<uint32_t>(i)), false));
	seller._pInventory[0].value = GoldPileLimit;
	seller._pGold = GoldPileLimit;
	seller._pBelt[0] = Make(Sample::Sabre, 900);
	seller._pBelt[0].value = 400;
	EXPECT_FALSE(ApplyStoreTransaction(seller, Kind::SellToSmith, InvLocBeltFirst, 900)) << "no coin of 100 fits";
	EXPECT_FALSE(seller._pBelt[0].isEmpty());
	EXPECT_EQ(seller._pGold, GoldPileLimit);

	Item &sabre = seller._pInventory[5];
	sabre = Make(Sample::Sabre, 901);
	sabre.value = 400;
	EXPECT_TRUE(ApplyStoreTransaction(seller, Kind::SellToSmith, InvLocInventoryFirst + 5, 901)) << "the sold item's cells take the coins";
	EXPECT_EQ(seller._pGold, GoldPileLimit + 100);
	seller._pEquipment[3] = Make(Sample::Sabre, 902);
	EXPECT_FALSE(ApplyStoreTransaction(seller, Kind::SellToSmith, 3, 902)) << "a body item is not sold";
	EXPECT_FALSE(seller._pEquipment[3].isEmpty());
}

} // namespace
} // namespace morvellian
