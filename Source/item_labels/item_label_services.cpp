/*
 * Keeps the label code's services in one slot; reading and replacing them both go through that
 * slot.
 */
#include "item_labels/item_label_services.hpp"

#include "utils/service_slot.hpp"

namespace morvellian {

namespace {
ServiceSlot<ItemLabelServices> slot;
} // namespace

ItemLabelServices &GetItemLabelServices()
{
	return slot.Get();
}

ItemLabelServices *SetItemLabelServices(ItemLabelServices *services)
{
	return slot.Set(services);
}

} // namespace morvellian
