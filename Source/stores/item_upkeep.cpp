/*
 * Identifies, repairs, recharges and oils the items of a player. Identify, repair and recharge
 * first offer the action to the authority and change nothing here once it is queued. Otherwise
 * they find the item through UpkeepTarget, change it and then recalculate the player's items, in
 * that order, so that the totals see the new values. ApplyOilToItem leaves the recalculation to
 * its caller, so it also serves items outside the inventory.
 */
#include "stores/item_upkeep.hpp"

#include <algorithm>

#include "engine/random.hpp"
#include "item_generation/item_recreation.hpp"
#include "multiplayer/async_net.hpp"
#include "players/player_item_bonuses.hpp"
#include "sound/effects.hpp"

namespace morvellian {

namespace {

/// a + rnd(b - a + 1), a negative draw counting as 0.
int RandomInRange(int a, int b)
{
	// RandomInRange(3, 5) draws below 3, giving 0 to 2, and so returns 3 to 5.
	return a + std::max(GameRandomBelow(b - a + 1), 0);
}

// Accuracy, mastery and sharpness refuse armor, death refuses bows too, and hardening and
// imperviousness refuse weapons. The remaining oils accept whatever passes the class check in
// ApplyOilToItem.
bool OilRefuses(const Item &item, item_misc_id oil)
{
	switch (oil) {
	case item_misc_id::OilAccuracy:
	case item_misc_id::OilMastery:
	case item_misc_id::OilSharpness:
		return item.itemClass == item_class::Armor;
	case item_misc_id::OilDeath:
		return item.itemClass == item_class::Armor || item.type == ItemType::Bow;
	case item_misc_id::OilHardening:
	case item_misc_id::OilImperviousness:
		return item.itemClass == item_class::Weapon;
	default:
		return false;
	}
}

/// A client of a host-authoritative game has the authority change its item; its next world shows it.
bool RequestItemSpellFromAuthority(Player &player, uint8_t spell, int location)
{
	const Item *item = UpkeepTarget(player, location);
	// A location without a usable item is still sent, with seed 0.
	return QueueSpellItemInput(PlayerIndexOf(player), spell, location, player._pNumInv, item != nullptr ? item->seed : 0);
}

} // namespace

// Locations from the first belt slot onwards give null, as do empty places, so belt items are out
// of reach for these actions.
Item *UpkeepTarget(Player &player, int location)
{
	Item *item = location < InvLocBeltFirst ? ItemAtInventoryLocation(player, location) : nullptr;
	return item != nullptr && !item->isEmpty() ? item : nullptr;
}

void IdentifyPlayerItem(Player &player, int location)
{
	if (RequestItemSpellFromAuthority(player, SpellIdentifyKind, location))
		return;
	Item *item = UpkeepTarget(player, location);
	if (item == nullptr)
		return;
	item->identified = true;
	RecalculatePlayerItems(player, true);
}

void RepairPlayerItem(Player &player, int location)
{
	if (RequestItemSpellFromAuthority(player, SpellRepairKind, location))
		return;
	// The sound comes before the item check, so it plays even when there is nothing to repair, but
	// not when the request was queued.
	PlaySfxAtPosition(RepairSound, { player.position.tile.x, player.position.tile.y }, true);
	Item *item = UpkeepTarget(player, location);
	if (item == nullptr)
		return;
	RepairItem(*item, player._pLevel);
	RecalculatePlayerItems(player, true);
}

void RechargePlayerItem(Player &player, int location)
{
	if (RequestItemSpellFromAuthority(player, SpellRechargeKind, location))
		return;
	Item *item = UpkeepTarget(player, location);
	if (item == nullptr)
		return;
	RechargeItem(*item, player);
	RecalculatePlayerItems(player, true);
}

bool OilPlayerItem(Player &player, int location)
{
	Item *item = UpkeepTarget(player, location);
	if (item == nullptr || !ApplyOilToItem(*item, player))
		return false;
	RecalculatePlayerItems(player, true);
	return true;
}

// True means that the item accepts this oil, even if a limit below left its values unchanged. The
// kind of oil is read from the player, so _pOilType must be set before the call.
bool ApplyOilToItem(Item &item, const Player &player)
{
	const auto oil = static_cast<item_misc_id>(player._pOilType);
	if (item.itemClass == item_class::Misc || item.itemClass == item_class::Gold || item.itemClass == item_class::Quest)
		return false;
	// The range test relies on the enum order, with OilAccuracy first and OilImperviousness last.
	if (oil < item_misc_id::OilAccuracy || oil > item_misc_id::OilImperviousness || OilRefuses(item, oil))
		return false;
	switch (oil) {
	case item_misc_id::OilAccuracy:
		// The limit is tested before the bonus is added, so 49 can still rise to 51. The other
		// capped bonuses work the same way.
		if (item.PLToHit < 50)
			item.PLToHit = static_cast<int16_t>(item.PLToHit + RandomInRange(1, 2));
		break;
	case item_misc_id::OilMastery:
		if (item.PLToHit < 100)
			item.PLToHit = static_cast<int16_t>(item.PLToHit + RandomInRange(3, 5));
		break;
	case item_misc_id::OilSharpness:
		if (item.maxDam - item.minDam < 30 && item.maxDam < 255)
			++item.maxDam;
		break;
	case item_misc_id::OilDeath:
		// The limit of 254 leaves room for the two points added: 253 becomes 255, the most a byte
		// can hold. The spread grows by one.
		if (item.maxDam - item.minDam < 30 && item.maxDam < 254) {
			++item.minDam;
			item.maxDam = static_cast<uint8_t>(item.maxDam + 2);
		}
		break;
	case item_misc_id::OilSkill: {
		// One draw serves all three requirements, and none falls below 0: with a draw of 8, 12
		// becomes 4 and 5 becomes 0.
		const int reduction = RandomInRange(5, 10);
		item.minStr = static_cast<int8_t>(std::max(0, item.minStr - reduction));
		item.minMag = static_cast<uint8_t>(std::max(0, item.minMag - reduction));
		item.minDex = static_cast<int8_t>(std::max(0, item.minDex - reduction));
		break;
	}
	case item_misc_id::OilBlacksmith:
		if (item.maxDur == 255)
			break;
		if (item.durability < item.maxDur) {
			// Restores a fifth of the maximum, rounded up: with a maximum of 42 that is 46 / 5 =
			// 9, so 20 becomes 29. The minimum keeps it from passing the maximum.
			item.durability = std::min(item.maxDur, item.durability + (item.maxDur + 4) / 5);
		} else if (item.maxDur < 100) {
			++item.maxDur;
			item.durability = item.maxDur;
		}
		break;
	case item_misc_id::OilFortitude:
		// The highest result is 199 + 50 = 249, so this oil cannot reach 255 by accident.
		if (item.maxDur != 255 && item.maxDur < 200) {
			const int gain = RandomInRange(10, 50);
			item.maxDur += gain;
			item.durability += gain;
		}
		break;
	case item_misc_id::OilPermanence:
		// A maximum of 255 is the value that the blacksmith and fortitude cases leave alone.
		item.durability = 255;
		item.maxDur = 255;
		break;
	case item_misc_id::OilHardening:
		if (item.AC < 60)
			item.AC = static_cast<int16_t>(item.AC + RandomInRange(1, 2));
		break;
	case item_misc_id::OilImperviousness:
		if (item.AC < 120)
			item.AC = static_cast<int16_t>(item.AC + RandomInRange(3, 5));
		break;
	default:
		break;
	}
	return true;
}

} // namespace morvellian
