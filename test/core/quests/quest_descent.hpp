#pragma once
// A scripted hero's descent through dungeon levels 1 to 16 on hand-built levels (a walled floor with the
// way up at (40, 30)), with full and randomized quests from a fixed level-seed table: each level is entered
// as the level builder does it (the entry checks, then the quest sync), the quest monsters of the levels
// are killed, the skeleton king in his set level, and on level 5 the hero opens a town portal, goes home
// through it and comes back. Each step records the quest states and the portal records as JSON.
#include <nlohmann/json.hpp>

namespace morvellian::test {

/// The steps of the descent, in order.
nlohmann::json RunQuestDescent();

} // namespace morvellian::test
