#pragma once
// What the towner menus take from the towner data tables: the speech a towner gives about a quest.
#include <cstdint>

#include "world/towner_data.hpp"

namespace morvellian {

/// The towner type's speech about the quest from the quest dialog table; -1 (0xFFFF) when it has none.
inline int16_t TownerQuestSpeech(uint8_t townerType, uint8_t quest)
{
	return GetQuestDialog(townerType, quest);
}

} // namespace morvellian
