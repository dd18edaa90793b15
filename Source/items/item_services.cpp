#include "items/item_services.hpp"

namespace morvellian {

namespace {

ItemServices builtIn;
ItemServices *installed = nullptr;

} // namespace

ItemServices &GetItemServices()
{
	return installed != nullptr ? *installed : builtIn;
}

ItemServices *SetItemServices(ItemServices *services)
{
	ItemServices *previous = installed;
	installed = services;
	return previous;
}

} // namespace morvellian
