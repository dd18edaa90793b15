#include "stores/item_game_services.hpp"

#include "floor/floor_items.hpp"
#include "item_generation/item_info.hpp"
#include "inventory/cursor.hpp"
#include "inventory/inventory_grid.hpp"
#include "items/item_services.hpp"
#include "players/player.hpp"
#include "players/player_inventory.hpp"

namespace morvellian {

namespace {

class FullItemServices final : public ItemServices {
public:
	void LoadCursorGraphics() override { morvellian::LoadCursorGraphics(); }
	void FreeCursorGraphics() override { morvellian::FreeCursorGraphics(); }
	std::optional<ClxSprite> CursorSprite(int32_t cursor) override { return GetCursorSprite(cursor); }
	void ChangeCursor(int32_t cursor) override
	{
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
	bool PlaceHeldItemInInventory() override
	{
		Player *local = LocalPlayer();
		if (local == nullptr || local->_pHeldItem.isEmpty())
			return true;
		if (!PlaceItemInInventory(*local, local->_pHeldItem, true))
			return false;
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
	int16_t ItemInventorySound(const Item &item) override { return morvellian::ItemInventorySound(item); }
};

} // namespace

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
	if (ItemServices *held = SetItemServices(&GameItemServices()); held != nullptr)
		SetItemServices(held);
}

} // namespace morvellian
