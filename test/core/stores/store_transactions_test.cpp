// The authority's store transactions: the checks of role, life, place and the towner's reach; the item
// found by its seed when the list moved on; the gold of remote buyers and the stash; prices past 32 bits;
// sales whose coins do not fit; the local player restored after every deal; and a client's deals, sent as
// store commands and carried out by the authority, ending as the same deals made in a local game.
#include <climits>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "engine/lifecycle.hpp"
#include "fixtures/items/item_fixtures.hpp"
#include "floor/floor_items.hpp"
#include "store_screen/store_screen.hpp"
#include "item_generation/item_generation.hpp"
#include "item_generation/town_stock.hpp"
#include "levels/level_grids.hpp"
#include "multiplayer/game_data.hpp"
#include "players/player_inventory.hpp"
#include "players/player_item_bonuses.hpp"
#include "menus/engine_services.hpp"
#include "stash/buyback.hpp"
#include "stash/stash.hpp"
#include "fixtures/datatables/data_tables.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "stores/store_screens.hpp"
#include "stores/store_transactions.hpp"
#include "survivors/survivors_services.hpp"
#include "towners/towners.hpp"

namespace morvellian {
namespace {

namespace Sample = test::SampleItem;
using Kind = StoreCommandKind;

// Installed for the fixture's tests, so the deals run with an engine that reports no display.
struct HeadlessEngine : EngineServices {
	bool IsHeadless() override { return true; }
};

// The smith's place is the origin of the distances below: ReadyToTrade puts a player at x 53, and
// the reach rows move the buyer relative to this tile.
constexpr Point SmithTile { 50, 50 };

// Deals act on globals (town stocks, towners, the stash, the current level), so SetUp builds a
// whole trading scene in them and TearDown empties it again. The own player is the authority's,
// and the player of slot 1 stands for a remote buyer.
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
		// The witch at (20, 20) is far from the players at (53, 50), so the smith alone is within
		// reach here. StoreCommandsTest moves her closer.
		for (const auto &[type, tile] : { std::pair { TownerType::Smith, SmithTile }, std::pair { TownerType::Witch, Point { 20, 20 } } }) {
			Towner towner;
			towner.type = type;
			towner.position = tile;
			Towners.push_back(std::move(towner));
		}
		ResetTownStocks();
		// The seeds 100, 101 and 102 follow the list order, so a test can tell from the seeds left
		// which entry went.
		for (int i = 0; i < 3; ++i) {
			Item item = test::MakeUsableItem(Sample::Sabre, 100 + i);
			// The buying price is read from ivalue: a purse of 1000 coins ends at 700. Sales go by
			// value instead, which is why the selling tests set that field.
			item.ivalue = 300;
			SmithStock.items[i] = item;
		}
		// Writing the array does not tell the stock how many entries it holds, so the count is set
		// by hand.
		SmithStock.count = 3;
		for (Player *player : { &Own(), &Remote() })
			ReadyToTrade(*player);
	}
	void TearDown() override
	{
		Towners.clear();
		ResetTownStocks();
		// Store, stash, buyback lists and mode flags outlive a test object; whatever stayed set
		// here would change the checks of the next test.
		Store = {};
		Stash.gold = 0;
		ClearBuybackLists();
		SurvivorsModeActive = false;
		MultiplayerFlag = false;
		AsyncMode = {};
		CurrentGameData.syncMode = 0;
		SetLocalSlotQuery(nullptr);
		SetEngineServices(previousEngine_);
		SetFloorServices(previousFloor_);
	}

