#pragma once
// What killed monsters leave behind and the special uniques of bosses and quests: the drop choice (a
// boss's own unique, a unique monster's good item, the quest brain, or an ordinary monster's item or
// gold, with most kills leaving nothing), the item's generation at the monster type's level and its
// place on the floor. The floor is reached through the floor service slot.
#include <cstdint>
#include <optional>

#include "items/item.hpp"
#include "utils/rectangle.hpp"

namespace morvellian {

/// What the drop rules read of a dying monster.
struct MonsterDropFacts {
	/// The monster type's level.
	int typeLevel = 0;
	/// The type's treasure word: 0x8000 a special unique (its index in the low 12 bits), 0x4000 no drop.
	uint16_t treasure = 0;
	bool unique = false;
	/// The level that chooses the drop: the monster's level at the game's difficulty.
	int itemLevel = 0;
};

inline constexpr uint16_t TreasureSpecialUnique = 0x8000;
inline constexpr uint16_t TreasureNoDrop = 0x4000;

/// The item a killed monster leaves near the tile; `send` announces a new floor item (command 51),
/// `announce` a spawned item (command 10).
void DropMonsterItem(const MonsterDropFacts &monster, Point tile, bool send, bool announce);
/// A special unique on the floor near the tile (exactly there when `exact` and the tile takes it); on
/// nightmare and hell a random item of its type instead. Null when 127 items lie on the floor.
Item *SpawnUniqueItem(int unique, Point tile, std::optional<int> level, bool send, bool exact);

} // namespace morvellian
