#pragma once
// The game state the save records store whose owning areas are not built yet: the shared stash and the
// camp shop's buyback lists, the least the saves need to keep the fixed layouts of their records; when an
// owner exists, the owner's state replaces the table here. (The floor items, premium store, quests, town
// portals and automap are their owners': floor/floor_items.hpp, item_generation/town_stock.hpp,
// world/quest_data.hpp, missiles/town_portals.hpp, automap/automap.hpp.)
#include <array>
#include <cstdint>
#include <map>
#include <span>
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

/// The buyback lists of the four players: items sold in a Survivors camp, each with the price it is bought
/// back for (least until the visual store exists).
inline constexpr std::size_t MaxBuybackEntries = 40;
/// Empty views for a player index above 3.
[[nodiscard]] std::span<const Item> GetBuybackItems(int player);
[[nodiscard]] std::span<const int32_t> GetBuybackPrices(int player);
/// Replaces the player's list; refused (false, nothing changes) unless the player is 0..3, both lists have
/// one length of at most 40, no item is empty and every price is at least 1.
bool SetBuybackList(int player, std::span<const Item> items, std::span<const int32_t> prices);
void ClearBuybackLists();

/// Kill counts per monster type, 200 slots as the "game" file keeps them.
inline constexpr int KillCountSlots = 200;

} // namespace morvellian
