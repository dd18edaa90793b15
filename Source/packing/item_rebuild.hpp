#pragma once
// Rebuilding an item from its key (base index, creation flags, seed, gold amount, secondary flags), the
// ear builder, and the clamps that guard the live values travelling beside a key.
//
// `RecreateItem` here is the least the packed records need until the item area's own rebuild exists: gold
// and plain base items exactly, every other key through the item generation with the key's level, unique
// chance, flags and unique offset; store stock (the town-store bits) is rebuilt as the plain base item.
#include <cstdint>
#include <string_view>

#include "items/item.hpp"

namespace morvellian {

struct Player;

inline constexpr int16_t ItemIdEar = 23;
inline constexpr int16_t ItemIdGold = 0;

void RecreateItem(const Player &player, Item &item, int16_t base, uint16_t createInfo, uint32_t seed, int32_t value, uint32_t buff);
/// Base item 23 named "Ear of {name}", `iName` the name, `curs` 19 + (earByte >> 6), `value` earByte & 0x3F.
void MakeEarItem(Item &item, uint16_t createInfo, uint32_t seed, uint8_t earByte, std::string_view heroName);

/// 0 for an item without durability, else the value within 1..maxDur.
[[nodiscard]] int32_t ClampDurability(const Item &item, int32_t proposed);
/// The proposed maximum damage when it is not below the item's and less than 31 above its minimum damage.
[[nodiscard]] uint8_t ClampMaxDamage(const Item &item, int32_t proposed);
/// The proposed to-hit bonus when it lies between the item's and 51.
[[nodiscard]] int16_t ClampToHit(const Item &item, int32_t proposed);

} // namespace morvellian
