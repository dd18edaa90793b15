#include "saves/world_state.hpp"

#include <algorithm>

namespace morvellian {

FloorItemTable FloorItems;
StashRecord Stash;
PremiumStoreRecord PremiumStore;

void ClearFloorItems()
{
	for (Item &item : FloorItems.items)
		item.clear();
	for (int i = 0; i < MaxFloorItems; ++i)
		FloorItems.active[i] = static_cast<uint8_t>(i);
	FloorItems.activeCount = 0;
	for (auto &column : FloorItems.map)
		std::fill(std::begin(column), std::end(column), uint8_t { 0 });
}

StashRecord::PageGrid &StashRecord::Page(uint32_t page)
{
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

} // namespace morvellian
