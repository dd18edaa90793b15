/*
 * Looks at the tiles next to the local player, filters what lies there by option and free room,
 * and requests a pickup for each item that passes. The filter only tests for room; the belongings
 * change through the request. The tests read the local player's inventory, which is why the scan
 * turns other players away first.
 */
#include "player_actions/auto_pickup.hpp"

#include <algorithm>

#include "floor/floor_items.hpp"
#include "inventory/inventory_grid.hpp"
#include "levels/level_grids.hpp"
#include "options/options.hpp"
#include "players/player_inventory.hpp"
#include "players/player_item_bonuses.hpp"

namespace morvellian {

namespace {

/// The neighbours in the order they are looked at: the diagonals first.
constexpr Point NeighbourOffsets[] = { { -1, -1 }, { -1, 1 }, { 1, -1 }, { 1, 1 }, { -1, 0 }, { 0, -1 }, { 1, 0 }, { 0, 1 } };

/// The count option of a potion kind, or none for another misc id.
const OptionEntryInt<int> *PotionCountOption(item_misc_id miscId)
{
	GameplayOptions &gameplay = OptionsInstance().Gameplay;
	switch (miscId) {
	case item_misc_id::Heal: return &gameplay.numHealPotionPickup;
	case item_misc_id::FullHeal: return &gameplay.numFullHealPotionPickup;
	case item_misc_id::Mana: return &gameplay.numManaPotionPickup;
	case item_misc_id::FullMana: return &gameplay.numFullManaPotionPickup;
	case item_misc_id::Rejuv: return &gameplay.numRejuPotionPickup;
	case item_misc_id::FullRejuv: return &gameplay.numFullRejuPotionPickup;
	default: return nullptr;
	}
}

// Both ends are included, so the elixir and oil tests depend on each group's enumerators staying
// contiguous.
bool InRange(item_misc_id miscId, item_misc_id first, item_misc_id last)
{
	return miscId >= first && miscId <= last;
}

} // namespace

// The clamp keeps a bad inventory count from running past the list. Two potions in the inventory
// and three in the belt give 5.
int CountCarriedByMiscId(const Player &player, item_misc_id miscId)
{
	int count = 0;
	const int carried = std::clamp(player._pNumInv, 0, NumInvGridElem);
	for (int i = 0; i < carried; ++i)
		count += !player._pInventory[i].isEmpty() && player._pInventory[i].miscId == miscId ? 1 : 0;
	for (const Item &item : player._pBelt)
		count += !item.isEmpty() && item.miscId == miscId ? 1 : 0;
	return count;
}

bool ShouldAutoPickup(const Item &item)
{
	Player *local = LocalPlayer();
	if (local == nullptr)
		return false;
	const GameplayOptions &gameplay = OptionsInstance().Gameplay;
	// Gold skips the fitting test below and asks for room in coins instead.
	if (item.isGold())
		return *gameplay.autoGoldPickup && RoomForGold(*local) > 0;
	if (item.type != ItemType::Misc)
		return false;
	// Passing false as the third argument only asks whether the belt would take the item; nothing
	// is placed. With no room in either place the item stays on the floor, whatever the options
	// say.
	if (!CanFitItemInInventory(*local, item) && !TryPlaceItemInBelt(*local, item, false, false))
		return false;
	// The limit is strict: with an option of 5, a player carrying 4 takes one more and a player
	// carrying 5 does not. An option of 0 turns that potion kind off.
	if (const OptionEntryInt<int> *count = PotionCountOption(item.miscId); count != nullptr)
		return CountCarriedByMiscId(*local, item.miscId) < **count;
	if (InRange(item.miscId, item_misc_id::ElixirStr, item_misc_id::ElixirVit))
		return *gameplay.autoElixirPickup;
	if (InRange(item.miscId, item_misc_id::OilFirst, item_misc_id::OilLast))
		return *gameplay.autoOilPickup;
	return false;
}

void AutoPickupAround(Player &player)
{
	// Compared by address, so a missing local player ends the scan here too.
	if (&player != LocalPlayer())
		return;
	if (CurrentLevelType == DTYPE_TOWN && !*OptionsInstance().Gameplay.autoPickupInTown)
		return;
	const Point tile { player.position.tile.x, player.position.tile.y };
	for (const Point offset : NeighbourOffsets) {
		const int floorSlot = FloorItemSlotAt({ tile.x + offset.x, tile.y + offset.y });
		if (floorSlot < 0)
			continue;
		Item &item = FloorItems.FloorItemSlots[floorSlot];
		if (!ShouldAutoPickup(item))
			continue;
		item.request = true;
		RequestFloorItemPickup(player, floorSlot, false);
	}
}

} // namespace morvellian
