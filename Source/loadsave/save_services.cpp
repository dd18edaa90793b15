/*
 * Hands out and replaces the save services through one shared slot, and gives the two load calls a
 * base version that fails with an error text instead of reporting success.
 */
#include "loadsave/save_services.hpp"

#include "utils/service_slot.hpp"

namespace morvellian {

namespace {

ServiceSlot<SaveServices> slot;

} // namespace

SaveServices &GetSaveServices()
{
	return slot.Get();
}

SaveServices *SetSaveServices(SaveServices *services)
{
	return slot.Set(services);
}

std::expected<void, std::string> SaveServices::LoadSavedGame(bool firstLoad)
{
	(void)firstLoad;
	return std::unexpected(std::string("Saved games cannot be loaded yet"));
}

std::expected<void, std::string> SaveServices::LoadLevelState()
{
	return std::unexpected(std::string("Saved levels cannot be loaded yet"));
}

} // namespace morvellian
