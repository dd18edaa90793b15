#include "menus/menu_services.hpp"

namespace morvellian {

namespace {

MenuServices builtIn;
MenuServices *installed = nullptr;

} // namespace

MenuServices &GetMenuServices()
{
	return installed != nullptr ? *installed : builtIn;
}

MenuServices *SetMenuServices(MenuServices *services)
{
	MenuServices *previous = installed;
	installed = services;
	return previous;
}

int MenuServices::RunV2SoundImport(int variant)
{
	(void)variant;
	return 1;
}

} // namespace morvellian
