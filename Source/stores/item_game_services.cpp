#include "stores/item_game_services.hpp"

#include "floor/floor_items.hpp"
#include "item_generation/item_info.hpp"
#include "items/item_services.hpp"

namespace morvellian {

namespace {

class FullItemServices final : public ItemServices {
public:
	void LoadItemGraphics() override { LoadFloorItemGraphics(); }
	void FreeItemGraphics() override { FreeFloorItemGraphics(); }
	std::string ItemPowerText(item_effect_type power, const Item &item) override { return std::string(morvellian::ItemPowerText(power, item).str()); }
	void UpdateGroundItems() override { ProcessFloorItems(); }
	void InitItems() override { InitFloorItems(); }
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
