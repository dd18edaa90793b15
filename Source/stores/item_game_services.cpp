/*
 * Connects the service slots that other areas call through with the functions that do the item,
 * store, stash and floor work. InstallGameItemServices fills the slots with objects that live
 * until the program ends, and puts back a holder that was there first. Many overrides pass the
 * call straight on; others add a guard, such as an open panel, a present local player or a filled
 * stash slot. Stash actions edit the shared Stash and mark it as changed, while inventory actions
 * go through the player upkeep functions, which can also recalculate the player's items.
 */
#include "stores/item_game_services.hpp"

#include <algorithm>
#include <cstring>

#include "floor/floor_items.hpp"
#include "item_generation/item_drops.hpp"
#include "item_generation/item_generation.hpp"
#include "item_generation/item_info.hpp"
#include "item_generation/item_recreation.hpp"
#include "inventory/cursor.hpp"
#include "inventory/inventory_grid.hpp"
#include "inventory/stash_panel.hpp"
#include "store_screen/store_screen.hpp"
#include "items/item_services.hpp"
#include "levels/crypt.hpp"
#include "packing/packed_item.hpp"
#include "packing/item_exchange.hpp"
#include "panels/panel_state.hpp"
#include "players/player.hpp"
#include "players/player_inventory.hpp"
#include "stores/item_upkeep.hpp"
#include "stores/packing_services.hpp"
#include "stores/store_screens.hpp"
#include "stores/store_trades.hpp"
#include "stores/visual_store.hpp"
#include "world/item_creation_services.hpp"

namespace morvellian {

namespace {

/// The cornerstone's item travels in the settings as the hero save's 19-byte item record.
bool PackCornerStoneRecord(const Item &item, bool expansion, uint8_t (&record)[19])
{
	// This copy takes its length from the record and the one in UnpackCornerStoneRecord takes it
	// from SavedItemPack, so the two agree only while that struct is exactly 19 bytes long. The
	// record is filled even when the result is false, so callers must look at the result first.
	const SavedItemPack packed = PackItem(item, expansion);
	std::memcpy(record, &packed, sizeof(record));
	return packed.idx != -1;
}

/// Rebuilt for the local player; false for a record the running game cannot hold (an empty item).
bool UnpackCornerStoneRecord(const uint8_t (&record)[19], bool expansion, Item &item)
{
	// Unpacking needs a player to rebuild the item for. Without one the function fails and leaves
	// the caller's item untouched, whereas a record that unpacks to nothing has already
	// overwritten it.
	const Player *local = LocalPlayer();
	if (local == nullptr)
		return false;
	SavedItemPack packed;
	std::memcpy(&packed, record, sizeof(packed));
	item = UnpackItem(packed, *local, expansion);
	return !item.isEmpty();
}

// Gives null for a negative slot, a slot past the end and an empty item, so the stash actions need
// just one test. The slot indexes Stash.items directly, with no page offset added.
Item *StashItem(int32_t slot)
{
	if (slot < 0 || static_cast<std::size_t>(slot) >= Stash.items.size() || Stash.items[static_cast<std::size_t>(slot)].isEmpty())
		return nullptr;
	return &Stash.items[static_cast<std::size_t>(slot)];
}

// Where a method shares its name with a free function, the morvellian:: prefix is essential:
// without it the name would find the method itself, and a call with matching arguments would never
// end.
class FullItemServices final : public ItemServices {
public:
	void LoadCursorGraphics() override { morvellian::LoadCursorGraphics(); }
	void FreeCursorGraphics() override { morvellian::FreeCursorGraphics(); }
	std::optional<ClxSprite> CursorSprite(int32_t cursor) override { return GetCursorSprite(cursor); }
	void ChangeCursor(int32_t cursor) override
	{
		// PrepareCursorChange can turn the change down, and then the cursor stays as it is. The
		// base class is named because a plain ChangeCursor would call this override again.
		if (PrepareCursorChange(cursor))
			ItemServices::ChangeCursor(cursor);
	}
	void ResetCursorTargets() override { InitCursorState(); }
	void UpdateCursorTarget() override { morvellian::UpdateCursorTarget(); }
	bool IsHoldingItem() override
	{
		const Player *local = LocalPlayer();
		return local != nullptr && !local->_pHeldItem.isEmpty();
	}
	// The result tells whether the hand is free afterwards: true when nothing was held or the item
	// found room, false when it did not fit and is still held.
	bool PlaceHeldItemInInventory() override
	{
		Player *local = LocalPlayer();
		if (local == nullptr || local->_pHeldItem.isEmpty())
			return true;
		if (!PlaceItemInInventory(*local, local->_pHeldItem, true))
			return false;
		// The held item is cleared only once the inventory has taken it. Clearing it earlier would
		// lose an item that does not fit, and not clearing it would leave it in both places.
		local->_pHeldItem.clear();
		ChangeCursor(CursorHand);
		return true;
	}
	void CloseInventory() override { morvellian::CloseInventory(); }
	void LoadItemGraphics() override { LoadFloorItemGraphics(); }
	void FreeItemGraphics() override { FreeFloorItemGraphics(); }
	std::string ItemPowerText(item_effect_type power, const Item &item) override { return std::string(morvellian::ItemPowerText(power, item).str()); }
	void UpdateGroundItems() override { ProcessFloorItems(); }
	void InitItems() override { InitFloorItems(); }
	void RestoreCryptQuestItem() override
	{
		// Nothing is loaded unless the cornerstone is active.
		if (IsCornerStoneActive())
			LoadCornerStoneItem(CornerstoneTile);
	}
	int16_t ItemInventorySound(const Item &item) override { return morvellian::ItemInventorySound(item); }
	void InitStores() override { morvellian::InitStores(); }
	void SetupTownStores() override { RestockTownStores(); }
	void RefreshStoreItemRequirements() override { morvellian::RefreshStoreItemRequirements(); }
	// A level outside the town (and outside Survivors mode's own stores) closes the open screen.
	void FreeStores() override { CloseStore(); }
	void RefreshStashItemStates() override
	{
		// A closed stash is skipped, so its item states are not refreshed by this call.
		if (OpenPanels.StashOpen)
			morvellian::RefreshStashItemStates();
	}
	bool QueueAuthorityInput(const Item &given, const Item &received, int32_t gold) override
	{
		return morvellian::QueueAuthorityInput(given, received, gold);
	}
	bool IsVisualStoreOpen() override { return VisualStore.open; }
	// The vendor arrives as a plain number and is forced into 0 to 3 before the cast: -2 opens
	// vendor 0 and 7 opens vendor 3.
	void OpenVisualStore(int vendor) override { morvellian::OpenVisualStore(static_cast<VisualStoreVendor>(std::clamp(vendor, 0, 3))); }
	void CloseVisualStore() override { morvellian::CloseVisualStore(); }
	// The open check comes first, so a closed store refuses any item without asking further.
	bool CanSellToVisualStore(const Item &item) override { return VisualStore.open && morvellian::CanSellToVisualStore(item); }
	void SellInventoryItemToVisualStore(int entry) override
	{
		if (VisualStore.open)
			morvellian::SellInventoryItemToVisualStore(entry);
	}
	int32_t VisualStoreRepairCost(const Item &item) override { return GetRepairCost(item); }
	int32_t UpdateVisualStoreHover(Point point) override
	{
		// Both fields go back to -1 before the check, so that a hover from the previous point
		// cannot outlast a miss.
		VisualStore.hoveredItem = -1;
		VisualStore.hoveredButton = -1;
		VisualStore.hoveredItem = CheckVisualStoreHover(point);
		return VisualStore.hoveredItem;
	}
	void FreeStashAndStoreArt() override
	{
		FreeStashGraphics();
		FreeVisualStoreGraphics();
	}

