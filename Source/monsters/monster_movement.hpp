#pragma once
// Monster movement: the tests that decide whether a monster may step onto, stand on or see across a
// tile; starting and finishing a one-tile step; the walks the AI routines ask for (toward a direction
// with a random sidestep, around the enemy); the straight-line test of sight and missiles; the two forced
// moves, knock-back and the blink teleport; and the monster's light and drawing direction while it walks.
//
// Directions are 0..7 (`DirectionOffset`), 8 none; adding directions is taken modulo 8. While a step is
// under way the monster map holds index + 1 at the old tile and the complement of the index at the
// future tile. With smooth walking in force (the "Smooth Movement" option in a single-player game) a
// step also follows a sub-tile track that gives the drawn position and facing.
#include <cstdint>
#include <functional>
#include <optional>

#include "utils/rectangle.hpp"
#include "monsters/monster.hpp"

namespace morvellian {

/// Outside the map false; a fire-wall or lightning-wall tile is unsafe for a monster that fears it.
[[nodiscard]] bool IsTileSafeForMonster(const Monster &monster, Point tile);
/// No player or monster on it, walkable (closed doors block) and safe.
[[nodiscard]] bool IsTileAvailableForMonster(const Monster &monster, Point tile);
/// The neighbour in the direction is available and a diagonal step cuts no solid corner.
[[nodiscard]] bool IsStepClear(const Monster &monster, Point from, int direction);
/// IsStepClear from the monster's tile, within its leash.
[[nodiscard]] bool IsDirectionOpenForMonster(const Monster &monster, int direction);

void StartMonsterStand(Monster &monster, int direction);
void StartMonsterWalk(Monster &monster, int direction, std::optional<Point> target = std::nullopt);
/// Hit recovery: the hit animation (the golem keeps its own), and the monster put back on its old tile.
void StartMonsterHitRecovery(Monster &monster);
bool TryMonsterStep(Monster &monster, int direction);
bool WalkMonsterToward(Monster &monster, int direction, std::optional<Point> target = std::nullopt);
bool WalkMonsterTowardEnemy(Monster &monster, int direction);
/// Steps around the enemy turning the way `sense` says; flips `sense` when it has to turn back.
bool WalkMonsterAround(Monster &monster, int direction, int8_t &sense);

/// A straight walk from start to end whose inner tiles all pass the predicate (neither endpoint is
/// tested).
bool LineClear(const std::function<bool(Point)> &clear, Point start, Point end);
/// No piece between the tiles blocks missiles.
bool IsMissilePathClear(Point start, Point end);
/// Nothing between the tiles blocks missiles: the map's edge, a missile-blocking piece, or an object
/// missiles cannot pass.
bool IsMissileLineClear(Point start, Point end);

/// Pushes the monster one tile away from the attacker when the step is clear, into hit recovery.
void KnockMonsterBack(Monster &monster, Point attackerTile);
/// Moves the monster next to its enemy tile (never in the row or column it stands in); the caller's hit
/// recovery puts it there.
void TeleportMonster(Monster &monster);
/// Per tick in the walking modes; true when the step ended.
bool FinishMonsterStep(Monster &monster);
void UpdateMonsterLightOffset(Monster &monster);
/// After a saved game is restored: walking offsets, drawing direction and lights in step.
void ResetMonsterWalkDisplay();

/// Smooth walking is in force for actors.
[[nodiscard]] bool IsSmoothWalkingOn();

} // namespace morvellian