	// Leaves a player with one pile of 1000 coins as inventory entry 0, so the next item placed
	// becomes entry 1. Worn equipment is not cleared here.
	void ReadyToTrade(Player &player)
	{
		for (Item &item : player._pInventory)
			item.clear();
		for (Item &item : player._pBelt)
			item.clear();
		// The grid records which cells are taken apart from the item array. Clearing the items
		// alone would leave cells blocked by entries that are gone.
		std::fill(std::begin(player._pInvGrid), std::end(player._pInvGrid), int8_t { 0 });
		player._pNumInv = 0;
		player.plrlevel = 0;
		player._pOnSetLevel = false;
		player._pHitPoints = 640;
		// Three tiles is the farthest distance the smith still serves, so a plain deal already
		// tests the edge of his reach.
		player.position.tile = { SmithTile.x + 3, SmithTile.y };
		GivePile(player, 1000);
	}
	// The ASSERT inside leaves this helper and not the calling test, which goes on with the
	// failure recorded.
	void GivePile(Player &player, int32_t coins)
	{
		Item pile;
		GetFloorServices().InitGoldItem(pile, coins);
		ASSERT_TRUE(PlaceItemInInventory(player, pile, false));
		// The gold total is a field of its own beside the piles, so it is recounted after the pile
		// goes in; prices are checked against the total.
		player._pGold = CountInventoryGold(player);
	}
	Player &Own() { return world_.player(); }
	// Slot 1 is also the index of this player's buyback list and the sender's number in the
	// authority requests below.
	Player &Remote() { return PlayerTable[1]; }

	test::SampleItemWorld world_;
	HeadlessEngine engine_;

private:
	FloorServices *previousFloor_ = nullptr;
	EngineServices *previousEngine_ = nullptr;
};

// Every row makes the same purchase, a sabre for 300, after one change to the scene. The accepted
// rows prove that the scene itself allows the deal, so a refused row fails because of its own
// change.
TEST_F(StoreTransactionsTest, TheAuthorityChecksItsRoleTheBuyersLifeAndPlaceAndTheSmithsReach)
{
	struct Row {
		const char *what;
		// Runs after the scene is built and just before the deal. It may change globals as well as
		// the buyer, as the rows for the smith and the client do.
		std::function<void(Player &)> arrange;
		int32_t argument;
		bool accepted;
	};
	// Offsets of 3 and 3 are accepted while 4 and 2 are refused, though both add up to 6: the
	// reach is not the sum of the two axes.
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
		     // Three settings together make this machine a client: the mode enabled, the
		     // host-authoritative sync mode, and a local slot of 1 instead of the authority's 0.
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
		// Read before the deal, because a purchase removes the entry and moves the later ones up.
		const uint32_t seed = SmithStock.items[0].seed;
		EXPECT_EQ(ApplyStoreTransaction(buyer, Kind::BuySmithBasic, row.argument, seed), row.accepted) << row.what;
		// Stock and purse are checked on refusals too: a refused deal must neither take the item
		// nor charge the buyer.
		EXPECT_EQ(SmithStock.count, row.accepted ? 2 : 3) << row.what;
		EXPECT_EQ(buyer._pGold, row.accepted ? 700 : 1000) << row.what;
		EXPECT_EQ(LocalPlayer(), &Own()) << row.what << ": the local player is back";
		TearDown();
	}
	SetUp();
}

// The index a buyer sends can be out of date once someone else has bought. The seed decides what
// is sold, and the index alone does not.
TEST_F(StoreTransactionsTest, AListThatMovedOnStillFindsTheItemBySeed)
{
	Player &buyer = Remote();
	const uint32_t third = SmithStock.items[2].seed;
	// Index 0 comes with the seed of entry 2. Trusting the index would sell seed 100, an item the
	// buyer did not choose.
	EXPECT_TRUE(ApplyStoreTransaction(buyer, Kind::BuySmithBasic, 0, third));
	ASSERT_EQ(SmithStock.count, 2);
	EXPECT_EQ(SmithStock.items[0].seed, 100U) << "the first entry stays";
	EXPECT_EQ(SmithStock.items[1].seed, 101U);
	bool carried = false;
	for (int i = 0; i < buyer._pNumInv; ++i)
		carried = carried || buyer._pInventory[i].seed == third;
	// A bought weapon may be put straight into the hand, so the equipment is searched as well as
	// the inventory.
	for (const Item &item : buyer._pEquipment)
		carried = carried || (!item.isEmpty() && item.seed == third);
	EXPECT_TRUE(carried) << "the buyer has the item he saw";
	// With no match there must be no fallback to the entry at index 0, which still exists and is
	// affordable at this point.
	EXPECT_FALSE(ApplyStoreTransaction(buyer, Kind::BuySmithBasic, 0, 4711)) << "a seed nothing holds";
}

