#pragma once
// How a missile affects the world: one missile against one tile (the monster there, the player there,
// and the terrain or object that stops missiles), the four hit rules by who fired the missile and who is
// hit, and the usual tick step of a projectile that moves it and tests every tile it crosses.
//
// Every random number comes from the game generator in the order given here, so every peer draws the
// same sequence. Damage is in 1/64 life points; a range given as not shifted is in whole points. Damage is
// applied only where this machine decides the player who fired the missile or is hit (or for a
// companion); the other machines play the same rolls and reactions and get the damage by command.
#include <optional>

#include "missiles/missile.hpp"

namespace morvellian {

/// Resolves the missile against the tile (its `range` and `hitFlag`); with a gap direction, a target counts
/// only while it walks between the missile's tile and the neighbour in that direction.
void CheckMissileCollision(Missile &missile, DamageType damageType, int minDamage, int maxDamage, bool shifted, Point tile,
    bool keepRange, std::optional<int> gapDirection = std::nullopt);
/// Moves the missile one tick, testing every crossed tile; a standing missile is tested again when what
/// stands on its tile changed.
void MoveMissileAndCheckCollision(Missile &missile, DamageType damageType, int minDamage, int maxDamage, bool ignoreStartTile,
    bool stopBeforeFailedTile);

/// A player's missile against a monster; true when the missile is spent on it.
bool PlayerMissileHitMonster(Player &player, Monster &monster, int minDamage, int maxDamage, int distance, MissileID missile,
    Point startTile, DamageType damageType, bool shifted);
/// A trap's missile, or a monster's against a monster of the other side.
bool OtherMissileHitMonster(Monster &monster, int minDamage, int maxDamage, int distance, MissileID missile, DamageType damageType,
    bool shifted);
/// A monster's or a trap's missile (`source` null) against a player.
bool MissileHitPlayer(Player &player, Monster *source, int distance, int minDamage, int maxDamage, MissileID missile,
    DamageType damageType, bool shifted, bool byPlayer, bool &blocked);
/// One player's missile against another.
bool PlayerMissileHitPlayer(Player &attacker, Player &target, int minDamage, int maxDamage, int distance, MissileID missile,
    DamageType damageType, bool shifted, bool &blocked);

/// The target walks between the missile's tile and its neighbour in the direction (either way).
[[nodiscard]] bool IsCrossingWallGap(const Missile &missile, Point targetTile, Point targetNextTile, int direction);
/// The first monster in ring order around the tile that stands there and can be seen from it, or null.
Monster *FindVisibleMonsterNear(Point tile, int radius);
/// A roll of the damage range of the monster that fired the missile.
int RollSourceMonsterDamage(const Missile &missile);
[[nodiscard]] int GetPlayerRangedToHit(const Player &player);

} // namespace morvellian
