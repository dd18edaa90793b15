#include "survivors/survivors_services.hpp"

#include "game/game_loop.hpp"
#include "hostinterface/core_services.hpp"
#include "utils/service_slot.hpp"

namespace morvellian {

namespace {

ServiceSlot<SurvivorsServices> slot;

} // namespace

SurvivorsServices &GetSurvivorsServices()
{
	return slot.Get();
}

SurvivorsServices *SetSurvivorsServices(SurvivorsServices *services)
{
	return slot.Set(services);
}

void SurvivorsServices::RunMainMenu()
{
	while (RunGameSessions(true, true)) { }
}

bool SurvivorsServices::IsSurvivorsMode()
{
	return morvellian::IsSurvivorsMode();
}

} // namespace morvellian