TEST_F(StoreTransactionsTest, OnlyTheAuthoritysOwnPlayerMayPayFromTheStash)
{
	// At 1500 the price is above the 1000 coins either player carries, but within the 2000 that
	// the own player and the stash have together.
	SmithStock.items[0].ivalue = 1500;
	Stash.gold = 1000;
	EXPECT_FALSE(ApplyStoreTransaction(Remote(), Kind::BuySmithBasic, 0, SmithStock.items[0].seed)) << "the stash is not the remote buyer's";
	// The coins he does have are not taken as part payment.
	EXPECT_EQ(Remote()._pGold, 1000);
	EXPECT_TRUE(ApplyStoreTransaction(Own(), Kind::BuySmithBasic, 0, SmithStock.items[0].seed));
	// The inventory pays first with its 1000 coins, and the stash adds the missing 500, leaving
	// 500 of its 1000.
	EXPECT_EQ(Own()._pGold, 0);
	EXPECT_EQ(Stash.gold, 500);
}

TEST_F(StoreTransactionsTest, PricesPast32BitsAreRefusedNotWrapped)
{
	Player &buyer = Own();
	// The total is set without any piles behind it, so that the largest purse the field can hold
	// meets the price.
	buyer._pGold = INT_MAX;
	for (const BodySlot slot : { BodySlot::Head, BodySlot::Chest, BodySlot::LeftHand }) {
		Item &item = buyer._pEquipment[static_cast<int>(slot)];
		// Adding the slot number gives the three sabres different seeds, by which the single
		// repair below names its item.
		item = test::MakeUsableItem(Sample::Sabre, 7 + static_cast<uint32_t>(slot));
		item.value = INT_MAX;
		// At durability 0 of 100 a repair costs half the value, about 1,073,741,823. Three of them
		// come to some 3.2 billion, which in 32 bits would wrap to a negative price that any purse
		// could pay.
		item.durability = 0;
		item.maxDur = 100;
	}
	EXPECT_FALSE(ApplyStoreTransaction(buyer, Kind::RepairAll, 0, 0)) << "three halves of INT_MAX exceed the gold range";
	EXPECT_EQ(buyer._pEquipment[static_cast<int>(BodySlot::Head)].durability, 0) << "nothing repaired";
	// With one sabre left, the price fits 32 bits again. The next refusal therefore comes from the
	// comparison with 1000 coins and not from the range check.
	buyer._pEquipment[static_cast<int>(BodySlot::Chest)].clear();
	buyer._pEquipment[static_cast<int>(BodySlot::LeftHand)].clear();
	buyer._pGold = 1000;
	// For a repair the argument is the item's location, here a body slot, and the seed must belong
	// to the item found there.
	EXPECT_FALSE(ApplyStoreTransaction(buyer, Kind::RepairItem, static_cast<int>(BodySlot::Head), 7 + static_cast<uint32_t>(BodySlot::Head)))
	    << "a price past the gold";
}

