// The hooks the game installs: the item origin checks read the game's monster type and unique monster
// tables.
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "game/core_hooks.hpp"
#include "item_generation/item_origin.hpp"
#include "monsters/monster_data.hpp"

namespace morvellian {
namespace {

TEST(CoreHooks, ItemOriginChecksReadTheMonsterTables)
{
	std::vector<MonsterTypeRecord> types(3);
	types[0].level = 31;
	types[0].availability = MonsterAvailability::Always;
	types[1].level = 33;
	types[1].availability = MonsterAvailability::Never;
	types[2].level = 40;
	types[2].availability = MonsterAvailability::Retail;
	std::vector<UniqueMonsterRecord> uniques(1);
	uniques[0].type = 2;
	std::swap(MonsterTypeTable, types);
	std::swap(UniqueMonsterTable, uniques);
	InstallCoreHooks();

	// Dungeon items: a level of a type that can appear, not one of a type that never does.
	EXPECT_TRUE(IsDungeonItemValid(31, 0));
	EXPECT_FALSE(IsDungeonItemValid(33, 0));
	// A unique monster's drop: the level of the unique's base type.
	EXPECT_TRUE(IsUniqueMonsterItemValid(0x0080 | 40, 0));
	EXPECT_FALSE(IsUniqueMonsterItemValid(0x0080 | 31, 0));

	std::swap(MonsterTypeTable, types);
	std::swap(UniqueMonsterTable, uniques);
}

} // namespace
} // namespace morvellian
