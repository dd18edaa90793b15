/*
 * Gathers pointers to a player's items and pays gold out of the inventory piles. The pointers aim
 * into the player's own arrays, so a list must not be kept across a removal.
 */
#include "object_actions/player_belongings.hpp"

#include <algorithm>
#include <cstdlib>

#include "engine/random.hpp"
#include "item_generation/item_generation.hpp"
#include "items/item_vocabularies.hpp"
#include "players/player_inventory.hpp"

namespace morvellian {

namespace {

int InventoryCount(const Player &player)
{
	return std::clamp(player._pNumInv, 0, NumInvGridElem);
}

} // namespace

std::vector<Item *> CollectPlayerItems(Player &player)
{
	std::vector<Item *> items;
	for (Item &item : player._pEquipment) {
		if (!item.isEmpty())
			items.push_back(&item);
	}
	for (Item *item : CollectPlayerPackItems(player))
		items.push_back(item);
	return items;
}

std::vector<Item *> CollectPlayerPackItems(Player &player)
{
	std::vector<Item *> items;
	for (int i = 0; i < InventoryCount(player); ++i) {
		if (!player._pInventory[i].isEmpty())
			items.push_back(&player._pInventory[i]);
	}
	for (Item &item : player._pBelt) {
		if (!item.isEmpty())
			items.push_back(&item);
	}
	return items;
}

void TakePlayerGold(Player &player, int32_t amount)
{
	if (amount <= 0)
		return;
	player._pGold = std::max(player._pGold - amount, 0);
	// The index stays after a removal, so what then stands there is looked at next. Taking 400
	// from piles of 300 and 500 removes the first and leaves 400 in the second.
	for (int i = 0; i < InventoryCount(player) && amount > 0;) {
		Item &item = player._pInventory[i];
		if (!item.isGold()) {
			++i;
			continue;
		}
		const int32_t taken = std::min(item.value, amount);
		item.value -= taken;
		item.ivalue = item.value;
		amount -= taken;
		if (item.value <= 0)
			RemoveInventoryItem(player, i, true);
		else
			++i;
	}
}

} // namespace morvellian
