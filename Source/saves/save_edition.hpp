#pragma once
// The two save editions: the magic word at the head of a "game" file tells whether the classic edition
// ("RETL") or the expansion ("ASHM") wrote it, and with it the counts every save record sizes its tables
// by. Readers choose their layout by `ExpansionSaveFlag`, the edition of the data being read; writers use
// the running edition's.
#include <cstdint>

namespace morvellian {

inline constexpr uint32_t ClassicGameMagic = 0x4C544552;   ///< "RETL" read little-endian
inline constexpr uint32_t ExpansionGameMagic = 0x4D485341; ///< "ASHM" read little-endian

/// Dungeon levels, and set-level slots, that the visited tables, seeds and level-file names cover.
extern uint8_t LevelCount;
/// Quest records in a "game" file.
extern uint8_t QuestCount;
/// Premium store items in a "game" file.
extern uint8_t PremiumItemCount;
/// The records being read were written by the expansion edition.
extern bool ExpansionSaveFlag;

/// Sets the three counts for the edition.
void SetSaveEditionCounts(bool expansion);
/// Clears `ExpansionSaveFlag`, then true for either magic (setting the flag for the expansion's).
bool IsGameFileMagic(uint32_t value);

} // namespace morvellian
