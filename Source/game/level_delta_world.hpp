#pragma once
// The world's side of the level deltas of a multiplayer game: what leaving a level records from its
// monsters and explored map, and what entering a level applies of its delta to the freshly generated
// level (the monsters moved, hurt and killed, the explored map, the items taken from the floor).
#include <cstdint>

namespace morvellian {

class LevelDeltaStore;

/// The delta index of the local player's level: the level number, a set level 25 above its id.
[[nodiscard]] uint8_t LocalLevelDeltaIndex();
struct Player;
/// The delta index of the player's level, numbered alike.
[[nodiscard]] uint8_t PlayerLevelDeltaIndex(const Player &player);
void RecordLevelLeft(LevelDeltaStore &store, uint8_t level);
void ApplyLevelEntered(LevelDeltaStore &store, uint8_t level);
/// Installs the three as the multiplayer services' world side.
void InstallLevelDeltaWorld();

} // namespace morvellian
