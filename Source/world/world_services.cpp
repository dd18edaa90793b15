#include "world/world_services.hpp"

#include "utils/service_slot.hpp"

namespace morvellian {

namespace {

ServiceSlot<WorldServices> slot;

} // namespace

WorldServices &GetWorldServices()
{
	return slot.Get();
}

WorldServices *SetWorldServices(WorldServices *services)
{
	return slot.Set(services);
}

void WorldServices::InitQuests()
{
	for (int &state : questStates_)
		state = 0;
}

} // namespace morvellian