	// The cursor actions on the stash's items of the current page.
	void IdentifyStashItem(int32_t slot) override
	{
		if (Item *item = StashItem(slot); item != nullptr) {
			item->identified = true;
			// The flag is set only when an item was really there, so an action on an empty slot
			// does not mark the stash as changed. The other stash actions keep the same rule.
			Stash.changed = true;
		}
	}
	void RepairStashItem(int32_t slot) override
	{
		Player *local = LocalPlayer();
		// The repair takes the local player's level, so nothing happens without a local player,
		// even if the slot holds an item.
		if (Item *item = StashItem(slot); item != nullptr && local != nullptr) {
			RepairItem(*item, local->_pLevel);
			Stash.changed = true;
		}
	}
	void RechargeStashItem(int32_t slot) override
	{
		Player *local = LocalPlayer();
		if (Item *item = StashItem(slot); item != nullptr && local != nullptr) {
			RechargeItem(*item, *local);
			Stash.changed = true;
		}
	}
	bool ApplyOilToStashItem(int32_t slot) override
	{
		Player *local = LocalPlayer();
		Item *item = StashItem(slot);
		// An oil the item refuses counts as failure and leaves the changed flag alone.
		if (item == nullptr || local == nullptr || !ApplyOilToItem(*item, *local))
			return false;
		Stash.changed = true;
		return true;
	}

