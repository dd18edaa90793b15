#include "player_actions/action_world.hpp"

#include "utils/service_slot.hpp"

namespace morvellian {

namespace {

ServiceSlot<ActionWorldServices> slot;

} // namespace

ActionWorldServices &GetActionWorldServices()
{
	return slot.Get();
}

ActionWorldServices *SetActionWorldServices(ActionWorldServices *services)
{
	return slot.Set(services);
}

} // namespace morvellian
