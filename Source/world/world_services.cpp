#include "world/world_services.hpp"

namespace morvellian {

namespace {

WorldServices builtIn;
WorldServices *installed = nullptr;

} // namespace

WorldServices &GetWorldServices()
{
	return installed != nullptr ? *installed : builtIn;
}

WorldServices *SetWorldServices(WorldServices *services)
{
	WorldServices *previous = installed;
	installed = services;
	return previous;
}

void WorldServices::InitQuests()
{
	for (int &state : questStates_)
		state = 0;
}

} // namespace morvellian
