#pragma once
// The checks of the references a monster record holds, for monster state that arrives from other players
// or from saved games: its enemy, its level monster type and its unique-monster entry. A record that
// fails them is skipped by the caller.
//
// Enemies share one index space: 0..199 a slot of the monster table, 200 and above the player in slot
// (index - 200).
#include <cstddef>

namespace morvellian {

struct Monster;

/// A monster slot, or an active player's slot.
[[nodiscard]] bool IsValidEnemyIndex(std::size_t index);
/// A monster of the table may target the enemy: never itself, a monster only while alive, a player as
/// `IsValidEnemyIndex` says.
[[nodiscard]] bool CanMonsterTargetEnemy(std::size_t monster, std::size_t enemy);
/// The monster's level type names a loaded monster type.
[[nodiscard]] bool HasLoadedMonsterType(const Monster &monster);
/// The monster's level type names a loaded monster type, and a unique monster's entry exists and is of
/// that type.
[[nodiscard]] bool IsLoadedMonsterValid(const Monster &monster);

} // namespace morvellian
