#pragma once
// The quests at run time: the quests a new game holds (with the randomized pools), the checks that
// advance them as the local player enters levels, stands on set-level entrances and kills quest monsters,
// the re-application of quest-made map and monster changes on level entry and when a quest message
// arrives, the way back from a quest's set level, and the cleansing of the poisoned water.
//
// The quest records are `Quests` (world/quest_data.hpp); whether a quest is available on the current level
// is `QuestAvailableHere` (levels/level_services.hpp).
#include <cstdint>

#include "utils/rectangle.hpp"
#include "world/quest_data.hpp"

namespace morvellian {

struct Monster;

/// Every quest record from the quest table for a new game (the level-15 seed chooses the randomized pools).
void InitQuests();
/// Five draws from the seed, each removing one quest from one of the five pools.
void InitQuestPools(uint32_t seed);
/// The level builder's check: quests whose level is entered become active.
void CheckQuestLevelEntry();
/// Once per tick: the betrayer's portals, the poisoned water, and set-level entrances under the local
/// player.
void CheckQuests();
/// A monster died: the quest it ends, the hero's speech, the commands.
void CheckQuestKill(Monster &monster, bool send);
/// Re-applies quest state to the current level.
void SyncQuestLevelState();
/// Merges a quest command of another player; a quest id outside 0..23 changes nothing.
void ApplyQuestMessage(int quest, uint8_t state, bool logged, uint8_t progress1, uint8_t progress2, int16_t message);
/// The tile the player returns to from the current set level (the drunk's tile + (1, 0) for other set
/// levels; the town's default arrival tile when there is no drunk).
[[nodiscard]] Point SetLevelReturnTile();
/// On the poisoned-water set level: its palette, clean once the quest is done.
void LoadSetLevelWaterPalette();
/// The quest-done sound and the clean water colours, changed one per palette tick from then on.
void StartPoisonWaterCleansing();
/// The tile returned to when no drunk stands in town.
inline constexpr Point DefaultSetLevelReturnTile { 75, 68 };

} // namespace morvellian
