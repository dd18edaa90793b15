// A scripted fight: one hero and a few monsters in the arena from a fixed seed, the hero striking whatever
// stands next to it. Every draw of the game generator is logged per tick; two runs give the same log and
// the same end.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/players/hero_fixtures.hpp"
#include "engine/random.hpp"
#include "monsters/monster_combat.hpp"
#include "players/player_modes.hpp"

namespace morvellian {
namespace {

struct FightRecord {
	std::vector<uint32_t> draws;
	std::vector<size_t> drawsPerTick;
	uint64_t monsters = 0;
	int32_t heroLife = 0;
	uint32_t heroExperience = 0;
	Point heroTile;
	int8_t heroMode = 0;
	int strikes = 0;
	int killed = 0;
};

/// The live monster next to the hero (Chebyshev distance 1) that is not dying, if any.
int AdjacentMonster(const Player &hero)
{
	const Point tile { hero.position.tile.x, hero.position.tile.y };
	for (size_t i = 0; i < ActiveMonsterCount; ++i) {
		const Monster &monster = Monsters[ActiveMonsters[i]];
		const Point at = monster.tile();
		if (monster.life >= 64 && monster.mode != MonsterMode::Death && std::max(std::abs(at.x - tile.x), std::abs(at.y - tile.y)) == 1)
			return static_cast<int>(ActiveMonsters[i]);
	}
	return -1;
}

FightRecord Fight(int ticks)
{
	test::Arena arena(0);
	arena.world.damage = 1;
	Player &hero = arena.Hero();
	const Point monsters[] = { { 32, 30 }, { 30, 33 }, { 27, 27 }, { 33, 33 } };
	for (size_t i = 0; i < std::size(monsters); ++i)
		EXPECT_NE(arena.AddMonster(monsters[i], 1 + i % 2), nullptr);
	for (int tick = 0; tick < ticks; ++tick) {
		if (ModeOf(hero) == PlayerMode::Stand && DestActionOf(hero) == DestAction::None) {
			const int target = AdjacentMonster(hero);
			if (target >= 0) {
				SetDestAction(hero, DestAction::AttackMonster);
				hero._pDestParam1 = target;
			}
		}
		arena.Tick();
	}
	FightRecord record;
	record.draws = arena.draws;
	record.drawsPerTick = arena.drawsPerTick;
	record.monsters = test::MonsterStateHash();
	record.heroLife = hero._pHitPoints;
	record.heroExperience = hero._pExperience;
	record.heroTile = { hero.position.tile.x, hero.position.tile.y };
	record.heroMode = hero._pMode;
	record.strikes = arena.world.strikes;
	record.killed = static_cast<int>(std::size(monsters));
	for (size_t i = 0; i < ActiveMonsterCount; ++i)
		record.killed -= ActiveMonsters[i] >= 4 && Monsters[ActiveMonsters[i]].life >= 64 ? 1 : 0;
	return record;
}

TEST(ArenaFightTest, TheSameSeedReplaysTheSameDrawsAndTheSameEnd)
{
	const FightRecord first = Fight(400);
	const FightRecord second = Fight(400);

	// It was a fight: the hero struck, was struck, and killed, and earned experience for it.
	EXPECT_GT(first.strikes, 3);
	EXPECT_GT(first.killed, 0);
	EXPECT_GT(first.heroExperience, 0u);
	EXPECT_LT(first.heroLife, 4480);
	ASSERT_EQ(first.drawsPerTick.size(), 400u);
	EXPECT_GT(first.draws.size(), 400u);

	ASSERT_EQ(first.drawsPerTick, second.drawsPerTick);
	EXPECT_EQ(first.draws, second.draws);
	EXPECT_EQ(first.monsters, second.monsters);
	EXPECT_EQ(first.heroLife, second.heroLife);
	EXPECT_EQ(first.heroExperience, second.heroExperience);
	EXPECT_EQ(first.heroTile, second.heroTile);
	EXPECT_EQ(first.heroMode, second.heroMode);
	EXPECT_EQ(first.strikes, second.strikes);
}

} // namespace
} // namespace morvellian