TEST_F(StoreTransactionsTest, ASaleWhoseCoinsDoNotFitIsRefused)
{
	Player &seller = Remote();
	// Every cell taken: the pile of 1000 coins and 39 rings.
	for (int i = 0; i < 39; ++i)
		ASSERT_TRUE(PlaceItemInInventory(seller, test::MakeUsableItem(Sample::Ring, 500 + static_cast<uint32_t>(i)), false));
	// Filling the existing pile to its limit closes the last way to take coins; otherwise it could
	// absorb the price without a free cell.
	seller._pInventory[0].value = GoldPileLimit;
	seller._pGold = GoldPileLimit;
	seller._pBelt[0] = test::MakeUsableItem(Sample::Sabre, 900);
	// A sale brings a quarter of the value, so this sabre is worth 100 coins.
	seller._pBelt[0].value = 400;
	// A belt item frees no inventory cell when it goes, so its coins have nowhere to lie and the
	// sabre must stay.
	EXPECT_FALSE(ApplyStoreTransaction(seller, Kind::SellToSmith, InvLocBeltFirst, 900)) << "no coin of 100 fits";
	EXPECT_FALSE(seller._pBelt[0].isEmpty());
	EXPECT_EQ(seller._pGold, GoldPileLimit);

	Item &sabre = seller._pInventory[5];
	// The sabre overwrites a ring in place. The grid still gives the entry that ring's single
	// cell, so the inventory remains full until the sale.
	sabre = test::MakeUsableItem(Sample::Sabre, 901);
	sabre.value = 400;
	EXPECT_TRUE(ApplyStoreTransaction(seller, Kind::SellToSmith, InvLocInventoryFirst + 5, 901)) << "the sold item's cells take the coins";
	EXPECT_EQ(seller._pGold, GoldPileLimit + 100);
	seller._pEquipment[3] = test::MakeUsableItem(Sample::Sabre, 902);
	// Room is no longer the obstacle, since the new pile of 100 coins can take more. Location 3
	// itself is refused, as it lies among the body slots.
	EXPECT_FALSE(ApplyStoreTransaction(seller, Kind::SellToSmith, 3, 902)) << "a body item is not sold";
	EXPECT_FALSE(seller._pEquipment[3].isEmpty());
}

TEST_F(StoreTransactionsTest, ACampSaleIsKeptAndBoughtBackFromTheInventorysGold)
{
	// A Survivors camp: the buyer on the authority's current level, outside the town, no smith needed.
	SurvivorsModeActive = true;
	// The level must equal the seller's plrlevel set below; being on the authority's level takes
	// the place of being near the smith.
	CurrentLevel = 3;
	CurrentLevelType = 1;
	Towners.clear();
	Player &seller = Remote();
	seller.plrlevel = 3;
	// The gold pile is entry 0, so the sabre placed next lands in entry 1, to which this reference
	// already points.
	Item &sabre = seller._pInventory[1];
	ASSERT_TRUE(PlaceItemInInventory(seller, test::MakeUsableItem(Sample::Sabre, 901), false));
	sabre.value = 400;
	ASSERT_TRUE(ApplyStoreTransaction(seller, Kind::SellToSmith, InvLocInventoryFirst + 1, 901));
	ASSERT_EQ(GetBuybackItems(1).size(), 1U);
	EXPECT_EQ(GetBuybackItems(1)[0].seed, 901U);
	EXPECT_EQ(GetBuybackPrices(1)[0], 100) << "the price it fetched";
	EXPECT_EQ(seller._pGold, 1100);
	// The ring becomes index 1 at 2000 coins, more than the 1100 the seller then has.
	AddItemToBuyback(1, test::MakeUsableItem(Sample::Ring, 902), 2000);

	struct Row {
		const char *what;
		int32_t index;
		uint32_t seed;
		bool accepted;
	};
	// These rows share one state and depend on their order: buying the sabre moves the ring from
	// index 1 to 0. Index 2 is refused although seed 901 is still listed at index 0, so a buy back
	// does not search the list as a smith purchase does.
	const Row rows[] = {
		{ "another seed", 0, 4711, false },
		{ "an index past the list", 2, 901, false },
		{ "dearer than the inventory's gold", 1, 902, false },
		{ "the sabre", 0, 901, true },
		{ "the ring now first, still too dear", 0, 902, false },
	};
	for (const Row &row : rows) {
		const std::size_t before = GetBuybackItems(1).size();
		EXPECT_EQ(ApplyStoreTransaction(seller, Kind::BuyBack, row.index, row.seed), row.accepted) << row.what;
		EXPECT_EQ(GetBuybackItems(1).size(), row.accepted ? before - 1 : before) << row.what;
		EXPECT_EQ(LocalPlayer(), &Own()) << row.what << ": the local player is back";
	}
	// The sabre cost the 100 coins it had fetched, so sale and buy back cancel out: 1000, 1100,
	// 1000.
	EXPECT_EQ(seller._pGold, 1000);
	EXPECT_EQ(GetBuybackItems(1)[0].seed, 902U);
	EXPECT_EQ(GetBuybackPrices(1)[0], 2000);
	bool carried = false;
	for (int i = 0; i < seller._pNumInv; ++i)
		carried = carried || seller._pInventory[i].seed == 901;
	for (const Item &item : seller._pEquipment)
		carried = carried || (!item.isEmpty() && item.seed == 901);
	EXPECT_TRUE(carried) << "the sabre is back with its seller";

	Stash.gold = 5000;
	AddItemToBuyback(0, test::MakeUsableItem(Sample::Ring, 903), 1500);
	// Puts the own player on the camp's level, so that the place is right and the refusal comes
	// from the payment: 1000 coins against a price of 1500.
	Own().plrlevel = 3;
	EXPECT_FALSE(ApplyStoreTransaction(Own(), Kind::BuyBack, 0, 903)) << "the stash does not pay a buy back, even the own player's";
	EXPECT_EQ(Stash.gold, 5000);

	// Rebuilds the town scene: TearDown ends the Survivors run and empties the buyback lists, and
	// SetUp returns both players to the smith.
	TearDown();
	SetUp();
	// Put on the list directly and for 10 coins, so neither a missing entry nor the price can
	// explain the refusal.
	AddItemToBuyback(1, test::MakeUsableItem(Sample::Ring, 904), 10);
	EXPECT_FALSE(ApplyStoreTransaction(Remote(), Kind::BuyBack, 0, 904)) << "in town there is no buying back";
	ASSERT_TRUE(PlaceItemInInventory(Remote(), test::MakeUsableItem(Sample::Sabre, 905), false));
	EXPECT_TRUE(ApplyStoreTransaction(Remote(), Kind::SellToSmith, InvLocInventoryFirst + 1, 905));
	EXPECT_EQ(GetBuybackItems(1).size(), 1U) << "a sale in town is not kept";
}

