/*
 * Pits a fixed line-up of monsters and a golem against one hero and logs every tick, so that two
 * runs from the same seed can be compared number by number. A kind's position in the line-up
 * decides its tile, type slot and intelligence, so inserting or moving a kind changes the whole
 * fight. The seed is set before any monster is placed, which makes draws spent on placing them
 * part of the repeatable run. The hash of each tick shows where two runs first part, while the
 * full monster state is written only once, at the end.
 */
#include "monster_arena.hpp"

#include <fmt/format.h>

#include "engine/random.hpp"
#include "fixtures/monsters/monster_world.hpp"
#include "fixtures/players/hero_fixtures.hpp"
#include "levels/level_grids.hpp"
#include "monsters/monster.hpp"
#include "monsters/monster_data.hpp"
#include "monsters/monster_movement.hpp"
#include "monsters/summons.hpp"

namespace morvellian::test {

std::vector<int> MonsterArenaKinds()
{
	std::vector<int> kinds;
	// Twenty-eight kinds fill exactly four rows of seven on the arena's grid.
	for (const MonsterAiId id : { MonsterAiId::GoatRanged, MonsterAiId::Succubus, MonsterAiId::AcidUnique, MonsterAiId::FireBat,
	         MonsterAiId::Torchant, MonsterAiId::Lich, MonsterAiId::ArchLich, MonsterAiId::Psychorb, MonsterAiId::Necromorb, MonsterAiId::Magma,
	         MonsterAiId::Storm, MonsterAiId::Acid, MonsterAiId::BoneDemon, MonsterAiId::Counselor, MonsterAiId::Mega, MonsterAiId::Scavenger,
	         MonsterAiId::Fallen, MonsterAiId::SkeletonKing, MonsterAiId::Gargoyle, MonsterAiId::Sneak, MonsterAiId::Vodirev, MonsterAiId::Duve,
	         MonsterAiId::Dezozidov, MonsterAiId::Zivuravar, MonsterAiId::Warlord, MonsterAiId::Vadavaz, MonsterAiId::VadavazSuccubus,
	         MonsterAiId::Vhorak })
		kinds.push_back(static_cast<int>(id));
	return kinds;
}

nlohmann::json RunMonsterArena(uint32_t seed, int ticks)
{
	Arena arena(0);
	Player &hero = arena.Hero();
	// Every tile in sight, so every monster notices the hero.
	for (auto &column : DungeonFlagMap) {
		for (uint8_t &flags : column)
			flags |= TileVisible;
	}
	SetGameRandomSeed(seed);
	const std::vector<int> kinds = MonsterArenaKinds();
	for (size_t i = 0; i < kinds.size(); ++i) {
		// Seven monsters to a row, 5 tiles apart across and 6 down: number 9 is in column 2 of row
		// 1, at (30, 46), and the last, number 27, at (50, 58).
		const Point tile { 20 + static_cast<int>(i % 7) * 5, 40 + static_cast<int>(i / 7) * 6 };
		Monster *monster = arena.AddMonster(tile, 1 + i % 2);
		// A monster that cannot be placed is left out, but the index still moves on, so the others
		// keep their tiles and intelligence.
		if (monster == nullptr)
			continue;
		// The routine is set over the one that came with the type, so two type slots are enough
		// for all the kinds.
		monster->ai = static_cast<uint8_t>(kinds[i]);
		monster->intelligence = static_cast<uint8_t>(i % 4);
		// With no talk text left, the quest monsters fight from the start.
		monster->talkText = -1;
		monster->goal = MonsterGoal::Normal;
	}
	SummonGolem(hero, { hero.position.tile.x + 2, hero.position.tile.y }, 3);

	nlohmann::json draws = nlohmann::json::array();
	nlohmann::json hashes = nlohmann::json::array();
	for (int tick = 0; tick < ticks; ++tick) {
		// The hero stands his ground: his life is whole again before each tick.
		hero._pHitPoints = hero._pHPBase = hero._pMaxHP;
		arena.Tick();
		// Tick appends its own draw count, so the last entry belongs to the tick just run.
		draws.push_back(arena.drawsPerTick.back());
		// Sixteen padded digits as text keep a 64-bit hash exact even for JSON readers that round
		// large numbers.
		hashes.push_back(fmt::format("{:016x}", MonsterStateHash()));
	}
	return { { "seed", seed }, { "ticks", ticks }, { "draws", draws }, { "hashes", hashes }, { "monsters", MonsterStateJson() } };
}

} // namespace morvellian::test
