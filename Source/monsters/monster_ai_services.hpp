#pragma once
// The services the monster AI, the movement, the object code and the combat code share: the path walk a
// monster starts when the straight line to its enemy is blocked, the steering toward a smooth path's next
// point, the tile tests of the line and path searches, placing a rising monster beside a tile, a monster's
// copy beside itself, damage to a monster with its network notice, the damage a player's reflection
// returns, and whether a monster is in its dialogue.
#include <cstdint>

#include "monsters/monster.hpp"
#include "utils/rectangle.hpp"

namespace morvellian {

/// The step codes of a path search (1..8) as directions.
[[nodiscard]] int PathStepDirection(int8_t stepCode);

/// The path search's step test: no player or monster on the tile, walkable (doors free for a monster that
/// opens them) and safe.
[[nodiscard]] bool IsPathTileOpen(const Monster &monster, Point tile);
/// The path walk's line test: walkable (closed doors block) and safe.
[[nodiscard]] bool IsLineTileOpen(const Monster &monster, Point tile);
/// A summoned monster's ring search: no player or monster on the tile and walkable.
[[nodiscard]] bool IsTileFreeForSummon(Point tile);

/// Starts a step along a path to the enemy when the line to it is blocked (after four thinks) or a path
/// walk is under way; true when a step started.
bool MonsterPathWalk(Monster &monster);
/// The direction 0..7 whose step is nearest to the smooth path's next point toward the target, or 8.
[[nodiscard]] int ChooseSmoothWalkDirection(const Monster &monster, Point from, Point target, Point offset);

/// Puts a prepared live monster (not yet on the map) on the tile or a free neighbour, rising.
void SpawnMonsterBeside(Monster &monster, Point tile);
void PlaceRisingMonster(Monster &monster, Point tile, int direction);
/// A monster of the same type summoned on the last free neighbour.
void SpawnMonsterCopy(Monster &monster);

/// Damage (1/64 points) to a monster with its script event and network notice; the death itself is the
/// caller's. Nothing on a client of the host-authoritative protocol.
void ApplyMonsterDamage(uint8_t damageKind, Monster &monster, int damage);
/// The player's reflection turns 20-29 % of the damage back on the monster; returns that share.
int ReflectDamageToMonster(Monster &monster, Player &player, int damage);
/// The goal is Talking or Inquiring.
[[nodiscard]] bool IsMonsterTalking(const Monster &monster);

} // namespace morvellian
