#pragma once
// The stocks of the town's sellers: the smith's basic and premium items, the witch's and the healer's
// items and Vazo's single item, and the rebuilding of a stocked item from its key. Every item comes from
// the generation steps of item generation on a seed of its own, and the rebuild replays the same draws, so
// an item bought in town travels and is saved as its key.
//
// The loops that repeat a try until its value fits are bounded: a try that can never fit (no base row, or
// every row of the table too dear) leaves the entry empty after a limit far beyond any real table, and
// any other stock draws exactly as the rules say.
#include <algorithm>
#include <array>
#include <cstdint>

#include "items/item.hpp"

namespace morvellian {

struct Player;

inline constexpr int SmithStockCapacity = 24;
inline constexpr int PremiumStockCapacity = 15;
inline constexpr int WitchStockCapacity = 24;
inline constexpr int HealerStockCapacity = 19;

/// A stock of a fixed capacity; entries 0 .. count - 1 are in use.
template <int Capacity>
struct ItemStock {
	std::array<Item, Capacity> items;
	int count = 0;
};

/// Removes the entry; later entries move up.
template <int Capacity>
void RemoveStockEntry(ItemStock<Capacity> &stock, int entry)
{
	std::move(stock.items.begin() + entry + 1, stock.items.begin() + stock.count, stock.items.begin() + entry);
	stock.items[static_cast<size_t>(--stock.count)].clear();
}

extern ItemStock<SmithStockCapacity> SmithStock;
/// The premium slots; a bought slot is empty until it is remade. Saved games keep the count, the slots
/// and `PremiumLevel`.
extern ItemStock<PremiumStockCapacity> PremiumStock;
extern ItemStock<WitchStockCapacity> WitchStock;
extern ItemStock<HealerStockCapacity> HealerStock;
extern Item VazoItem;
/// The character level the premium stock was last advanced for.
extern int32_t PremiumLevel;
/// Half the character level Vazo's item was made for.
extern int32_t VazoItemLevel;

/// The level offsets of the premium slots under the current rules.
[[nodiscard]] int PremiumSlotCount();
[[nodiscard]] int PremiumLevelOffsets(int slot);

/// Every stock empty, the premium level 1 and Vazo's item gone (a new game).
void ResetTownStocks();
void SpawnSmithStock(int storeLevel);
void SpawnPremiumItem(Item &slot, int level, const Player &player);
void SpawnPremiumStock(const Player &player);
void ReplacePremiumItem(const Player &player, int slot);
void SpawnVazoItem(int characterLevel);
void SpawnHealerStock(int storeLevel);
void SpawnWitchStock(int storeLevel);
/// Rebuilds a stocked item from its key; nothing for a createInfo without a store bit.
void RecreateTownItem(const Player &player, Item &item, int16_t base, uint16_t createInfo, uint32_t seed);

} // namespace morvellian
