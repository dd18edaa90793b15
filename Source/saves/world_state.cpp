#include "saves/world_state.hpp"

#include <algorithm>

namespace morvellian {

StashRecord Stash;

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