/// What a deal leaves: the gold, every carried item with its state, and the smith's stock.
std::string TradeState(const Player &player)
{
	// One text per state lets two whole visits be compared at once. An item reads as
	// seed:durability/charges, so 600:15/0 is seed 600 at durability 15 without charges, with an i
	// added once it is identified.
	std::string text = "gold " + std::to_string(player._pGold) + "; items";
	const auto add = [&text](const Item &item) {
		// Gold is left out because the total at the start covers it; a pile's seed would add
		// nothing about the deal.
		if (!item.isEmpty() && !item.isGold())
			text += " " + std::to_string(item.seed) + ":" + std::to_string(item.durability) + "/" + std::to_string(item.charges) + (item.identified ? "i" : "");
	};
	for (const Item &item : player._pEquipment)
		add(item);
	for (int i = 0; i < player._pNumInv; ++i)
		add(player._pInventory[i]);
	text += "; smith";
	for (int i = 0; i < SmithStock.count; ++i)
		text += " " + std::to_string(SmithStock.items[static_cast<size_t>(i)].seed);
	return text;
}

// Adds the store screens to the trading scene, so that deals start from a chosen line as a player
// makes them. Both players get the same belongings, which makes their visits comparable.
class StoreCommandsTest : public StoreTransactionsTest {
protected:
	void SetUp() override
	{
		// Must come first: it creates the towners moved below and empties the inventories that
		// GiveWork fills.
		StoreTransactionsTest::SetUp();
		files_.Set("txtdata\\sound\\effects.tsv", "name\tflags\tpath\nWalk\tMisc\tsfx\\misc\\walk1.wav\n");
		previousHandlers_ = SetStoreScreenHandlers(&GameStoreScreenHandlers());
		InstallStoreScreens();
		// The witch and the storyteller stand within reach too.
		for (Towner &towner : Towners) {
			// From the players at (53, 50) this is three tiles, just within reach for the
			// recharge.
			if (towner.type == TownerType::Witch)
				towner.position = { 53, 53 };
		}
		Towner storyteller;
		storyteller.type = TownerType::Story;
		storyteller.position = { 55, 50 };
		Towners.push_back(std::move(storyteller));
		for (Player *player : { &Own(), &Remote() }) {
			player->_pActive = true;
			GiveWork(*player);
		}
	}
	void TearDown() override
	{
		SetStoreCommandHandler(nullptr);
		SetStoreScreenHandlers(previousHandlers_);
		// The client's visit leaves the remote player as the local one, which the next test must
		// not inherit.
		SetLocalPlayer(&Own());
		GetMultiplayerServices().authorityRequests.clear();
		StoreTransactionsTest::TearDown();
	}
	/// A worn cap, an unidentified magic ring and a staff of one charge, in the inventory.
	void GiveWork(Player &player)
	{
		Item cap = test::MakeUsableItem(Sample::Cap, 600);
		cap.durability = 3;
		cap.maxDur = 15;
		cap.value = 40;
		Item ring = test::MakeUsableItem(Sample::Ring, 601);
		// Magic quality with identified off is what puts the ring on the storyteller's list.
		ring.magical = item_quality::Magic;
		ring.identified = false;
		Item staff = test::MakeUsableItem(Sample::ShortStaff, 602);
		staff.spell = SpellID::Firebolt;
		staff.charges = 1;
		staff.maxCharges = 18;
		staff.value = 500;
		for (const Item &item : { cap, ring, staff })
			ASSERT_TRUE(PlaceItemInInventory(player, item, false));
	}
	/// The deals of a town visit through the screens, each answered "Yes"; `afterDeal` runs after each.
	void Visit(const std::function<void()> &afterDeal)
	{
		struct Deal {
			StoreScreen list;
			uint32_t seed; ///< the held item's seed; 0 for the first line of a buy list
		};
		// The order matters: the first deal buys the sabre of seed 100, and the second sells that
		// same sabre again.
		const Deal deals[] = {
			{ StoreScreen::SmithBasicItems, 0 },
			{ StoreScreen::SmithSellList, 100 },
			{ StoreScreen::SmithRepairList, 600 },
			{ StoreScreen::IdentifyList, 601 },
			{ StoreScreen::WitchRechargeList, 602 },
		};
		for (const Deal &deal : deals) {
			OpenStore(deal.list);
			int entry = 0;
			// Entries are found by seed because the screen builds its own list, whose order need
			// not be that of the inventory.
			while (deal.seed != 0 && entry < Store.heldCount && Store.heldList[static_cast<size_t>(entry)].seed != deal.seed)
				++entry;
			// A buy list is not counted in heldCount, which may be 0 there; the maximum lets its
			// entry 0 pass.
			ASSERT_LT(entry, std::max(Store.heldCount, 1)) << "no entry of seed " << deal.seed;
			// An entry takes four screen lines, so entry 2 starts 8 lines below the first.
			ASSERT_TRUE(ActivateStoreLineAt(StoreFirstItemLine + 4 * entry));
			ASSERT_EQ(Store.activeScreen, StoreScreen::ConfirmDeal);
			ASSERT_TRUE(ActivateStoreLineAt(18));
			afterDeal();
		}
		CloseStore();
	}

