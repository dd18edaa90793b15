#pragma once
// The buyback lists of the four players: the items each sold in a Survivors run, oldest first, each with
// the price it fetched, for which it is bought back. The saves, the Survivors mode and the network
// authority read and replace them.
#include <cstddef>
#include <cstdint>
#include <span>

#include "items/item.hpp"

namespace morvellian {

inline constexpr std::size_t MaxBuybackEntries = 40;
/// Empty views for a player index outside 0..3.
[[nodiscard]] std::span<const Item> GetBuybackItems(int player);
[[nodiscard]] std::span<const int32_t> GetBuybackPrices(int player);
/// Replaces the player's list; refused (false, nothing changes) unless the player is 0..3, both lists have
/// one length of at most 40, no item is empty and every price is at least 1.
bool SetBuybackList(int player, std::span<const Item> items, std::span<const int32_t> prices);
/// Appends a sale to the player's list, dropping the oldest entry of a full list first; a player outside
/// 0..3, an empty item or a price below 1 is ignored.
void AddItemToBuyback(int player, const Item &item, int32_t price);
/// Removes entry `index` of the player's list (both the item and its price); false when there is none.
bool RemoveBuybackEntry(int player, std::size_t index);
void ClearBuybackLists();

} // namespace morvellian
