#pragma once
// The items' services that the start-up and the game loop call: item tables and graphics, the cursor, its
// sprites and what it points at, the item power texts, the inventory, stash and stores with their art.
//
// Callers reach them through `GetItemServices()`. Real: the item data tables, the cursor number and the targets
// under the pointer; the rest is the least the game needs until those parts of the items area exist (noted at
// each method). Tests install a recording implementation with `SetItemServices`.
#include <cstdint>
#include <optional>
#include <string>

#include "render/clx_sprite.hpp"
#include "utils/rectangle.hpp"
#include "items/item.hpp"

namespace morvellian {

/// Cursor numbers.
enum CursorNumber : int32_t {
	CursorNone = 0,
	CursorHand = 1,
	CursorIdentify = 2,
	CursorRepair = 3,
	CursorRecharge = 4,
	CursorDisarm = 5,
	CursorOil = 6,
	CursorTelekinesis = 7,
	CursorResurrect = 8,
	CursorTargetedSpell = 9,
	CursorHealOther = 10,
	CursorHourglass = 11,
	/// An item on the cursor: the item's inventory graphic + 12.
	CursorFirstItem = 12,
};

/// What the pointer is over; -1 for none.
struct CursorTargets {
	int32_t player = -1;
	int32_t monster = -1;
	int32_t object = -1;
	int32_t floorItem = -1;
	int32_t inventorySlot = -1; ///< an item of the local player's own inventory view
	int32_t stashSlot = -1;
	int32_t storeCell = -1; ///< a visual store item
	int32_t tileX = 0;
	int32_t tileY = 0;
	/// The monster hovered before this frame's update, which keeps priority while it stays under the mouse.
	int32_t previousMonster = -1;
	/// A town or red portal's hover text was set this frame.
	bool portalLabelShown = false;
};

/// An item's size in inventory cells.
struct ItemCellSize {
	int width = 1;
	int height = 1;
	bool operator==(const ItemCellSize &) const = default;
};

class ItemServices {
public:
	virtual ~ItemServices() = default;

	/// The item data tables (items/item_data.hpp).
	virtual void LoadItemData();
	virtual void LoadItemGraphics() { }
	virtual void FreeItemGraphics() { }
	virtual void LoadCursorGraphics() { }
	virtual void FreeCursorGraphics() { }
	/// The item's size in inventory cells: its cursor sprite's size / 28 (1 x 1 while the sprite is
	/// missing or smaller than a cell).
	virtual ItemCellSize InventoryItemSize(const Item &item);

	/// The frame of a cursor id (an item's is its graphic + 12). Least: the cursor graphics are not loaded
	/// yet, so there is none.
	virtual std::optional<ClxSprite> CursorSprite(int32_t cursor)
	{
		(void)cursor;
		return std::nullopt;
	}
	/// The text of one of the item's powers. Least: the power formatter is not built yet, so it is empty.
	virtual std::string ItemPowerText(item_effect_type power, const Item &item)
	{
		(void)power;
		(void)item;
		return {};
	}

	virtual void ChangeCursor(int32_t cursor) { cursor_ = cursor; }
	/// The hand for an empty item, else the item's picture.
	void SetCursorForItem(const Item &item) { ChangeCursor(item.isEmpty() ? CursorHand : item.curs + CursorFirstItem); }
	[[nodiscard]] int32_t CurrentCursor() const { return cursor_; }
	/// Changes to the current cursor again (the mouse took over as the input device).
	void RefreshCursor() { ChangeCursor(cursor_); }
	/// Hand cursor, nothing targeted.
	virtual void ResetCursorTargets()
	{
		ChangeCursor(CursorHand);
		targets = {};
	}
	/// Finds what is under the pointer. Least: there is nothing to find yet.
	virtual void UpdateCursorTarget() { }
	CursorTargets targets;
	/// The spell and spell kind that the targeted-spell cursor carries.
	int32_t cursorSpell = 0;
	int32_t cursorSpellKind = 0;

