#include "items/item_services.hpp"

#include "items/item_data.hpp"
#include "utils/service_slot.hpp"

namespace morvellian {

namespace {

ServiceSlot<ItemServices> slot;
HostCursorHooks HostCursor;

} // namespace

ItemServices &GetItemServices()
{
	return slot.Get();
}

ItemServices *SetItemServices(ItemServices *services)
{
	return slot.Set(services);
}

void SetHostCursorHooks(const HostCursorHooks &hooks)
{
	HostCursor = hooks;
}

void ItemServices::UpdateCursorTarget()
{
	Point tile;
	if (HostCursor.hoverTile == nullptr || !HostCursor.hoverTile(tile))
		return;
	const auto setTile = [this](Point t) {
		targets.tileX = t.x;
		targets.tileY = t.y;
	};
	if (HostCursor.heldActionKeepsTargets != nullptr && HostCursor.heldActionKeepsTargets()) {
		if (targets.monster < 0 && targets.object < 0 && targets.floorItem < 0 && targets.inventorySlot < 0 && targets.stashSlot < 0 && targets.player < 0)
			setTile(tile);
		return;
	}
	// The panels' own hover tests are not built, so their slots are left as the host's panels set them.
	targets.player = -1;
	targets.monster = -1;
	targets.object = -1;
	targets.floorItem = -1;
	if (IsHoldingItem() || HostCursor.pointerOnWorld == nullptr || !HostCursor.pointerOnWorld()) {
		setTile(tile);
		return;
	}
	if (HostCursor.selectTarget == nullptr || !HostCursor.selectTarget())
		setTile(tile);
}

void ItemServices::LoadItemData()
{
	morvellian::LoadItemData();
}

ItemCellSize ItemServices::InventoryItemSize(const Item &item)
{
	constexpr int CursorPixelsPerCell = 28;
	const std::optional<ClxSprite> sprite = CursorSprite(item.curs + CursorFirstItem);
	if (!sprite || sprite->width() < CursorPixelsPerCell || sprite->height() < CursorPixelsPerCell)
		return {};
	return { sprite->width() / CursorPixelsPerCell, sprite->height() / CursorPixelsPerCell };
}

} // namespace morvellian
