#pragma once
// The world's side of the level deltas of a multiplayer game: what leaving a level records from its
// monsters and explored map, and what entering a level applies of its delta to the freshly generated
// level, in this order: the monsters spawned while it ran, the monsters moved, hurt and killed (a killed one
// leaves its pack), their enemies and places (a golem takes its step), the explored map, the doors and
// objects (and the traps of opened ones), then the items taken from the floor and those players put down.
#include <cstdint>
#include <vector>

#include "multiplayer/monster_sync.hpp"

namespace morvellian {

class LevelDeltaStore;

/// The delta index of the local player's level: the level number, a set level 25 above its id.
[[nodiscard]] uint8_t LocalLevelDeltaIndex();
struct Player;
/// The delta index of the player's level, numbered alike.
[[nodiscard]] uint8_t GetMultiplayerLevelIndex(const Player &player);
void RecordLevelLeft(LevelDeltaStore &store, uint8_t level);
void ApplyLevelEntered(LevelDeltaStore &store, uint8_t level);
/// The live quests that take part in the quest sync into the store's quest deltas.
void RecordQuestDeltas(LevelDeltaStore &store);
/// The store's open town portals and the quest deltas it holds into the game's portals and quests.
void LoadPortalsAndQuests(const LevelDeltaStore &store);
/// The local level's live monsters by index as monster sync entries; none in the town or while the local
/// player changes level.
[[nodiscard]] std::vector<MonsterSyncEntry> LocalMonsterSync();
/// Installs them as the multiplayer services' world side.
void InstallLevelDeltaWorld();

} // namespace morvellian