	test::InMemoryDataFiles files_;

private:
	StoreScreenHandlers *previousHandlers_ = nullptr;
};

TEST_F(StoreCommandsTest, AClientsDealsCarriedOutByTheAuthorityEndAsInALocalGame)
{
	// The local game: the own player trades and the deals complete at once.
	SetLocalPlayer(&Own());
	std::vector<std::string> local;
	Visit([&] { local.push_back(TradeState(Own())); });
	// An ASSERT that fails inside Visit leaves Visit alone, so the number of states is checked
	// before the first one is read.
	ASSERT_EQ(local.size(), 5U);
	EXPECT_EQ(local[0].find("smith 100"), std::string::npos) << "the first sabre was bought: " << local[0];

	// The same visit by the client of the host-authoritative protocol: each "Yes" sends a store command and
	// changes nothing itself; the authority carries it out for the client's player.
	ResetTownStocks();
	// The local visit changed the stock. The same seeds and prices are needed again, or the two
	// visits could not end in equal texts.
	for (int i = 0; i < 3; ++i) {
		SmithStock.items[static_cast<size_t>(i)] = test::MakeUsableItem(Sample::Sabre, 100 + static_cast<uint32_t>(i));
		SmithStock.items[static_cast<size_t>(i)].ivalue = 300;
	}
	SmithStock.count = 3;
	AsyncMode.enabled = true;
	CurrentGameData.syncMode = HostAuthoritativeSyncMode;
	// Static, so that the slot query's lambda can read it without a capture while the test changes
	// it.
	static uint8_t localSlot = 1;
	SetLocalSlotQuery([]() -> uint8_t { return localSlot; });
	MultiplayerServices &net = GetMultiplayerServices();
	net.authorityRequests.clear();
	SetLocalPlayer(&Remote());
	std::vector<std::string> remote;
	// One process plays both machines. For the length of the request the local slot and local
	// player become the authority's, then they go back to the client's.
	Visit([&] {
		Player &client = Remote();
		ASSERT_EQ(net.authorityRequests.size(), 1U) << "the deal went to the authority";
		// Taken after "Yes" but before the authority acts, so the later comparison shows that
		// handling the request is what changed the state.
		const std::string unchanged = TradeState(client);
		localSlot = 0;
		SetLocalPlayer(&Own());
		// The first argument is the sender's slot: the deal is made for player 1 although the own
		// player is the local one.
		EXPECT_TRUE(net.HandleAuthorityRequest(1, net.authorityRequests.front()));
		remote.push_back(TradeState(client));
		localSlot = 1;
		SetLocalPlayer(&client);
		EXPECT_NE(remote.back(), unchanged);
		// Emptied for the next deal, whose check expects exactly one request.
		net.authorityRequests.clear();
	});
	EXPECT_EQ(remote, local);
}

