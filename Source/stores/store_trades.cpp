/*
 * Prices the town's trades, decides which seller takes an item, moves gold and places bought
 * goods. The wide functions compute in 64 bits, and their short counterparts clamp the result for
 * display and payment in 32 bits. A purchase runs in a fixed order: affordability, a trial
 * placement with `place` false, payment, then the real placement, because PayGold does not report
 * an amount it could not cover. Restocking reads the local player, whose progress sets the level
 * of the stocks.
 */
#include "stores/store_trades.hpp"

#include <algorithm>
#include <limits>

#include "engine/lifecycle.hpp"
#include "store_screen/store_screen.hpp"
#include "item_generation/town_stock.hpp"
#include "multiplayer/game_data.hpp"
#include "players/player_inventory.hpp"
#include "stash/buyback.hpp"
#include "stash/stash.hpp"
#include "world/spell_data.hpp"

namespace morvellian {

namespace {

// A negative price becomes 0 and one above 2147483647 becomes 2147483647.
int32_t ClampToGold(int64_t price)
{
	return static_cast<int32_t>(std::clamp<int64_t>(price, 0, std::numeric_limits<int32_t>::max()));
}

// Both ends count, and the test relies on the oils' ids lying next to each other in that range.
bool IsOil(const Item &item)
{
	return item.miscId >= item_misc_id::OilOf && item.miscId <= item_misc_id::OilImperviousness;
}

bool IsQuestItemId(int16_t id)
{
	return (id >= FirstQuestItemId && id <= LastQuestItemId) || id == QuestStaffItemId;
}

// An invalid spell costs 0, which also keeps the id from indexing outside the table.
int StaffCost(SpellID spell)
{
	const int id = static_cast<int>(spell);
	return IsValidSpell(id) ? SpellTable()[static_cast<std::size_t>(id)].staffCost10 : 0;
}

} // namespace

int32_t SellPrice(const Item &item)
{
	// An identified magic item with ivalue 1000 and value 200 sells for 250, the same item
	// unidentified for 50. A value of 3 divides to 0 and is raised to 1.
	const int32_t worth = item.magical != item_quality::Normal && item.identified ? item.ivalue : item.value;
	return std::max(1, worth / 4);
}

int64_t VazoPriceWide(const Item &item)
{
	const int64_t worth = item.ivalue;
	// An ivalue of 1000 costs 750 with AshmournActive and 1500 without.
	return AshmournActive ? worth - worth / 4 : worth + worth / 2;
}

int32_t VazoPrice(const Item &item)
{
	return ClampToGold(VazoPriceWide(item));
}

int64_t PlainRepairPrice(const Item &item)
{
	if (item.maxDur <= 0)
		return 0;
	const int64_t missing = static_cast<int64_t>(item.maxDur) - item.durability;
	// With maxDur 40, durability 10 and value 200 this is 30 * 200 / 80 = 75. The minimum of 1
	// also applies to an undamaged item, so callers test for damage first.
	return std::max<int64_t>(1, missing * item.value / (static_cast<int64_t>(item.maxDur) * 2));
}

int64_t RepairPriceWide(const Item &item)
{
	if (item.maxDur <= 0)
		return 0;
	if (item.magical != item_quality::Normal && item.identified) {
		const int64_t missing = static_cast<int64_t>(item.maxDur) - item.durability;
		// With maxDur 40, durability 10 and ivalue 1000 this is 900000 / 8000 = 112. One missing
		// point at ivalue 50 gives 1500 / 8000 = 0.
		return missing * item.ivalue * 30 / (static_cast<int64_t>(item.maxDur) * 200);
	}
	return PlainRepairPrice(item);
}

int32_t RepairPrice(const Item &item)
{
	return ClampToGold(RepairPriceWide(item));
}

int64_t RechargePriceWide(const Item &item)
{
	if (item.maxCharges <= 0)
		return 0;
	const int64_t worth = static_cast<int64_t>(item.value) + 10 * StaffCost(item.spell);
	// With value 400, a staff cost of 20 and 10 of 40 charges left, the worth is 600 and the price
	// 600 * 30 / 80 = 225.
	return worth * (static_cast<int64_t>(item.maxCharges) - item.charges) / (static_cast<int64_t>(item.maxCharges) * 2);
}

int32_t RechargePrice(const Item &item)
{
	return ClampToGold(RechargePriceWide(item));
}

bool SmithAcceptsItem(const Item &item)
{
	if (item.isEmpty())
		return false;
	// Tested before the type, because the next test would refuse an oil of type Misc.
	if (IsOil(item))
		return true;
	if (item.type == ItemType::Misc || item.type == ItemType::Gold)
		return false;
	// The counterpart of the witch's staff rule: without AshmournActive she takes the staves, with
	// it she takes those with a valid spell and the smith the rest.
	if (item.type == ItemType::Staff && (!AshmournActive || IsValidSpell(static_cast<int>(item.spell))))
		return false;
	if (item.itemClass == item_class::Quest)
		return false;
	return item.IDidx != QuestStaffItemId;
}

bool WitchAcceptsItem(const Item &item)
{
	if (item.isEmpty() || IsQuestItemId(item.IDidx))
		return false;
	if (item.type == ItemType::Misc)
		return !IsOil(item) && item.itemClass != item_class::Quest;
	if (item.type == ItemType::Staff)
		return !AshmournActive || IsValidSpell(static_cast<int>(item.spell));
	return false;
}

bool CanAffordPrice(const Player &player, int64_t price)
{
	if (IsAsyncNetActive() && !IsWorldAuthority())
		return std::max<int64_t>(0, player._pGold) >= price;
	return static_cast<int64_t>(player._pGold) + Stash.gold >= price;
}

void PayGold(Player &player, int32_t amount)
{
	if (amount <= 0)
		return;
	// The total and the piles are lowered separately. Paying 700 with 500 carried and 1000 in the
	// stash brings `_pGold` to 0, empties the piles and takes the remaining 200 from the stash.
	player._pGold -= std::clamp(player._pGold, 0, amount);
	int32_t rest = TakeGoldFromInventory(player, amount, true);
	if (rest > 0)
		rest = TakeGoldFromInventory(player, rest, false);
	const int32_t fromStash = std::min(rest, std::max(Stash.gold, 0));
	if (fromStash > 0) {
		Stash.gold -= fromStash;
		Stash.changed = true;
	}
}

bool AutoPlaceItem(Player &player, const Item &item, bool place)
{
	if (AutoEquipEnabled(player, item) && TryAutoEquip(player, item, place, true))
		return true;
	if (TryPlaceItemInBelt(player, item, place, true))
		return true;
	// The trial run asks in the same order as the real placement, so a true answer means that one
	// of the three places has room.
	return place ? PlaceItemInInventory(player, item, true) : CanFitItemInInventory(player, item);
}

int TownStoreLevel(const Player &player)
{
	int level = 0;
	if (MultiplayerFlag) {
		level = player._pLevel / 2;
	} else {
		for (int i = 1; i < NumLevels; ++i) {
			if (player._pVisitedLevels[i])
				level = i;
		}
	}
	// Level 9 as the deepest visited gives 11, no visited level gives 2 raised to 6, and a
	// multiplayer character of level 30 gives 17 lowered to 16.
	return std::clamp(level + 2, 6, 16);
}

void RestockTownStores()
{
	const Player *local = LocalPlayer();
	if (local == nullptr)
		return;
	const int storeLevel = TownStoreLevel(*local);
	SpawnSmithStock(storeLevel);
	SpawnWitchStock(storeLevel);
	SpawnHealerStock(storeLevel);
	// Vazo's item follows the character level, not the store level.
	SpawnVazoItem(local->_pLevel);
	SpawnPremiumStock(*local);
}

void InitStores()
{
	ResetStoreScreens();
	ResetTownStocks();
	ClearBuybackLists();
}

} // namespace morvellian
