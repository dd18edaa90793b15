/*
 * Carries out one store command for a given player on the world authority. ApplyStoreTransaction
 * checks where the player stands and which trades are open there, then hands a Deal to the handler
 * for buying, selling, servicing, repairing everything or buying back. The position in a command
 * is only a hint, and the item's seed decides which item is meant. A handler makes its checks
 * first and returns false before gold or items change, so keep new checks ahead of the payment.
 * The stocks, the buyback lists, the stash and the local player pointer are shared state.
 */
#include "stores/store_transactions.hpp"

#include <algorithm>
#include <limits>
#include <span>
#include <vector>

#include "engine/lifecycle.hpp"
#include "engine/random.hpp"
#include "item_generation/item_generation.hpp"
#include "store_screen/store_screen.hpp"
#include "item_generation/town_stock.hpp"
#include "levels/level_grids.hpp"
#include "multiplayer/game_data.hpp"
#include "players/player_inventory.hpp"
#include "players/player_item_bonuses.hpp"
#include "stash/buyback.hpp"
#include "stash/stash.hpp"
#include "stores/store_trades.hpp"
#include "survivors/survivors_services.hpp"
#include "towners/towners.hpp"

namespace morvellian {

namespace {

using Kind = StoreCommandKind;

/// The buyer stands in for the local player while the placement operations run; restored on every exit.
class LocalPlayerSwap {
public:
	explicit LocalPlayerSwap(Player &buyer)
	    : previous_(LocalPlayer())
	{
		// The placement helpers are run with the buyer as the local player, who on the authority
		// may be someone else.
		SetLocalPlayer(&buyer);
	}
	~LocalPlayerSwap() { SetLocalPlayer(previous_); }
	// A copy would restore the pointer a second time, possibly in the middle of another swap.
	LocalPlayerSwap(const LocalPlayerSwap &) = delete;
	LocalPlayerSwap &operator=(const LocalPlayerSwap &) = delete;

private:
	Player *previous_;
};

struct Deal {
	Player &player;
	// True when the trading player is the local one; only then does the stash's gold count and
	// pay.
	bool own;
	/// A Survivors trade on the buyer's own level outside the town: sales are kept for buying back.
	bool camp;
};

bool IsBuy(Kind kind)
{
	// Relies on the buy kinds standing first in the enumeration, with BuyVazo as their last.
	return kind <= Kind::BuyVazo;
}

TownerType TownerOf(Kind kind)
{
	switch (kind) {
	case Kind::BuyWitch:
	case Kind::SellToWitch:
	case Kind::RechargeItem:
	case Kind::SellHeldToWitch: return TownerType::Witch;
	case Kind::BuyHealer: return TownerType::Healer;
	case Kind::BuyVazo: return TownerType::PegBoy;
	case Kind::IdentifyItem: return TownerType::Story;
	default: return TownerType::Smith;
	}
}

// The camp offers the smith's trades and buying back; the other towners' trades are refused there.
bool AllowedInCamp(Kind kind)
{
	switch (kind) {
	case Kind::BuySmithBasic:
	case Kind::BuySmithPremium:
	case Kind::SellToSmith:
	case Kind::RepairItem:
	case Kind::RepairAll:
	case Kind::SellHeldToSmith:
	case Kind::BuyBack: return true;
	default: return false;
	}
}

bool TownerInReach(const Player &player, Kind kind)
{
	const Towner *towner = FindTownerByType(TownerOf(kind));
	if (towner == nullptr)
		return false;
	const int dx = std::abs(towner->position.x - player.position.tile.x);
	const int dy = std::abs(towner->position.y - player.position.tile.y);
	// The larger of the two distances counts, so a diagonal step is one tile: 3 across and 2 down
	// is a distance of 3.
	return std::max(dx, dy) <= StoreTownerReach;
}

/// The stock a buy command names, as items and a count.
struct StockView {
	// Points into the live stock and owns nothing, so it must not be kept past a change to that
	// stock.
	Item *items = nullptr;
	int count = 0;
};

StockView StockOf(Kind kind)
{
	switch (kind) {
	case Kind::BuySmithBasic: return { SmithStock.items.data(), SmithStock.count };
	case Kind::BuySmithPremium: return { PremiumStock.items.data(), PremiumStock.count };
	case Kind::BuyWitch: return { WitchStock.items.data(), WitchStock.count };
	case Kind::BuyHealer: return { HealerStock.items.data(), HealerStock.count };
	default: return {};
	}
}

// Null and empty items never match, so callers can pass a lookup's result on without testing it
// first.
bool Matches(const Item *item, uint32_t seed)
{
	return item != nullptr && !item->isEmpty() && item->seed == seed;
}

/// The first location of the ranges holding an item of the seed, or -1.
int FindBySeed(Player &player, uint32_t seed, bool bodyFirst)
{
	// Services pass true and search the body, then the inventory. Sales pass false and search the
	// inventory, then the belt, so a worn item is never found for a sale.
	if (bodyFirst) {
		for (int slot = 0; slot < InvLocInventoryFirst; ++slot) {
			if (Matches(&player._pEquipment[slot], seed))
				return slot;
		}
	}
	for (int i = 0; i < std::clamp(player._pNumInv, 0, NumInvGridElem); ++i) {
		if (Matches(&player._pInventory[i], seed))
			return InvLocInventoryFirst + i;
	}
	if (!bodyFirst) {
		for (int slot = 0; slot < MaxBeltItems; ++slot) {
			if (Matches(&player._pBelt[slot], seed))
				return InvLocBeltFirst + slot;
		}
	}
	return -1;
}

bool CanPay(const Deal &deal, int64_t price)
{
	// Refusing prices past the 32-bit range here is what makes the later casts to int32_t
	// lossless. A price of 0 is refused as well.
	if (price <= 0 || price > std::numeric_limits<int32_t>::max())
		return false;
	if (price <= deal.player._pGold)
		return true;
	// At a price of 700 with 500 carried and 300 in the stash, the local player can pay and
	// another player cannot.
	return deal.own && price <= static_cast<int64_t>(deal.player._pGold) + Stash.gold;
}

void Charge(const Deal &deal, int32_t price)
{
	if (deal.own)
		PayGold(deal.player, price);
	else
		TakeGoldFromInventory(deal.player, price, false);
}

void Finish(Player &player)
{
	// Recounted from the piles, so the total matches them whichever way the payment went. The item
	// bonuses follow, since a trade can equip an item or change a worn one.
	player._pGold = CountInventoryGold(player);
	RecalculatePlayerItems(player, true);
}

bool Buy(const Deal &deal, Kind kind, int32_t argument, uint32_t seed)
{
	Player &player = deal.player;
	Item *item = nullptr;
	if (kind == Kind::BuyVazo) {
		item = &VazoItem;
	} else {
		const StockView stock = StockOf(kind);
		// The stock may have shifted since the command was given. If entry 5 was meant and entry 4
		// has been sold since, the item is found by its seed at 4, and `argument` must follow
		// because the rules below and the removal use it.
		if (argument < stock.count)
			item = &stock.items[argument];
		if (!Matches(item, seed)) {
			item = nullptr;
			for (int i = 0; i < stock.count; ++i) {
				if (Matches(&stock.items[i], seed)) {
					item = &stock.items[i];
					argument = i;
					break;
				}
			}
		}
	}
	if (!Matches(item, seed))
		return false;
	const int64_t price = kind == Kind::BuyVazo ? VazoPriceWide(*item) : item->ivalue;
	if (!CanPay(deal, price))
		return false;
	// A copy is placed, so a new seed for it leaves the entry in the stock unchanged.
	Item copy = *item;
	const LocalPlayerSwap swap(player);
	// The trial placement comes before the payment, so a full inventory costs nothing.
	if (!AutoPlaceItem(player, copy, false))
		return false;
	Charge(deal, static_cast<int32_t>(price));
	// The first three entries of the witch and the healer stay in stock after a sale. The sold
	// copy gets its own seed, as otherwise two purchases of one entry could not be told apart by
	// seed.
	if ((kind == Kind::BuyWitch || kind == Kind::BuyHealer) && argument < 3)
		SetItemSeed(copy);
	AutoPlaceItem(player, copy, true);
	switch (kind) {
	case Kind::BuySmithBasic: RemoveStockEntry(SmithStock, argument); break;
	case Kind::BuySmithPremium: ReplacePremiumItem(player, argument); break;
	case Kind::BuyWitch:
		if (argument >= 3)
			RemoveStockEntry(WitchStock, argument);
		break;
	case Kind::BuyHealer:
		if (argument >= 3)
			RemoveStockEntry(HealerStock, argument);
		break;
	default: VazoItem.clear(); break;
	}
	Finish(player);
	return true;
}

/// The coins the inventory takes, counting the cells of the entry being sold as free.
int64_t RoomForSaleCoins(const Player &player, int soldEntry)
{
	int64_t room = 0;
	for (int i = 0; i < std::clamp(player._pNumInv, 0, NumInvGridElem); ++i) {
		const Item &item = player._pInventory[i];
		// A pile adds what it lacks to the limit, and one at or above the limit adds nothing.
		if (item.isGold())
			room += std::max(0, GoldPileLimit - item.value);
	}
	for (const int8_t cell : player._pInvGrid) {
		// A cell refers to its entry as the index plus one, with either sign. Selling entry 2 thus
		// frees the cells holding 3 and -3, while a soldEntry of -1 frees none.
		if (cell == 0 || (soldEntry >= 0 && std::abs(cell) == soldEntry + 1))
			room += GoldPileLimit;
	}
	return room;
}

bool Sell(const Deal &deal, Kind kind, int32_t location, uint32_t seed)
{
	Player &player = deal.player;
	const bool held = kind == Kind::SellHeldToSmith || kind == Kind::SellHeldToWitch;
	Item *item = held ? &player._pHeldItem : ItemAtInventoryLocation(player, location);
	// A location that no longer holds the item is looked up again by seed. An item on the cursor
	// has no location, so for it only the seed is checked.
	if (!held && !Matches(item, seed)) {
		location = FindBySeed(player, seed, false);
		item = ItemAtInventoryLocation(player, location);
	}
	if (!Matches(item, seed))
		return false;
	const bool toSmith = kind == Kind::SellToSmith || kind == Kind::SellHeldToSmith;
	if (!(toSmith ? SmithAcceptsItem(*item) : WitchAcceptsItem(*item)))
		return false;
	// Body locations lie below the inventory's, so an item that is worn cannot be sold.
	if (!held && location < InvLocInventoryFirst)
		return false;
	const int32_t price = SellPrice(*item);
	// With the inventory starting at location 7, location 9 is entry 2. Belt and cursor items give
	// -1, as they free no inventory cells.
	const int soldEntry = !held && location < InvLocBeltFirst ? location - InvLocInventoryFirst : -1;
	// A sale whose coins do not all fit is refused in every mode (as camp mode does), never paid in part.
	if (RoomForSaleCoins(player, soldEntry) < price)
		return false;
	// Recorded before the removal below, which ends the item that the pointer refers to.
	if (deal.camp)
		AddItemToBuyback(PlayerIndexOf(player), *item, price);
	if (held)
		item->clear();
	else if (location >= InvLocBeltFirst)
		RemoveBeltItem(player, location - InvLocBeltFirst);
	else
		RemoveInventoryItem(player, soldEntry, true);
	// The coins come after the removal because the room was counted with the sold item's cells
	// free.
	AddGoldToInventory(player, price);
	player._pGold = CountInventoryGold(player);
	return true;
}

bool Service(const Deal &deal, Kind kind, int32_t location, uint32_t seed)
{
	Player &player = deal.player;
	Item *item = ItemAtInventoryLocation(player, location);
	// The fallback looks at the body first, so of two items with the same seed the worn one is
	// serviced.
	if (!Matches(item, seed))
		item = ItemAtInventoryLocation(player, FindBySeed(player, seed, true));
	if (!Matches(item, seed))
		return false;
	int64_t price = 0;
	switch (kind) {
	case Kind::IdentifyItem:
		if (item->identified)
			return false;
		price = IdentifyPrice;
		break;
	case Kind::RepairItem:
		if (item->maxDur == 255 || item->durability >= item->maxDur)
			return false;
		price = RepairPriceWide(*item);
		break;
	default:
		if (item->charges >= item->maxCharges)
			return false;
		price = RechargePriceWide(*item);
		break;
	}
	// An identified magic item with slight damage can have a repair price of 0; it is refused, not
	// repaired for nothing.
	if (price < 1 || !CanPay(deal, price))
		return false;
	Charge(deal, static_cast<int32_t>(price));
	if (kind == Kind::IdentifyItem)
		item->identified = true;
	else if (kind == Kind::RepairItem)
		item->durability = item->maxDur;
	else
		item->charges = item->maxCharges;
	Finish(player);
	return true;
}

/// Sells entry `index` of the player's buyback list back for the price it fetched, paid from the
/// inventory's gold only.
bool BuyBack(const Deal &deal, int32_t index, uint32_t seed)
{
	Player &player = deal.player;
	const int playerIndex = PlayerIndexOf(player);
	const std::span<const Item> items = GetBuybackItems(playerIndex);
	const std::span<const int32_t> prices = GetBuybackPrices(playerIndex);
	// The index is not negative here, as ApplyStoreTransaction has refused such arguments. Both
	// lists are checked because they are stored apart.
	const auto entry = static_cast<std::size_t>(index);
	if (entry >= items.size() || entry >= prices.size() || !Matches(&items[entry], seed))
		return false;
	const int32_t price = prices[entry];
	// The stash does not count here, not even for the local player.
	if (price <= 0 || price > player._pGold)
		return false;
	// The spans view the stored lists, so the item and the price are copied before SetBuybackList
	// replaces those lists.
	const Item bought = items[entry];
	const LocalPlayerSwap swap(player);
	if (!AutoPlaceItem(player, bought, false))
		return false;
	std::vector<Item> keptItems(items.begin(), items.end());
	std::vector<int32_t> keptPrices(prices.begin(), prices.end());
	keptItems.erase(keptItems.begin() + index);
	keptPrices.erase(keptPrices.begin() + index);
	// The shortened list is stored before the payment. If that fails, the player keeps his gold
	// and gets no item.
	if (!SetBuybackList(playerIndex, keptItems, keptPrices))
		return false;
	TakeGoldFromInventory(player, price, false);
	AutoPlaceItem(player, bought, true);
	Finish(player);
	return true;
}

bool NeedsRepair(const Item &item)
{
	return !item.isEmpty() && item.maxDur != 255 && item.durability < item.maxDur;
}

bool RepairAll(const Deal &deal)
{
	Player &player = deal.player;
	int64_t price = 0;
	for (const Item &item : player._pEquipment) {
		// Each damaged item pays the plain price, even an identified magic one: two items at 75
		// and 40 cost 115 together. Belt items are not looked at.
		if (NeedsRepair(item))
			price += PlainRepairPrice(item);
	}
	for (int i = 0; i < std::clamp(player._pNumInv, 0, NumInvGridElem); ++i) {
		if (NeedsRepair(player._pInventory[i]))
			price += PlainRepairPrice(player._pInventory[i]);
	}
	if (price < 1 || !CanPay(deal, price))
		return false;
	Charge(deal, static_cast<int32_t>(price));
	player._pGold = CountInventoryGold(player);
	for (Item &item : player._pEquipment) {
		if (!item.isEmpty() && item.maxDur != 255)
			item.durability = item.maxDur;
	}
	for (int i = 0; i < std::clamp(player._pNumInv, 0, NumInvGridElem); ++i) {
		Item &item = player._pInventory[i];
		if (!item.isEmpty() && item.maxDur != 255)
			item.durability = item.maxDur;
	}
	return true;
}

} // namespace

bool ApplyStoreTransaction(Player &player, StoreCommandKind kind, int32_t argument, uint32_t seed)
{
	// The handlers use the argument as an index or a location without testing its sign, so a
	// negative one must stop here, as must a kind past the last one.
	if (!IsWorldAuthority() || argument < 0 || kind > Kind::BuyBack)
		return false;
	if (CurrentLevelType != DTYPE_TOWN && player._pHitPoints < 64)
		return false;
	const bool onCurrentLevel = player._pOnSetLevel == OnSetLevel && player.plrlevel == CurrentLevel;
	// A camp needs the player on the very level that is loaded here, with the set level flag equal
	// too, since level numbers alone could coincide.
	const bool camp = IsSurvivorsMode() && onCurrentLevel && CurrentLevelType != DTYPE_TOWN;
	if (camp) {
		if (!AllowedInCamp(kind))
			return false;
	} else if (player._pOnSetLevel || player.plrlevel != 0 || kind == Kind::BuyBack || !TownerInReach(player, kind)) {
		return false;
	}
	// `own` is settled before a LocalPlayerSwap can run; inside one, every buyer would look like
	// the local player and could spend the stash.
	const Deal deal { player, &player == LocalPlayer(), camp };
	if (kind == Kind::BuyBack)
		return BuyBack(deal, argument, seed);
	if (IsBuy(kind))
		return Buy(deal, kind, argument, seed);
	switch (kind) {
	case Kind::SellToSmith:
	case Kind::SellToWitch:
	case Kind::SellHeldToSmith:
	case Kind::SellHeldToWitch: return Sell(deal, kind, argument, seed);
	case Kind::RepairAll: return RepairAll(deal);
	// Buying and buying back have returned above, so identify, repair and recharge are what
	// remains.
	default: return Service(deal, kind, argument, seed);
	}
}

} // namespace morvellian
