#pragma once
// What the automap takes from the quests: the quest records, under the name the automap code uses for
// them.
#include <array>

#include "world/quest_data.hpp"

namespace morvellian {

/// The quest records, by quest id.
inline std::array<Quest, QuestIdCount> &QuestTable()
{
	return Quests;
}

} // namespace morvellian
