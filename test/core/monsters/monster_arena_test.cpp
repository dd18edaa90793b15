// The monster arena: every new kind fights the hero for 1,000 ticks from a fixed seed; two runs draw the
// same numbers in every tick and end in the same state, and the kinds act (they shoot, fade, summon).
#include <gtest/gtest.h>

#include "monster_arena.hpp"

namespace morvellian {
namespace {

TEST(MonsterArena, TwoRunsOfAThousandTicksDrawAndEndAlike)
{
	const nlohmann::json first = test::RunMonsterArena(4242, 1000);
	const nlohmann::json second = test::RunMonsterArena(4242, 1000);
	ASSERT_EQ(first["draws"].size(), 1000u);
	EXPECT_EQ(first["draws"], second["draws"]);
	EXPECT_EQ(first["hashes"], second["hashes"]);
	EXPECT_EQ(first["monsters"], second["monsters"]);
	// The kinds think: the arena draws in most ticks, and the skeleton king has raised the dead beside the
	// four golem records and the arena's monsters.
	int busy = 0;
	for (const auto &count : first["draws"])
		busy += count.get<int>() > 0 ? 1 : 0;
	EXPECT_GT(busy, 700);
	EXPECT_GT(first["monsters"]["liveMonsters"].get<size_t>(), 4 + test::MonsterArenaKinds().size());
	EXPECT_NE(first["hashes"], test::RunMonsterArena(4243, 1000)["hashes"]) << "another seed, another fight";
}

} // namespace
} // namespace morvellian
