/*
 * Passes the default service calls on to the missile walk, the player code and the sound code. One
 * file-local slot holds the installed implementation; `GetMissileServices` reads it and
 * `SetMissileServices` exchanges it.
 */
#include "missiles/missile_services.hpp"

#include "missiles/missile_processing.hpp"
#include "players/player.hpp"
#include "players/player_damage.hpp"
#include "players/player_modes.hpp"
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
	// The namespace must be spelled out: inside the class the bare name finds this method, which
	// would then call itself without end.
	morvellian::ClearMissiles();
}

void MissileServices::UpdateMissiles()
{
	ProcessMissiles();
}

void MissileServices::ApplyPlayerDamage(DamageType type, Player &player, int wholePoints, int minimumLife, int fraction, bool byPlayer)
{
	morvellian::ApplyPlayerDamage(static_cast<uint8_t>(type), player, wholePoints, minimumLife, fraction,
	    byPlayer ? DeathReason::ByPlayer : DeathReason::MonsterOrTrap);
}

void MissileServices::StartPlayerBlock(Player &player, int direction)
{
	// The mask keeps the value in 0..7 before the cast, so 8 wraps to 0 and -1 to 7.
	StartBlock(player, static_cast<Direction>(direction & 7));
}

void MissileServices::StartPlayerHit(Player &player, int damage, bool forced)
{
	StartGotHit(player, damage, forced);
}

void MissileServices::PlayerSpeak(Player &player, int speech)
{
	morvellian::PlayerSpeak(player, static_cast<HeroSpeech>(speech));
}

void MissileServices::PlaySfxAtPosition(int16_t effect, Point tile, bool randomVariant)
{
	morvellian::PlaySfxAtPosition(effect, tile, randomVariant);
}

} // namespace morvellian
