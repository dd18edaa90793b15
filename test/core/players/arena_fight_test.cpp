// A scripted fight: one hero and a few monsters in the arena from a fixed seed, the hero striking whatever
// stands next to it and casting firebolts at monsters further off while its mana lasts. Every draw of the
// game generator is logged per tick; two runs give the same log and the same end.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/missiles/missile_world.hpp"
#include "fixtures/players/hero_fixtures.hpp"
#include "engine/random.hpp"
#include "missiles/missile.hpp"
#include "monsters/monster_combat.hpp"
#include "players/player_spells.hpp"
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
	int casts = 0;
	size_t missiles = 0;
	int32_t heroMana = 0;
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

/// The first live monster within ten tiles that is not next to the hero, if any.
int DistantMonster(const Player &hero)
{
	const Point tile { hero.position.tile.x, hero.position.tile.y };
	for (size_t i = 0; i < ActiveMonsterCount; ++i) {
		const Monster &monster = Monsters[ActiveMonsters[i]];
		const int distance = std::max(std::abs(monster.tile().x - tile.x), std::abs(monster.tile().y - tile.y));
		if (ActiveMonsters[i] >= 4 && monster.life >= 64 && monster.mode != MonsterMode::Death && distance > 1 && distance < 10)
			return static_cast<int>(ActiveMonsters[i]);
	}
	return -1;
}

/// The spell table with the firebolt alone: 6 mana, one firebolt missile.
std::vector<SpellData> FireboltSpellTable()
{
	std::vector<SpellData> spells(static_cast<size_t>(SpellID::Firebolt) + 1);
	SpellData &firebolt = spells[static_cast<int>(SpellID::Firebolt)];
	firebolt.name = "Firebolt";
	firebolt.manaCost = 6;
	firebolt.minMana = 3;
	firebolt.missiles[0] = static_cast<int8_t>(MissileID::Firebolt);
	return spells;
}

FightRecord Fight(int ticks)
{
	test::Arena arena(0);
	test::InstallSampleMissileTables();
	SpellDataTable = FireboltSpellTable();
	Player &hero = arena.Hero();
	Missiles.clear();
	hero._pSpellLevels[static_cast<int>(SpellID::Firebolt)] = 1;
	hero._pMaxMana = hero._pMana = 20 * 64;
	hero._pMaxManaBase = hero._pManaBase = 20 * 64;
	const Point monsters[] = { { 32, 30 }, { 30, 33 }, { 27, 27 }, { 33, 33 } };
	for (size_t i = 0; i < std::size(monsters); ++i)
		EXPECT_NE(arena.AddMonster(monsters[i], 1 + i % 2), nullptr);
	int strikes = 0;
	int casts = 0;
	for (int tick = 0; tick < ticks; ++tick) {
		if (ModeOf(hero) == PlayerMode::Stand && DestActionOf(hero) == DestAction::None) {
			const int target = AdjacentMonster(hero);
			const int distant = DistantMonster(hero);
			if (target >= 0) {
				SetDestAction(hero, DestAction::AttackMonster);
				hero._pDestParam1 = target;
			} else if (distant >= 0 && hero._pMana >= GetManaCost(hero, SpellID::Firebolt)) {
				hero._pQueuedSpell = { SpellID::Firebolt, SpellTypeSpell, 0, 0 };
				SetDestAction(hero, DestAction::SpellMonster);
				hero._pDestParam1 = distant;
			}
		}
		const PlayerMode before = ModeOf(hero);
		const int32_t mana = hero._pMana;
		arena.Tick();
		strikes += before != PlayerMode::Attack && ModeOf(hero) == PlayerMode::Attack ? 1 : 0;
		casts += hero._pMana < mana ? 1 : 0;
	}
	FightRecord record;
	record.draws = arena.draws;
	record.drawsPerTick = arena.drawsPerTick;
	record.monsters = test::MonsterStateHash();
	record.heroLife = hero._pHitPoints;
	record.heroExperience = hero._pExperience;
	record.heroTile = { hero.position.tile.x, hero.position.tile.y };
	record.heroMode = hero._pMode;
	record.strikes = strikes;
	record.casts = casts;
	record.missiles = Missiles.size();
	record.heroMana = hero._pMana;
	record.killed = static_cast<int>(std::size(monsters));
	for (size_t i = 0; i < ActiveMonsterCount; ++i)
		record.killed -= ActiveMonsters[i] >= 4 && Monsters[ActiveMonsters[i]].life >= 64 ? 1 : 0;
	Missiles.clear();
	SpellDataTable.clear();
	return record;
}

TEST(ArenaFightTest, TheSameSeedReplaysTheSameDrawsAndTheSameEnd)
{
	const FightRecord first = Fight(400);
	const FightRecord second = Fight(400);

	// It was a fight: the hero struck and cast, killed, and earned experience for it; each cast paid its mana
	// and made its missile.
	EXPECT_GT(first.strikes, 3);
	EXPECT_GT(first.casts, 0);
	EXPECT_EQ(first.missiles, static_cast<size_t>(first.casts));
	EXPECT_GT(first.killed, 0);
	EXPECT_GT(first.heroExperience, 0u);
	ASSERT_EQ(first.drawsPerTick.size(), 400u);

	ASSERT_EQ(first.drawsPerTick, second.drawsPerTick);
	EXPECT_EQ(first.draws, second.draws);
	EXPECT_EQ(first.monsters, second.monsters);
	EXPECT_EQ(first.heroLife, second.heroLife);
	EXPECT_EQ(first.heroExperience, second.heroExperience);
	EXPECT_EQ(first.heroTile, second.heroTile);
	EXPECT_EQ(first.heroMode, second.heroMode);
	EXPECT_EQ(first.strikes, second.strikes);
	EXPECT_EQ(first.casts, second.casts);
	EXPECT_EQ(first.heroMana, second.heroMana);
}

} // namespace
} // namespace morvellian
