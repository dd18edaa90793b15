#include "players/player_services.hpp"

#include "engine/palette/palette.hpp"
#include "utils/service_slot.hpp"

namespace morvellian {

namespace {

ServiceSlot<PlayerServices> slot;

} // namespace

PlayerServices &GetPlayerServices()
{
	return slot.Get();
}

PlayerServices *SetPlayerServices(PlayerServices *services)
{
	return slot.Set(services);
}

void PlayerServices::CyclePoisonedWaterPalette()
{
	StepPoisonedWaterPalette();
}

} // namespace morvellian
