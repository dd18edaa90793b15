#include "menus/menu_services.hpp"

#include "utils/service_slot.hpp"

namespace morvellian {

namespace {

ServiceSlot<MenuServices> slot;

} // namespace

MenuServices &GetMenuServices()
{
	return slot.Get();
}

MenuServices *SetMenuServices(MenuServices *services)
{
	return slot.Set(services);
}

int MenuServices::RunV2SoundImport(int variant)
{
	(void)variant;
	return 1;
}

} // namespace morvellian
