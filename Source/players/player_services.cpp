#include "players/player_services.hpp"

#include "engine/palette/palette.hpp"
#include "hostinterface/core_services.hpp"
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

LocalPlayerPlace PlayerServices::LocalPlacement()
{
	const Player *player = LocalPlayer();
	if (player == nullptr)
		return {};
	return { player->level, false, { player->tileX, player->tileY } };
}

PlayerOnLevel PlayerServices::PlayerOnCurrentLevel(int player)
{
	const Player *local = LocalPlayer();
	if (player != LocalPlayerId() || local == nullptr)
		return {};
	return { local->active, true, false, local->life, { local->tileX, local->tileY } };
}

void PlayerServices::ClearLevelChangePending()
{
	if (Player *player = LocalPlayer(); player != nullptr)
		player->levelChanging = false;
}

void PlayerServices::CyclePoisonedWaterPalette()
{
	StepPoisonedWaterPalette();
}

} // namespace morvellian
