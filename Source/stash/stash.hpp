#pragma once
// The shared stash: 100 pages of 10 x 10 cells and an amount of gold, one record for the game being
// played (the saves fill and write it). A cell holds 0 when free or n + 1 when item n covers it; every cell
// of an item holds the same value, and an item's `position` is its bottom-left cell. Item numbers stay
// dense: removing an item moves the last one into its number.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "items/item.hpp"
#include "items/item_services.hpp"
#include "utils/rectangle.hpp"

namespace morvellian {

inline constexpr int StashGridSize = 10;
inline constexpr uint32_t LastStashPage = 99;
inline constexpr uint32_t StashPageCount = LastStashPage + 1;
inline constexpr int32_t MaxStashGold = 2147483647;
/// No stash item.
inline constexpr uint16_t NoStashItem = 0xFFFF;

struct StashRecord {
	using PageGrid = std::array<std::array<uint16_t, StashGridSize>, StashGridSize>; ///< [x][y]
	/// Page numbers in the order they were first looked up, with their grids.
	std::vector<uint32_t> pageOrder;
	std::map<uint32_t, PageGrid> pages;
	std::vector<Item> items;
	int32_t gold = 0;
	/// Changed since it was last saved (the saves read and clear it).
	bool changed = false;
	uint32_t currentPage = 0;

	/// The page's grid, added all free the first time it is looked up.
	PageGrid &Page(uint32_t page);
	/// Sets the current page (above 99: 99) and marks the stash changed.
	void SetPage(uint32_t page);
	void Reset();
};
extern StashRecord Stash;

/// Whether the item fits somewhere in the stash (gold: whether the stash's gold stays within 2147483647);
/// with `persist` it is placed there. The pages are searched from the current one on, wrapping from 99 to
/// 0; the current page does not change. An arena potion never fits.
bool AutoPlaceItemInStash(const Item &item, bool persist);
/// The top-left cell an item of the size takes when dropped at the point (relative to the stash panel):
/// an even-sized item is centred on the cell edge nearest to the pointer, and the area is kept on the
/// page. None when the point is outside the grid.
[[nodiscard]] std::optional<Point> FindStashDropPosition(Point point, ItemCellSize size);
/// The cell under a point relative to the stash panel, or none.
[[nodiscard]] std::optional<Point> StashCellAt(Point point);
/// The item covering the cell of the current page, or `NoStashItem`.
[[nodiscard]] uint16_t StashItemAtCell(Point cell);
/// Puts `item` at the top-left cell of the current page as item `number` (a new number appends it) and
/// marks its cells; its `position` becomes the bottom-left cell.
void PutStashItemAt(uint16_t number, const Item &item, Point topLeft);
/// Removes item n from the current page and the list; the last item takes its number.
void RemoveStashItem(uint16_t number);
/// The page + min(n, 99 - page), the page - min(n, page); a page above 99 becomes 99. Both mark the
/// stash changed.
void NextStashPage(uint32_t count);
void PreviousStashPage(uint32_t count);
void SetStashPage(uint32_t page);

} // namespace morvellian
