#pragma once
// Item origin checks: whether an item received from another player could have been made by the game's
// own rules. An item claims in its creation flags where it came from (a store, a unique monster, the
// dungeon) and at which item level; the checks test that claim against the store, monster and book rules.
// In a single-player game every item passes.
//
// Creation flags: bits 0-5 the item level, 0x0080 alone a unique monster's drop (0x0180 together another
// origin), the store bits 0x7C00, and 0x8000, which no received item may carry.
//
// The monster type and unique monster tables belong to the monsters, which sit above; the game installs
// its view of them with `SetItemOriginTables` (game/core_hooks.hpp); without them there are no monster
// types and no unique monsters.
#include <cstddef>
#include <cstdint>
#include <span>

#include "items/item.hpp"
#include "utils/function_ref.hpp"

namespace morvellian {

struct Player;

/// A monster type as the checks read it: its level and availability (0 never, 1 always, 2 retail only).
struct MonsterOriginType {
	uint8_t level = 0;
	uint8_t availability = 0;
};

struct ItemOriginTables {
	size_t (*monsterTypeCount)() = nullptr;
	MonsterOriginType (*monsterType)(size_t index) = nullptr;
	size_t (*uniqueMonsterCount)() = nullptr;
	/// The unique monster's base monster type, an index into the monster types.
	int16_t (*uniqueMonsterBaseType)(size_t index) = nullptr;
};
/// Installs the tables; returns the previous ones.
ItemOriginTables SetItemOriginTables(const ItemOriginTables &tables);

/// No 0x8000; 0x0180 only alone; a store bit only alone.
[[nodiscard]] bool IsCreationFlagComboValid(uint16_t creationFlags);
/// Some monster type that can appear has the item level (Vhorak's counts 15 higher for an expansion
/// item); else up to level 30, 34 for an expansion item.
[[nodiscard]] bool IsDungeonItemValid(uint16_t creationFlags, uint32_t dwBuff);
/// A level up to the highest character level for the stores' 0x1000 items, else up to 30.
[[nodiscard]] bool IsTownItemValid(uint16_t creationFlags, const Player &player);
/// Some unique monster (but three that drop nothing of their own) has a base type of the item level.
[[nodiscard]] bool IsUniqueMonsterItemValid(uint16_t creationFlags, uint32_t dwBuff);
/// The whole check of one item, with the stores' price caps.
[[nodiscard]] bool IsItemOriginValid(const Player &player, const Item &item);

/// A level delta's item record: kind (0xFF empty, 0 to 2), x, y, then the packed item, whose first field
/// is the base item index (i16, little-endian).
inline constexpr size_t DeltaItemRecordSize = 29;
/// Fills an item from the packed item of a record for the player (the network layer's rebuild).
using DeltaItemRebuild = FunctionRef<void(const Player &player, std::span<const uint8_t> packedItem, Item &item)>;
/// An empty record passes; a kind above 2 or a tile off the map fails; an ear passes; otherwise the base
/// must be available and the rebuilt item's origin valid for the local player.
[[nodiscard]] bool IsDeltaItemRecordValid(std::span<const uint8_t, DeltaItemRecordSize> record, DeltaItemRebuild rebuild);

} // namespace morvellian
