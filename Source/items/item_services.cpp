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
	morvellian::LoadItemData();
}

} // namespace morvellian