	/// The per-tick update of the floor items.
	virtual void UpdateGroundItems() { }
	/// The held item; least: the hand is empty.
	virtual bool IsHoldingItem() { return false; }
	/// Puts the held item into the inventory; true when it fitted and the hand is now empty.
	virtual bool PlaceHeldItemInInventory() { return false; }

	/// The sound of the item in the inventory (its floor animation kind's), -1 for none. Least: none.
	virtual int16_t ItemInventorySound(const Item &item)
	{
		(void)item;
		return -1;
	}
	/// Refreshes the requirement flags of the stash's items while the stash is open. Least: there is no
	/// stash yet.
	virtual void RefreshStashItemStates() { }

	/// Announces a change of the local player's held item (the item given, the item received, a gold
	/// amount) to the authority of the host-authoritative protocol before it is made; false: it was
	/// refused and the caller changes nothing. Least: the protocol is not on, so nothing is announced.
	virtual bool QueueAuthorityInput(const Item &given, const Item &received, int32_t gold)
	{
		(void)given, (void)received, (void)gold;
		return true;
	}

	virtual bool IsVisualStoreOpen() { return false; }
	virtual void OpenVisualStore(int tab) { (void)tab; }
	virtual void CloseVisualStore() { }
	/// Whether the open visual store's vendor buys the item.
	virtual bool CanSellToVisualStore(const Item &item)
	{
		(void)item;
		return false;
	}
	/// Sells inventory entry `entry` of the local player to the open visual store.
	virtual void SellInventoryItemToVisualStore(int entry) { (void)entry; }
	/// What the open visual store's vendor charges to repair the item; 0 when there is nothing to repair.
	virtual int32_t VisualStoreRepairCost(const Item &item)
	{
		(void)item;
		return 0;
	}
	/// The visual store's item under the screen point (its info text set), -1 for none.
	virtual int32_t UpdateVisualStoreHover(Point point)
	{
		(void)point;
		return -1;
	}
	virtual void FreeInventoryArt() { }
	virtual void FreeStores() { }
	virtual void FreeStashAndStoreArt() { }

	// Level loading. Least: there are no items, stores or inventory art yet.
	virtual void CloseInventory() { }
	/// The art of the inventory and of the items in it.
	virtual void LoadInventoryArt() { }
	virtual void InitStores() { }
	virtual void SetupTownStores() { }
	/// While a store lists its items, their requirements are checked anew (the hero's spell levels or
	/// attributes changed). Least: there are no stores.
	virtual void RefreshStoreItemRequirements() { }
	/// The town's stash and visual store.
	virtual void SetupStashAndVisualStore() { }
	/// Clears the floor items of the level.
	virtual void InitItems() { }
	/// Places the stored crypt quest item again, when one is stored.
	virtual void RestoreCryptQuestItem() { }

	// Cursor actions on items.
	virtual void IdentifyInventoryItem(int32_t slot) { (void)slot; }
	virtual void IdentifyStashItem(int32_t slot) { (void)slot; }
	virtual void RepairInventoryItem(int32_t slot) { (void)slot; }
	virtual void RepairStashItem(int32_t slot) { (void)slot; }
	virtual void RechargeInventoryItem(int32_t slot) { (void)slot; }
	virtual void RechargeStashItem(int32_t slot) { (void)slot; }
	/// Applies the oil; false when it cannot be applied.
	virtual bool ApplyOilToInventoryItem(int32_t slot)
	{
		(void)slot;
		return false;
	}
	virtual bool ApplyOilToStashItem(int32_t slot)
	{
		(void)slot;
		return false;
	}
	/// Takes the targeted floor item from afar.
	virtual void TakeFloorItemFromAfar(int32_t item) { (void)item; }

private:
	int32_t cursor_ = CursorNone;
};

ItemServices &GetItemServices();
/// Installs the services (null: the built-in least ones); returns the previous installed ones.
ItemServices *SetItemServices(ItemServices *services);

} // namespace morvellian
