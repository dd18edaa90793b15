#include "players/player_services.hpp"

#include "engine/palette/palette.hpp"

namespace morvellian {

namespace {

PlayerServices builtIn;
PlayerServices *installed = nullptr;

} // namespace

PlayerServices &GetPlayerServices()
{
	return installed != nullptr ? *installed : builtIn;
}

PlayerServices *SetPlayerServices(PlayerServices *services)
{
	PlayerServices *previous = installed;
	installed = services;
	return previous;
}

void PlayerServices::CyclePoisonedWaterPalette()
{
	StepPoisonedWaterPalette();
}

} // namespace morvellian
