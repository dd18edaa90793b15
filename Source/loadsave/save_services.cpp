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

} // namespace morvellian
