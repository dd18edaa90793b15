#pragma once
// What the towners and the quests take from the towner data tables: the rows of the towner table and what
// a towner says about a quest, under the names this code uses for them.
#include <cstdint>

#include "world/towner_data.hpp"

namespace morvellian {

/// One row of the towner data table.
using TownerDataRow = TownerData;

/// Sets what the towner says about the quest (-1: nothing); quest ids above 23 are ignored.
inline void SetTownerQuestDialog(uint8_t townerType, uint8_t quest, int16_t speech)
{
	SetQuestDialog(townerType, quest, speech);
}

} // namespace morvellian
