#pragma once
// Damage to players, their death and revival. All damage goes through `ApplyPlayerDamage`: the mana
// shield absorbs first, then life falls, and a hero without life in the dungeon dies. `StartDeath` plays
// the death and, on the machine that decides the player, drops what the death rules say: half the gold,
// the held item, the equipment (killed by a monster or trap) or an ear (killed by a player). The drops go
// to free floor tiles near the hero and are announced; an item that finds no floor tile or no free floor
// slot stays with the hero.
#include <cstdint>

#include "players/player.hpp"
#include "utils/rectangle.hpp"

namespace morvellian {

enum class DeathReason : uint8_t {
	MonsterOrTrap = 0,
	ByPlayer = 1,
	Unspecified = 2
};

/// A diagnostic switch of the host: while set, damage leaves the local hero of a single-player game at least
/// one point of life, so no burst of hits within one tick ends a scripted run.
extern bool LocalHeroKeptAlive;

/// Applies damage x 64 + fraction (1/64 points; negative heals, up to the maximum); life never falls below
/// minimumLife whole points through this call. Nothing on a client of the host-authoritative protocol.
void ApplyPlayerDamage(uint8_t damageType, Player &player, int damage, int minimumLife, int fraction, DeathReason reason);
/// Life to 0 (the base follows), then the death.
void KillPlayerSync(Player &player, DeathReason reason);
/// The death mode with its animation and drops; nothing for a hero already dead in the dungeon.
void StartDeath(Player &player, DeathReason reason);
/// Drops amount coins from the inventory's piles (full piles skipped when asked) onto the floor near the
/// player; the coins that could not be dropped.
int DropGold(Player &player, int amount, bool skipFullPiles);
/// Puts a copy of the item on the floor near the player: at the tile plus the offset when that takes an
/// item, else the nearest tile within 50 that does (never the player's own tile). False when the item
/// could not be dropped (no tile, or 127 items on the floor); the caller keeps it then.
bool DeadItem(Player &player, const Item &item, Point offset);
/// The target side of the resurrect spell: the player stands again with 10 life (or its whole base
/// maximum when smaller) and no mana.
void RevivePlayer(Player &player);
/// The ear a player leaves when killed by another player: the createInfo and seed from the name's bytes.
[[nodiscard]] Item MakePlayerEar(const Player &player);

} // namespace morvellian