	// The cursor actions on the local player's inventory locations.
	void IdentifyInventoryItem(int32_t slot) override
	{
		// Unlike the stash actions, this one works by inventory location and leaves the check for
		// an empty place to the upkeep function.
		if (Player *local = LocalPlayer(); local != nullptr)
			IdentifyPlayerItem(*local, slot);
	}
	void RepairInventoryItem(int32_t slot) override
	{
		if (Player *local = LocalPlayer(); local != nullptr)
			RepairPlayerItem(*local, slot);
	}
	void RechargeInventoryItem(int32_t slot) override
	{
		if (Player *local = LocalPlayer(); local != nullptr)
			RechargePlayerItem(*local, slot);
	}
	bool ApplyOilToInventoryItem(int32_t slot) override
	{
		Player *local = LocalPlayer();
		return local != nullptr && OilPlayerItem(*local, slot);
	}
};

/// The floor items that world code creates.
class FloorItemCreation final : public ItemCreationServices {
public:
	// Callers of this interface cannot set the last argument; it is fixed to false here, as are
	// the trailing ones in several calls below.
	void SpawnRandomItemAt(Point tile, bool onlyGood, bool sendItem) override { morvellian::SpawnRandomItemAt(tile, onlyGood, sendItem, false); }
	void SpawnUsefulItemAt(Point tile, bool sendItem) override { morvellian::SpawnUsefulItemAt(tile, sendItem); }
	void SpawnRandomItemOfType(Point tile, bool onlyGood, int itemType, int miscId, bool sendItem) override
	{
		// The item type travels as a plain int and is cast without a range check, so callers must
		// pass a valid ItemType value.
		morvellian::SpawnRandomItemOfType(tile, onlyGood, static_cast<ItemType>(itemType), miscId, sendItem, false, false);
	}
	void SpawnQuestItemAt(int itemId, Point tile, int randomArea, bool sendItem) override
	{
		morvellian::PlaceQuestItem(static_cast<int16_t>(itemId), tile, randomArea, 1, sendItem);
	}
	void SpawnUniqueItemAt(int uniqueIndex, Point tile, std::optional<int> itemLevel, bool announce, bool exactTile) override
	{
		morvellian::SpawnUniqueItem(uniqueIndex, tile, itemLevel, announce, exactTile);
	}
	void SpawnItemWithIdAt(int itemId, Point tile, bool sendItem) override
	{
		SpawnItemFromBaseAt(tile, static_cast<int16_t>(itemId), false, sendItem, false, false);
	}
	void SpawnRuneBombAt(Point tile, bool sendItem) override { PlaceRuneBomb(tile, sendItem); }
	void SpawnAmuletAt(Point tile, int itemLevel, bool sendItem) override { morvellian::SpawnAmuletAt(tile, itemLevel, sendItem, false, false); }
	void SpawnMagicItemOfType(Point tile, int itemType, int cursorGraphic, bool sendItem) override
	{
		// The item level comes from the current map rather than from the caller, unlike in
		// SpawnAmuletAt.
		SpawnMagicItemAt(tile, ItemLevelOfCurrentMap(), static_cast<ItemType>(itemType), -1, static_cast<uint8_t>(cursorGraphic), sendItem, false, false);
	}
	void SpawnSpellBookAt(Point tile, int spell, bool sendItem) override { morvellian::SpawnSpellBookAt(tile, static_cast<SpellID>(spell), sendItem, false); }
	std::optional<Point> FindItemDropTileNear(Point tile) override
	{
		const Point found = FindNearestFreeItemTile(tile);
		// The default Point stands for "no free tile" and becomes an empty optional, so that point
		// itself can never be reported as a drop tile.
		return found == Point {} ? std::nullopt : std::optional(found);
	}
	int FloorItemCount() override { return FloorItems.ActiveFloorItemCount; }
};

} // namespace

// The object is built on the first call, and later calls give the same one, so its address can
// stay in the service slot.
ItemServices &GameItemServices()
{
	static FullItemServices services;
	return services;
}

void InstallGameItemServices()
{
	// Services a test installed stay in place.
	if (FloorServices *held = InstallFloorItems(); held != nullptr)
		SetFloorServices(held);
	// Setting a slot hands back its earlier holder. A result that is not null means the slot was
	// taken, and the second call restores that holder; the floor and creation slots follow the
	// same pattern.
	if (ItemServices *held = SetItemServices(&GameItemServices()); held != nullptr)
		SetItemServices(held);
	// For the store screens, the exchange handler and the cornerstone hooks no earlier holder is
	// looked at or put back.
	InstallStoreScreens();
	InstallItemExchangeHandler();
	SetCornerStoneHooks({ PackCornerStoneRecord, UnpackCornerStoneRecord, [](int text) { StartQuestTextBox(static_cast<int16_t>(text)); } });
	// Static because the slot keeps the pointer after this function has returned.
	static FloorItemCreation creation;
	if (ItemCreationServices *held = SetItemCreationServices(&creation); held != nullptr)
		SetItemCreationServices(held);
}

} // namespace morvellian
