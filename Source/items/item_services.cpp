/*
 * Keeps the installed item services in one file-local slot and gives bodies to the two base
 * methods that do real work.
 */
#include "items/item_services.hpp"

#include "items/item_data.hpp"
#include "utils/service_slot.hpp"

namespace morvellian {

namespace {

ServiceSlot<ItemServices> slot;

} // namespace

ItemServices &GetItemServices()
{
	return slot.Get();
}

ItemServices *SetItemServices(ItemServices *services)
{
	return slot.Set(services);
}

void ItemServices::LoadItemData()
{
	// The qualifier picks the free function; without it the method would call itself.
	morvellian::LoadItemData();
}

ItemCellSize ItemServices::InventoryItemSize(const Item &item)
{
	constexpr int CursorPixelsPerCell = 28;
	const std::optional<ClxSprite> sprite = CursorSprite(item.curs + CursorFirstItem);
	if (!sprite || sprite->width() < CursorPixelsPerCell || sprite->height() < CursorPixelsPerCell)
		return {};
	// Integer division drops the remainder: 56 x 90 pixels give 2 x 3 cells.
	return { sprite->width() / CursorPixelsPerCell, sprite->height() / CursorPixelsPerCell };
}

} // namespace morvellian
