#include "survivors/survivors_services.hpp"

#include "game/game_loop.hpp"
#include "hostinterface/core_services.hpp"

namespace morvellian {

namespace {

SurvivorsServices builtIn;
SurvivorsServices *installed = nullptr;

} // namespace

SurvivorsServices &GetSurvivorsServices()
{
	return installed != nullptr ? *installed : builtIn;
}

SurvivorsServices *SetSurvivorsServices(SurvivorsServices *services)
{
	SurvivorsServices *previous = installed;
	installed = services;
	return previous;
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
