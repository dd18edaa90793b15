#pragma once
// The town's trades: what each seller's price is, what the smith and the witch take, whether the local
// player can pay, how gold is paid from the piles and the shared stash, how a bought item is placed, and
// the renewal of the stocks when the town is entered. Prices are computed in 64 bits and clamped to the
// 32-bit gold range.
#include <cstdint>

#include "items/item.hpp"
#include "players/player.hpp"

namespace morvellian {

inline constexpr int32_t IdentifyPrice = 100;
/// What looking at Vazo's item costs, paid before it is shown.
inline constexpr int32_t VazoLookFee = 50;
/// The ids of the items no seller takes: the quest items and the staff of the quest.
inline constexpr int16_t FirstQuestItemId = 6;
inline constexpr int16_t LastQuestItemId = 22;
inline constexpr int16_t QuestStaffItemId = 33;

/// A quarter of `ivalue` for an identified magic or unique item, of `value` otherwise; at least 1.
[[nodiscard]] int32_t SellPrice(const Item &item);
/// Vazo's price: `ivalue` and a half, or with the expansion's rules three quarters of it.
[[nodiscard]] int32_t VazoPrice(const Item &item);
/// The smith's repair price. An identified magic or unique item pays 30 / 200 of `ivalue` per missing
/// point and may come out 0 (not offered); any other item half its `value` per missing point, at least 1.
[[nodiscard]] int32_t RepairPrice(const Item &item);
/// The witch's recharge price: `value` plus ten times the spell's staff cost, for the missing share of
/// the charges, halved. 0 for an item without maximum charges.
[[nodiscard]] int32_t RechargePrice(const Item &item);
/// The same prices before they are clamped to the gold range (the authority refuses what lies past it).
[[nodiscard]] int64_t RepairPriceWide(const Item &item);
[[nodiscard]] int64_t RechargePriceWide(const Item &item);
[[nodiscard]] int64_t VazoPriceWide(const Item &item);
/// The smith's price of a normal repair, also the one every item pays when all are repaired at once.
[[nodiscard]] int64_t PlainRepairPrice(const Item &item);

[[nodiscard]] bool SmithAcceptsItem(const Item &item);
[[nodiscard]] bool WitchAcceptsItem(const Item &item);

/// Whether the local player can pay: his gold and the stash's, or on a client of the host-authoritative
/// protocol his own gold only.
[[nodiscard]] bool CanAffordPrice(const Player &player, int64_t price);
/// Takes the amount from the player's gold: `_pGold`, then the piles below the limit, then the full
/// piles, and what remains from the stash's gold.
void PayGold(Player &player, int32_t amount);
/// Places a bought item: a free body slot when auto-equipping is on for it, else the belt, else the
/// inventory. With `place` false only whether one of them would take it.
bool AutoPlaceItem(Player &player, const Item &item, bool place);

/// The level the town's stocks are made at: half the character level in multiplayer, else the deepest
/// dungeon level visited; plus 2, within 6..16.
[[nodiscard]] int TownStoreLevel(const Player &player);
/// Renews the smith's, the witch's and the healer's stocks, Vazo's item when due and the premium stock
/// for the local player.
void RestockTownStores();
/// A new game's stores: every stock empty and the store screens closed.
void InitStores();

} // namespace morvellian
