#pragma once
// Items rebuilt from their keys: an item travels over the network and into saves only as its base
// index, createInfo, seed, coin count and `buff` flags, and every machine rebuilds the whole record by
// replaying the draws of its first generation (or of the store that stocked it). Also ears, which carry a
// hero's name, the check that marks a loaded magic item as made under the expansion's rules, the repair
// and recharge effects of the matching spells, and the clamps of the live values that travel beside a
// key.
#include <cstdint>
#include <string_view>

#include "items/item.hpp"

namespace morvellian {

struct Player;

/// Rebuilds the item from its key under the rules its `buff` records (restored afterwards). A base index
/// that names no row gives an empty item.
void RecreateItem(const Player &player, Item &item, int16_t base, uint16_t createInfo, uint32_t seed, int32_t value, uint32_t buff);
/// RecreateItem for an item another machine sent, with the game generator put back as it was afterwards:
/// lockstep peers take a sent item in on different ticks, and the rebuild's reseed would make their next
/// draws (a hit roll, say) differ.
void RecreateReceivedItem(const Player &player, Item &item, int16_t base, uint16_t createInfo, uint32_t seed, int32_t value, uint32_t buff);
/// An ear of the hero: graphic 19 + the top two bits of the ear byte, value its low six bits.
void MakeEarItem(Item &item, uint16_t createInfo, uint32_t seed, uint8_t earByte, std::string_view heroName);
/// Sets `buff`'s expansion bit on a loaded magic item whose stored name only the expansion's rules make.
void MarkExpansionItemByName(Item &item, std::string_view storedName);
/// The repair spell's effect at the level: durability restored, maximum durability worn down; the item is
/// destroyed (empty) when its maximum reaches 0.
void RepairItem(Item &item, int level);
/// The recharge spell's effect on a staff: charges restored, maximum charges worn down. Nothing for a
/// staff whose spell has no staff level (a table value of 0 or less). For the local player the change is
/// announced when the staff is in a hand or the inventory.
void RechargeItem(Item &item, Player &player);
/// The received maximum damage, unless it lies outside what the item can have (then the item's own).
[[nodiscard]] int ClampMaxDamage(const Item &item, int value);
/// The received to-hit bonus, unless it lies outside what the item can have (then the item's own).
[[nodiscard]] int ClampToHit(const Item &item, int value);

} // namespace morvellian
