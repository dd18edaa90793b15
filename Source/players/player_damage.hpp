#pragma once
// Damage to players and their death, in the least form the modes and the monsters need until the damage
// rules are built: damage lowers life (the mana shield and the scripting event are not applied yet), a
// hero without life in the dungeon dies, and a death plays the death animation and marks the tile;
// nothing is dropped and no death command is sent. A Survivors run may refuse the damage and pushes the
// monsters beside a hurt hero back.
#include <cstdint>

#include "players/player.hpp"

namespace morvellian {

enum class DeathReason : uint8_t {
	MonsterOrTrap = 0,
	ByPlayer = 1,
	Unspecified = 2
};

/// Applies damage x 64 + fraction (1/64 points; negative heals, up to the maximum); life never falls below
/// minimumLife whole points through this call. Nothing on a client of the host-authoritative protocol.
void ApplyPlayerDamage(uint8_t damageType, Player &player, int damage, int minimumLife, int fraction, DeathReason reason);
/// Life to 0 (the base follows), then the death.
void KillPlayerSync(Player &player, DeathReason reason);
/// The death mode with its animation; nothing for a hero already dead in the dungeon.
void StartDeath(Player &player, DeathReason reason);

} // namespace morvellian
