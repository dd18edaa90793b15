#pragma once
// The monster types of a level: the choice of up to 24 types within the level's graphics budget (the sum
// of the types' "image" values stays below 4000), their slots with sounds, sprites and colour
// translations, and the small type queries the other monster code asks.
//
// Sprites are read once per sprite name; slots that share a name get copies of the same block. A slot's
// block starts with seven u32 offsets (one per animation kind, then the end) and holds each kind's CLX
// data, a list or a sheet of one list per direction. In headless mode no sprite is read: the animation
// records keep their frame counts but no frames. Failures to read a sound or a level file are returned;
// a sprite or colour-translation file that cannot be read is fatal.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "monsters/monster.hpp"

namespace morvellian {

/// Fills the level's type slots (the golem first).
std::expected<void, std::string> ChooseLevelMonsterTypes();
/// The slot of the type (a new one when absent, with its sounds), its placement bits OR-ed in. A 25th
/// type is refused.
std::expected<size_t, std::string> AddMonsterType(int16_t typeId, uint8_t placement);
std::expected<size_t, std::string> AddMonsterTypeForUnique(size_t uniqueIndex, uint8_t placement);
/// The slot holding the type, or `LevelMonsterTypeCount`.
[[nodiscard]] size_t FindLevelMonsterTypeSlot(int16_t typeId);
/// Not "Never" and the current level lies in the type's level range.
[[nodiscard]] bool IsMonsterTypeAvailable(const MonsterTypeRecord &record);
[[nodiscard]] bool IsSkeletonType(int16_t typeId);
[[nodiscard]] bool IsGoatType(int16_t typeId);
/// A random slot of a skeleton type, or none.
std::optional<size_t> PickSkeletonSlot();

/// The sprites of every slot; then the frames of live monsters that have none.
std::expected<void, std::string> LoadMonsterGraphics();
/// Installs a sprite block (read for the slot's type when empty) into the slot.
std::expected<void, std::string> LoadMonsterTypeGraphics(size_t slot, std::unique_ptr<uint8_t[]> block, size_t blockSize);
/// Reads the sprite files of the type into one block (see above); empty in headless mode.
struct MonsterSpriteBlock {
	std::unique_ptr<uint8_t[]> data;
	size_t size = 0;
};
MonsterSpriteBlock LoadMonsterSpriteFiles(const MonsterTypeRecord &type);
/// The unique's 256-byte colour translation into the monster's `uniqueTrn`.
std::expected<void, std::string> LoadUniqueMonsterTrn(Monster &monster);
/// Frees every slot's sprites and sounds.
void FreeMonsterTypes();
/// Tells the sprite cache that the slot's block is going away.
void ReleaseMonsterSpriteData(size_t slot);

} // namespace morvellian