TEST(StoreCommandMessageTest, TheMessageAndItsChecks)
{
	// A negative argument and a seed with its top bit set show that signs and high bits survive
	// the trip.
	const StoreCommandMessage message { 7, -2, static_cast<int32_t>(0x80000001U) };
	const auto bytes = EncodeStoreCommand(message);
	// The request kind 241, the command, then argument and seed as four bytes each with the lowest
	// first: -2 becomes FE FF FF FF, and 0x80000001 becomes 01 00 00 80.
	const std::array<uint8_t, 10> wire { 241, 7, 0xFE, 0xFF, 0xFF, 0xFF, 0x01, 0x00, 0x00, 0x80 };
	EXPECT_EQ(bytes, wire);
	EXPECT_EQ(DecodeStoreCommand(bytes), message);
	EXPECT_FALSE(DecodeStoreCommand(std::span(bytes).first(9))) << "short";
	// The first ten bytes are a valid message, so the extra byte alone must cause the refusal.
	std::array<uint8_t, 11> longer {};
	std::copy(bytes.begin(), bytes.end(), longer.begin());
	EXPECT_FALSE(DecodeStoreCommand(longer)) << "long";
	std::array<uint8_t, 10> other = bytes;
	other[0] = 240;
	EXPECT_FALSE(DecodeStoreCommand(other)) << "another request kind";

	MultiplayerServices net;
	// False tells the caller that nothing was sent and that the deal is his to carry out.
	EXPECT_FALSE(net.QueueStoreInput(0, 0, 1)) << "without the protocol the caller trades itself";
	EXPECT_TRUE(net.authorityRequests.empty());
	EXPECT_FALSE(net.HandleAuthorityRequest(1, bytes)) << "nothing is carried out without the protocol";
}

} // namespace
} // namespace morvellian
