/*
 * Keeps the shared stash and one buyback list for each of the players 0 to 3, both in memory. A
 * buyback list is replaced as a whole, so its items and prices stay parallel, and stash pages come
 * into being when first asked for.
 */
#include "saves/world_state.hpp"

#include <algorithm>

namespace morvellian {

StashRecord Stash;

namespace {

struct BuybackList {
	std::vector<Item> items;
	std::vector<int32_t> prices;
};
std::array<BuybackList, 4> BuybackLists;

} // namespace

std::span<const Item> GetBuybackItems(int player)
{
	if (player < 0 || player > 3)
		return {};
	return BuybackLists[static_cast<std::size_t>(player)].items;
}

// The price at an index belongs to the item at that index in GetBuybackItems.
std::span<const int32_t> GetBuybackPrices(int player)
{
	if (player < 0 || player > 3)
		return {};
	return BuybackLists[static_cast<std::size_t>(player)].prices;
}

bool SetBuybackList(int player, std::span<const Item> items, std::span<const int32_t> prices)
{
	if (player < 0 || player > 3 || items.size() != prices.size() || items.size() > MaxBuybackEntries)
		return false;
	// One empty item or a price below 1 rejects the whole list, and the old one stays.
	if (std::any_of(items.begin(), items.end(), [](const Item &item) { return item.isEmpty(); })
	    || std::any_of(prices.begin(), prices.end(), [](int32_t price) { return price < 1; }))
		return false;
	BuybackLists[static_cast<std::size_t>(player)] = { { items.begin(), items.end() }, { prices.begin(), prices.end() } };
	return true;
}

void ClearBuybackLists()
{
	for (BuybackList &list : BuybackLists)
		list = {};
}

StashRecord::PageGrid &StashRecord::Page(uint32_t page)
{
	auto [it, added] = pages.try_emplace(page);
	// Only a new page is appended, so pageOrder holds no page twice.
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
