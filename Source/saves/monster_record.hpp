#pragma once
// The 216-byte monster record of the "game" and level files and the list reader. Reading checks unique
// monsters against the loaded monster tables and drops those that no longer fit (and any whose type slot
// the rebuilt level lacks); monsters that targeted a dropped one lose their enemy, and the caller clears
// its monster-map cells with the removed set.
#include <array>
#include <cstdint>
#include <unordered_set>

#include "monsters/monster.hpp"
#include "saves/save_stream.hpp"

namespace morvellian {

inline constexpr std::size_t MonsterRecordSize = 216;

/// Values carried from an old level file into its rewrite when stored levels are converted.
struct MonsterConversionSlot {
	uint8_t level = 0;
	uint16_t experience = 0;
	uint8_t toHit = 0;
	uint8_t specialToHit = 0;
};
using LevelConversionSlots = std::array<MonsterConversionSlot, MaxMonsters>;
using RemovedMonsterSet = std::unordered_set<uint32_t>;

void SaveMonsterRecord(SaveFileWriter &writer, const Monster &monster, const MonsterConversionSlot *slot);
/// False when the monster does not fit the loaded data (its fields are filled but must be discarded).
bool LoadMonsterRecord(SaveFileReader &reader, Monster &monster, MonsterConversionSlot *slot);
/// Reads the 200-entry active list and the first `ActiveMonsterCount` records; lowers the count for every
/// monster it drops. The entries and the count must already have passed the file check.
void LoadLevelMonsters(SaveFileReader &reader, RemovedMonsterSet &removed, bool revalidateLights, LevelConversionSlots *slots);

} // namespace morvellian
