/*
 * Places, finds and removes stash items while keeping two records in step: the item list, and the
 * page grids that say which item covers a cell. Placing an item writes its list entry, its
 * position and its cells together; removing one clears its cells and renumbers the item that fills
 * the gap. The functions that take a cell or an item number work on the current page, while
 * automatic placement may use any page.
 */
#include "stash/stash.hpp"

#include <algorithm>

namespace morvellian {

StashRecord Stash;

namespace {

constexpr int StashCellPixels = 29;
constexpr Point StashGridOrigin { 17, 48 };

// Does no bounds check: the caller must keep the whole area on the page.
bool AreaIsFree(const StashRecord::PageGrid &grid, int x, int y, ItemCellSize size)
{
	for (int column = x; column < x + size.width; ++column) {
		for (int row = y; row < y + size.height; ++row) {
			if (grid[static_cast<std::size_t>(column)][static_cast<std::size_t>(row)] != 0)
				return false;
		}
	}
	return true;
}

void MarkArea(StashRecord::PageGrid &grid, Point topLeft, ItemCellSize size, uint16_t value)
{
	for (int column = topLeft.x; column < topLeft.x + size.width; ++column) {
		for (int row = topLeft.y; row < topLeft.y + size.height; ++row)
			grid[static_cast<std::size_t>(column)][static_cast<std::size_t>(row)] = value;
	}
}

std::optional<Point> FreeArea(const StashRecord::PageGrid &grid, ItemCellSize size)
{
	// Tries the rows from the top, each from left to right. The loop limits keep the area on the
	// page: a height of 3 tries y from 0 to 7.
	for (int y = 0; y <= StashGridSize - size.height; ++y) {
		for (int x = 0; x <= StashGridSize - size.width; ++x) {
			if (AreaIsFree(grid, x, y, size))
				return Point { x, y };
		}
	}
	return std::nullopt;
}

} // namespace

StashRecord::PageGrid &StashRecord::Page(uint32_t page)
{
	// A new page gets an all-zero grid, and only then does its number join `pageOrder`, which so
	// holds no duplicates. The returned reference survives later additions, since std::map does
	// not move its elements.
	auto [it, added] = pages.try_emplace(page);
	if (added)
		pageOrder.push_back(page);
	return it->second;
}

void StashRecord::SetPage(uint32_t page)
{
	currentPage = std::min(page, LastStashPage);
	changed = true;
}

void StashRecord::Reset()
{
	pageOrder.clear();
	pages.clear();
	items.clear();
	gold = 0;
	changed = false;
	currentPage = 0;
}

bool AutoPlaceItemInStash(const Item &item, bool persist)
{
	if (item.miscId == item_misc_id::ArenaPotion)
		return false;
	if (item.isGold()) {
		// Subtracting from the limit avoids the overflow that adding could cause: with 2147483000
		// in the stash, a pile of 1000 is refused, as 2147483000 is above 2147482647.
		if (Stash.gold > MaxStashGold - item.value)
			return false;
		if (persist) {
			Stash.gold += item.value;
			Stash.changed = true;
		}
		return true;
	}
	const ItemCellSize size = GetItemServices().InventoryItemSize(item);
	if (size.width < 1 || size.height < 1 || size.width > StashGridSize || size.height > StashGridSize)
		return false;
	for (uint32_t k = 0; k < StashPageCount; ++k) {
		// Starting at page 98, the search visits 98, 99, 0, 1 and so on, each page once.
		const uint32_t page = (Stash.currentPage + k) % StashPageCount;
		StashRecord::PageGrid &grid = Stash.Page(page);
		const std::optional<Point> topLeft = FreeArea(grid, size);
		if (!topLeft)
			continue;
		if (!persist)
			return true;
		const auto number = static_cast<uint16_t>(Stash.items.size());
		Item &placed = Stash.items.emplace_back(item);
		// An item of 2 x 3 cells whose top-left cell is (4, 5) gets the position (4, 7).
		placed.position = { topLeft->x, topLeft->y + size.height - 1 };
		MarkArea(grid, *topLeft, size, static_cast<uint16_t>(number + 1));
		Stash.changed = true;
		return true;
	}
	return false;
}

std::optional<Point> StashCellAt(Point point)
{
	// Must come before the division, which rounds toward zero: a point 5 pixels left of the grid
	// would otherwise land in column 0.
	if (point.x < StashGridOrigin.x || point.y < StashGridOrigin.y)
		return std::nullopt;
	const int x = (point.x - StashGridOrigin.x) / StashCellPixels;
	const int y = (point.y - StashGridOrigin.y) / StashCellPixels;
	if (x >= StashGridSize || y >= StashGridSize)
		return std::nullopt;
	return Point { x, y };
}

std::optional<Point> FindStashDropPosition(Point point, ItemCellSize size)
{
	const std::optional<Point> cell = StashCellAt(point);
	if (!cell)
		return std::nullopt;
	if (size.width == 1 && size.height == 1)
		return cell;
	int u = (size.width - 1) / 2;
	int v = (size.height - 1) / 2;
	const Point corner { StashGridOrigin.x + StashCellPixels * cell->x, StashGridOrigin.y + StashCellPixels * cell->y };
	// An item 2 cells wide has u = 0. With the pointer 10 pixels into column 4, u becomes 1 and
	// the item takes columns 3 and 4; at 20 pixels it takes 4 and 5.
	if (size.width % 2 == 0 && point.x - corner.x < 15)
		++u;
	if (size.height % 2 == 0 && point.y - corner.y < 15)
		++v;
	return Point { std::min(StashGridSize - size.width, std::max(0, cell->x - u)), std::min(StashGridSize - size.height, std::max(0, cell->y - v)) };
}

uint16_t StashItemAtCell(Point cell)
{
	if (cell.x < 0 || cell.y < 0 || cell.x >= StashGridSize || cell.y >= StashGridSize)
		return NoStashItem;
	const uint16_t value = Stash.Page(Stash.currentPage)[static_cast<std::size_t>(cell.x)][static_cast<std::size_t>(cell.y)];
	return value == 0 ? NoStashItem : static_cast<uint16_t>(value - 1);
}

void PutStashItemAt(uint16_t number, const Item &item, Point topLeft)
{
	const ItemCellSize size = GetItemServices().InventoryItemSize(item);
	// Any number past the end appends, so `NoStashItem` also works for a new item.
	if (number >= Stash.items.size()) {
		number = static_cast<uint16_t>(Stash.items.size());
		Stash.items.push_back(item);
	} else {
		Stash.items[number] = item;
	}
	Stash.items[number].position = { topLeft.x, topLeft.y + size.height - 1 };
	MarkArea(Stash.Page(Stash.currentPage), topLeft, size, static_cast<uint16_t>(number + 1));
	Stash.changed = true;
}

void RemoveStashItem(uint16_t number)
{
	if (number >= Stash.items.size())
		return;
	// The item must lie on the current page, as only that grid is cleared. This has to happen
	// before the renumbering below, which gives the same cell value to the moved item.
	for (auto &column : Stash.Page(Stash.currentPage)) {
		std::replace(column.begin(), column.end(), static_cast<uint16_t>(number + 1), uint16_t { 0 });
	}
	const auto last = static_cast<uint16_t>(Stash.items.size() - 1);
	// With 5 items, removing item 1 moves item 4 into its place, and cells holding 5 become 2. The
	// moved item may lie on any page, so all grids are searched.
	if (number != last) {
		Stash.items[number] = Stash.items[last];
		for (auto &[page, grid] : Stash.pages) {
			(void)page;
			for (auto &column : grid)
				std::replace(column.begin(), column.end(), static_cast<uint16_t>(last + 1), static_cast<uint16_t>(number + 1));
		}
	}
	Stash.items.pop_back();
	Stash.changed = true;
}

void NextStashPage(uint32_t count)
{
	// Limiting the page first keeps the unsigned subtraction from wrapping, and limiting the count
	// keeps the sum from overflowing: page 95 with a count of 10 adds 4 and gives 99.
	const uint32_t page = std::min(Stash.currentPage, LastStashPage);
	Stash.SetPage(page + std::min(count, LastStashPage - page));
}

void PreviousStashPage(uint32_t count)
{
	const uint32_t page = std::min(Stash.currentPage, LastStashPage);
	Stash.SetPage(page - std::min(count, page));
}

void SetStashPage(uint32_t page)
{
	Stash.SetPage(page);
}

} // namespace morvellian
