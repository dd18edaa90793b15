/*
 * Keeps each player's list as two parallel vectors, where price i belongs to item i, so every
 * change must touch both. Callers read them through spans that look straight into the vectors; a
 * span taken before a change must not be used after it.
 */
#include "stash/buyback.hpp"

#include <algorithm>
#include <array>
#include <vector>

namespace morvellian {

namespace {

struct BuybackList {
	std::vector<Item> items;
	std::vector<int32_t> prices;
};
std::array<BuybackList, 4> BuybackLists;

BuybackList *ListOf(int player)
{
	if (player < 0 || player > 3)
		return nullptr;
	return &BuybackLists[static_cast<std::size_t>(player)];
}

} // namespace

std::span<const Item> GetBuybackItems(int player)
{
	const BuybackList *list = ListOf(player);
	return list == nullptr ? std::span<const Item> {} : std::span<const Item> { list->items };
}

std::span<const int32_t> GetBuybackPrices(int player)
{
	const BuybackList *list = ListOf(player);
	return list == nullptr ? std::span<const int32_t> {} : std::span<const int32_t> { list->prices };
}

// All checks come first, so a refusal leaves the old list whole. The new vectors are complete
// before they replace the old ones, so the spans may even view this player's own list.
bool SetBuybackList(int player, std::span<const Item> items, std::span<const int32_t> prices)
{
	BuybackList *list = ListOf(player);
	if (list == nullptr || items.size() != prices.size() || items.size() > MaxBuybackEntries)
		return false;
	if (std::any_of(items.begin(), items.end(), [](const Item &item) { return item.isEmpty(); })
	    || std::any_of(prices.begin(), prices.end(), [](int32_t price) { return price < 1; }))
		return false;
	*list = { { items.begin(), items.end() }, { prices.begin(), prices.end() } };
	return true;
}

void AddItemToBuyback(int player, const Item &item, int32_t price)
{
	BuybackList *list = ListOf(player);
	if (list == nullptr || item.isEmpty() || price < 1)
		return;
	// Makes room before appending, so the list stays within 40: entry 0 of a full list goes, the
	// others move down one and the sale becomes entry 39.
	if (list->items.size() >= MaxBuybackEntries) {
		list->items.erase(list->items.begin());
		list->prices.erase(list->prices.begin());
	}
	list->items.push_back(item);
	list->prices.push_back(price);
}

bool RemoveBuybackEntry(int player, std::size_t index)
{
	BuybackList *list = ListOf(player);
	if (list == nullptr || index >= list->items.size() || index >= list->prices.size())
		return false;
	// Later entries move down as well: once entry 2 is removed, the old entry 3 is entry 2.
	list->items.erase(list->items.begin() + static_cast<std::ptrdiff_t>(index));
	list->prices.erase(list->prices.begin() + static_cast<std::ptrdiff_t>(index));
	return true;
}

void ClearBuybackLists()
{
	for (BuybackList &list : BuybackLists)
		list = {};
}

} // namespace morvellian
