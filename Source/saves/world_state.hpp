#pragma once
// The game state the save records store whose owning area is not built yet: the shared stash, the least
// the saves need to keep the fixed layout of its record; when its owner exists, the owner's state replaces
// the table here. (The floor items, premium store, quests, town portals and automap are their owners':
// floor/floor_items.hpp, item_generation/town_stock.hpp, world/quest_data.hpp, missiles/town_portals.hpp,
// automap/automap.hpp.)
#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "items/item.hpp"
#include "utils/rectangle.hpp"

namespace morvellian {

inline constexpr int StashGridSize = 10;
inline constexpr uint32_t LastStashPage = 99;
struct StashRecord {
	using PageGrid = std::array<std::array<uint16_t, StashGridSize>, StashGridSize>; ///< [x][y]
	/// Page numbers in the order they were first added, with their grids.
	std::vector<uint32_t> pageOrder;
	std::map<uint32_t, PageGrid> pages;
	std::vector<Item> items;
	uint32_t gold = 0;
	bool changed = false;
	uint32_t currentPage = 0;

	/// The page's grid, added empty when it does not exist yet.
	PageGrid &Page(uint32_t page);
	void SetPage(uint32_t page);
	void Reset();
};
extern StashRecord Stash;

/// Kill counts per monster type, 200 slots as the "game" file keeps them.
inline constexpr int KillCountSlots = 200;

} // namespace morvellian
