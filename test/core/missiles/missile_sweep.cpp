/*
 * Runs a fixed missile scenario and reduces the game state after each tick to one 64-bit number,
 * so that two runs can be compared tick by tick. RunMissileSweep builds the level, the hero and
 * the monsters; SpawnEveryKind then adds waves of missiles while ProcessMissiles advances them and
 * SweepHash records the result. The state lives in globals such as Missiles, Monsters and
 * PlayerTable, so a run has to reset them before it spawns anything.
 */
#include "missile_sweep.hpp"

#include "engine/random.hpp"
#include "fixtures/missiles/missile_world.hpp"
#include "levels/level_grids.hpp"
#include "missiles/missile.hpp"
#include "missiles/missile_processing.hpp"
#include "monsters/monster.hpp"
#include "players/player.hpp"

namespace morvellian::test {

namespace {

// Works from the lowest byte up, xor first and multiply second, in the manner of FNV-1a. The
// result depends on the order of the calls, so reordering them changes the hashes.
void Mix(uint64_t &hash, uint64_t value)
{
	for (int i = 0; i < 8; ++i) {
		hash ^= (value >> (8 * i)) & 0xFF;
		hash *= 0x100000001B3ULL;
	}
}

uint64_t SweepHash()
{
	uint64_t hash = MonsterStateHash();
	for (const Missile &missile : Missiles) {
		// Going through uint32_t keeps a negative range from sign-extending: it fills bits 24 to
		// 55 and leaves the bits above at zero.
		Mix(hash, static_cast<uint64_t>(missile.missileId) | static_cast<uint64_t>(missile.position.tile.x) << 8 | static_cast<uint64_t>(missile.position.tile.y) << 16 | static_cast<uint64_t>(static_cast<uint32_t>(missile.range)) << 24);
		Mix(hash, static_cast<uint32_t>(missile.position.traveled.x) | static_cast<uint64_t>(static_cast<uint32_t>(missile.position.traveled.y)) << 32);
		Mix(hash, static_cast<uint32_t>(missile.position.velocity.x) | static_cast<uint64_t>(static_cast<uint32_t>(missile.position.velocity.y)) << 32);
		Mix(hash, static_cast<uint32_t>(missile.damage) | static_cast<uint64_t>(static_cast<uint32_t>(missile.direction)) << 32);
		for (const int aux : { missile.aux1, missile.aux2, missile.aux3, missile.aux4, missile.aux5, missile.aux6, missile.aux7 })
			Mix(hash, static_cast<uint32_t>(aux));
		Mix(hash, static_cast<uint32_t>(missile.animFrame) | static_cast<uint64_t>(missile.deleteFlag) << 32);
	}
	const Player &hero = PlayerTable[0];
	Mix(hash, static_cast<uint32_t>(hero._pHitPoints) | static_cast<uint64_t>(hero.position.tile.x) << 32 | static_cast<uint64_t>(hero.position.tile.y) << 40);
	return hash;
}

void SpawnEveryKind(int wave, const std::vector<int> &monsters)
{
	for (int id = 0; id < MissileIdCount; ++id) {
		const auto kind = static_cast<MissileID>(id);
		// Shifts the start by 0 to 8 tiles along x, one further each wave until it wraps: id 10
		// gives 1 in wave 0 and 2 in wave 1.
		const int spread = (id + wave) % 9;
		SpawnMissile({ 24 + spread, 30 }, { 40 + spread, 44 }, id % 8, kind, TargetKind::Monsters, 0, 0, wave % 4);
		const int monster = monsters[static_cast<std::size_t>(id) % monsters.size()];
		SpawnMissile(Monsters[static_cast<std::size_t>(monster)].tile(), { 30, 30 }, (id + 3) % 8, kind, TargetKind::Players, monster, 0, 0);
		SpawnMissile({ 50 + spread, 20 }, { 30, 30 }, (id + 5) % 8, kind, TargetKind::Players, -1, 0, 0);
	}
}

} // namespace

std::vector<uint64_t> RunMissileSweep(uint32_t seed, int ticks)
{
	// Monster records keep fields that placement does not set (the last tile an enemy was seen on): a
	// run starts from blank records so that it does not depend on the runs before it.
	for (Monster &monster : Monsters)
		monster = Monster {};
	SampleMissileWorld world;
	InstallGameMissileTables();
	Player &hero = PlayerTable[0];
	hero._pLevel = 12;
	hero._pMagic = 60;
	hero._pMaxMana = hero._pMana = hero._pMaxManaBase = hero._pManaBase = 200 * 64;
	SetGameRandomSeed(seed);
	std::vector<int> monsters;
	for (const Point tile : { Point { 40, 44 }, Point { 44, 30 }, Point { 70, 60 }, Point { 36, 70 } })
		monsters.push_back(static_cast<int>(MonsterIndexOf(world.AddMonster(tile))));
	for (const int index : monsters)
		Monsters[static_cast<std::size_t>(index)].life = Monsters[static_cast<std::size_t>(index)].maxLife = 30000 * 64;
	std::vector<uint64_t> hashes;
	hashes.reserve(static_cast<std::size_t>(ticks));
	for (int tick = 0; tick < ticks; ++tick) {
		if (tick % 100 == 0)
			SpawnEveryKind(tick / 100, monsters);
		// Refilled before the step, so the hit points hashed after it show this tick's change
		// alone and earlier damage does not add up.
		hero._pHitPoints = hero._pHPBase = hero._pMaxHP = hero._pMaxHPBase = 500 * 64;
		ProcessMissiles();
		hashes.push_back(SweepHash());
	}
	return hashes;
}

} // namespace morvellian::test
