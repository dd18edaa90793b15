#include "missiles/missile_services.hpp"

#include <algorithm>

#include "missiles/missile_processing.hpp"
#include "players/player.hpp"
#include "sound/effects.hpp"
#include "utils/service_slot.hpp"

namespace morvellian {

namespace {

ServiceSlot<MissileServices> slot;

} // namespace

MissileServices &GetMissileServices()
{
	return slot.Get();
}

MissileServices *SetMissileServices(MissileServices *services)
{
	return slot.Set(services);
}

void MissileServices::ClearMissiles()
{
	morvellian::ClearMissiles();
}

void MissileServices::UpdateMissiles()
{
	ProcessMissiles();
}

void MissileServices::ApplyPlayerDamage(DamageType type, Player &player, int wholePoints, int minimumLife, int fraction, bool byPlayer)
{
	(void)type;
	(void)byPlayer;
	const int32_t floor = std::min(player._pHitPoints, minimumLife * 64);
	SetPlayerHitPoints(player, std::max(player._pHitPoints - (wholePoints * 64 + fraction), floor));
}

void MissileServices::PlaySfxAtPosition(int16_t effect, Point tile, bool randomVariant)
{
	morvellian::PlaySfxAtPosition(effect, tile, randomVariant);
}

} // namespace morvellian
