#include "object_actions/player_belongings.hpp"

#include <algorithm>
#include <cstdlib>

#include "engine/random.hpp"
#include "item_generation/item_generation.hpp"
#include "items/item_vocabularies.hpp"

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

void MakeGoldItem(Item &item, int amount)
{
	item.clear();
	SetItemBaseAttributes(item, IDI_GOLD);
	item.seed = static_cast<uint32_t>(NextGameRandom());
	item.value = amount;
	item.ivalue = amount;
}

void RemoveInventoryEntry(Player &player, int index)
{
	const int count = InventoryCount(player);
	if (index < 0 || index >= count)
		return;
	for (int8_t &cell : player._pInvGrid) {
		const int entry = std::abs(cell);
		if (entry == index + 1)
			cell = 0;
		else if (entry > index + 1)
			cell = static_cast<int8_t>(cell > 0 ? cell - 1 : cell + 1);
	}
	for (int i = index; i + 1 < count; ++i)
		player._pInventory[i] = std::move(player._pInventory[i + 1]);
	player._pInventory[count - 1].clear();
	player._pNumInv = count - 1;
}

void TakePlayerGold(Player &player, int32_t amount)
{
	if (amount <= 0)
		return;
	player._pGold = std::max(player._pGold - amount, 0);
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
			RemoveInventoryEntry(player, i);
		else
			++i;
	}
}

int FindInventoryItemWithId(const Player &player, int16_t itemId)
{
	for (int i = 0; i < InventoryCount(player); ++i) {
		if (!player._pInventory[i].isEmpty() && player._pInventory[i].IDidx == itemId)
			return i;
	}
	return -1;
}

} // namespace morvellian
