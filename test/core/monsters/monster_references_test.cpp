// The checks of a monster record's references: its enemy, its level monster type and its unique entry.
#include "monsters/monster_references.hpp"

#include <gtest/gtest.h>

#include "monsters/monster.hpp"
#include "monsters/monster_data.hpp"
#include "players/player.hpp"

namespace morvellian {
namespace {

/// Two loaded monster types, one level type of each, two unique rows (of type 1 and of type 0), and a
/// player table of 4 slots with slot 0 active; all put back afterwards.
class MonsterReferencesTest : public ::testing::Test {
protected:
	// Replaces the global tables with tiny ones whose contents decide each case. The players are
	// swapped out instead of copied, which leaves an empty table to be resized to 4 slots.
	void SetUp() override
	{
		savedTypes_ = MonsterTypeTable;
		savedUniques_ = UniqueMonsterTable;
		savedTypeCount_ = LevelMonsterTypeCount;
		savedPlayers_.swap(PlayerTable);
		MonsterTypeTable.assign(2, MonsterTypeRecord {});
		UniqueMonsterTable.assign(2, UniqueMonsterRecord {});
		UniqueMonsterTable[0].type = 1;
		UniqueMonsterTable[1].type = 0;
		LevelMonsterTypes[0].typeId = 0;
		LevelMonsterTypes[1].typeId = 1;
		LevelMonsterTypes[2].typeId = 2; // a type the table no longer has
		LevelMonsterTypeCount = 3;
		PlayerTable.resize(4);
		PlayerTable[0]._pActive = true;
	}
	void TearDown() override
	{
		MonsterTypeTable = savedTypes_;
		UniqueMonsterTable = savedUniques_;
		LevelMonsterTypeCount = savedTypeCount_;
		// The three type slots and the monsters' lives are not saved beforehand, so they are put
		// back to their empty values and not to what they held.
		for (int slot = 0; slot < 3; ++slot)
			LevelMonsterTypes[slot].typeId = MT_INVALID;
		PlayerTable.swap(savedPlayers_);
		savedPlayers_.clear();
		for (Monster &monster : Monsters)
			monster.life = 0;
	}

private:
	std::vector<MonsterTypeRecord> savedTypes_;
	std::vector<UniqueMonsterRecord> savedUniques_;
	size_t savedTypeCount_ = 0;
	std::vector<Player> savedPlayers_;
};

TEST_F(MonsterReferencesTest, EnemiesAreMonsterSlotsOrActivePlayers)
{
	struct Case {
		std::size_t index;
		bool valid;
	};
	// Indices 0 to 199 are monster records and 200 onwards are player slots. 200 is active slot 0,
	// 201 and 203 are inactive slots, and 204 would be slot 4 of a table that ends at 3.
	for (const Case c : { Case { 0, true }, Case { 199, true }, Case { 200, true }, Case { 201, false }, Case { 203, false }, Case { 204, false },
	         Case { 100000, false } }) {
		SCOPED_TRACE(c.index);
		EXPECT_EQ(IsValidEnemyIndex(c.index), c.valid);
	}
	PlayerTable[0]._pActive = false;
	EXPECT_FALSE(IsValidEnemyIndex(200)) << "only while player slot 0 is active";
}

TEST_F(MonsterReferencesTest, AMonsterTargetsNeitherItselfNorADeadMonster)
{
	// Life alone separates the live target from the dead one here: 640 is 10 points, 0 is dead.
	Monsters[6].life = 640;
	Monsters[7].life = 0;
	struct Case {
		const char *name;
		std::size_t monster;
		std::size_t enemy;
		bool allowed;
	};
	// The last two rows use targets that are valid in themselves, the live monster 6 and the
	// active player 200, so the refusal comes from the hunter's index. Only 0 to 199 can hunt.
	const std::vector<Case> cases {
		{ "itself", 6, 6, false },
		{ "a live monster", 5, 6, true },
		{ "a dead monster", 5, 7, false },
		{ "an active player", 5, 200, true },
		{ "an inactive player", 5, 201, false },
		{ "from a monster index beyond the table", 200, 6, false },
		{ "from a player's index", 200, 200, false },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		EXPECT_EQ(CanMonsterTargetEnemy(c.monster, c.enemy), c.allowed);
	}
}

TEST_F(MonsterReferencesTest, ALoadedMonsterNeedsItsTypeAndAMatchingUniqueEntry)
{
	struct Case {
		const char *name;
		uint8_t typeSlot;
		uint8_t uniqueId;
		bool valid;
	};
	// 255 marks a monster that is not unique. Row 0 of the uniques is of type 1, so it fits level
	// slot 1 but not slot 0, as after the table's rows have changed under a saved monster. Row 2
	// lies past the end of the two rows.
	const std::vector<Case> cases {
		{ "not unique, type loaded", 0, 255, true },
		{ "a level type slot beyond the level's types", 3, 255, false },
		{ "a level type the table no longer has", 2, 255, false },
		{ "unique, its row of the same type", 1, 0, true },
		{ "unique, its row now of another type", 0, 0, false },
		{ "unique, no such row", 1, 2, false },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		// A fresh record that is in no list, with just the two checked fields filled in.
		Monster monster;
		monster.typeSlot = c.typeSlot;
		monster.uniqueId = c.uniqueId;
		EXPECT_EQ(IsLoadedMonsterValid(monster), c.valid);
	}
}

} // namespace
} // namespace morvellian
