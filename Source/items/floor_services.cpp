/*
 * Holds the floor services in one file-local slot, read by one function and replaced by the other.
 */
#include "items/floor_services.hpp"

#include "utils/service_slot.hpp"

namespace morvellian {

namespace {

ServiceSlot<FloorServices> slot;

} // namespace

FloorServices &GetFloorServices()
{
	return slot.Get();
}

FloorServices *SetFloorServices(FloorServices *services)
{
	return slot.Set(services);
}

} // namespace morvellian
