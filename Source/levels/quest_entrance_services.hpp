#pragma once
// What the level triggers' hover text takes from the quests' set-level entrances, under the name the
// trigger code uses for it.
#include "levels/triggers.hpp"

namespace morvellian {

/// The hover over a quest's set-level entrance on the current level; false in a game without full quests.
inline bool HoverQuestEntrance()
{
	return SetQuestEntranceHoverText();
}

} // namespace morvellian
