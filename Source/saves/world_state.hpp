#pragma once
// The game state the save records store whose owning areas are not built yet, the least the saves need
// to keep the fixed layouts of their records; when an owner exists, the owner's state replaces the table
// here. The shared stash and the buyback lists are the stash area's (stash/stash.hpp, stash/buyback.hpp);
// the floor items, premium store, quests, town portals and automap are their owners'
// (floor/floor_items.hpp, item_generation/town_stock.hpp, world/quest_data.hpp, missiles/town_portals.hpp,
// automap/automap.hpp).
#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <vector>

#include "items/item.hpp"
#include "stash/buyback.hpp"
#include "stash/stash.hpp"
#include "utils/rectangle.hpp"

namespace morvellian {

/// Kill counts per monster type, 200 slots as the "game" file keeps them.
inline constexpr int KillCountSlots = 200;

} // namespace morvellian
