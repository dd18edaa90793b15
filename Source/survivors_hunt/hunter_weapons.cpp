/*
 * Fires the selected hunter's owned weapons without player input. ProcessHunterWeapons runs once
 * per tick: it applies the passive effects, ages the flame waves, then calls FireHunterWeapon for
 * each weapon whose cooldown has passed. That call collects sorted targets, works out the damage
 * and sends its pattern through SpawnWeaponMissile, which enforces the map bounds and the missile
 * cap. Ranks, cooldown ticks and the player pointer come from the selected build, so the right
 * slot must be selected before the tick.
 */
#include "survivors_hunt/hunter_weapons.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "missiles/missile.hpp"
#include "monsters/monster.hpp"
#include "monsters/monster_movement.hpp"
#include "monsters/tile_tests.hpp"
#include "player_actions/melee.hpp"
#include "player_actions/walk_paths.hpp"
#include "players/class_data.hpp"
#include "players/player.hpp"
#include "survivors_hunt/hunt_rules.hpp"
#include "survivors_hunt/hunter_build.hpp"
#include "survivors_hunt/player_services.hpp"
#include "survivors_hunt/survivors_run.hpp"
#include "survivors_hunt/world_services.hpp"

namespace morvellian {

namespace {

// These ids are the rows of the weapon gift table and also index weaponRanks, nextFireTick and the
// Kinds array.
constexpr uint32_t WeaponEmber = 0;
constexpr uint32_t WeaponWarbow = 1;
constexpr uint32_t WeaponFireball = 2;
constexpr uint32_t WeaponChargedBolts = 3;
constexpr uint32_t WeaponStormRing = 4;
constexpr uint32_t WeaponHolyBolt = 5;
constexpr uint32_t WeaponFireWall = 6;
constexpr uint32_t WeaponFlameWave = 7;
constexpr uint32_t WeaponBloodStar = 8;
constexpr uint32_t WeaponEdge = 9;
// Written to aux7 of waves spawned here, so the countdown in ProcessHunterWeapons leaves other
// FlameWave missiles of the same hero alone.
constexpr int32_t FlameWaveTag = 0x00535652;

int Chebyshev(Point a, Point b)
{
	return std::max(std::abs(a.x - b.x), std::abs(a.y - b.y));
}

// Accepts any direction, negative ones included: -1 becomes 7 and 9 becomes 1, so fans can add
// offsets without wrapping them first.
Point Beside(Point tile, int direction)
{
	const Point step = DirectionOffset(((direction % 8) + 8) % 8);
	return { tile.x + step.x, tile.y + step.y };
}

// Pointer difference, so the hero must be an element of PlayerTable and not a copy.
int32_t HeroIndex(const Player &hero)
{
	return static_cast<int32_t>(&hero - PlayerTable.data());
}

// Missiles already flagged for deletion do not count, nor do the two flash parts, so neither uses
// up the cap.
bool IsHeroMissile(const Missile &missile, int32_t hero)
{
	return !missile.deleteFlag && missile.targetKind != TargetKind::Players && missile.source == hero && missile.missileId != MissileID::FlashBottom
	    && missile.missileId != MissileID::FlashTop;
}

// Might 3, rite damage 6 and a camp bonus of 2 give 4 * 3 + 6 + 2 = 20. The total stops at 1000.
uint32_t DamageBonus(const HunterBuild &build)
{
	const uint64_t bonus = 4 * uint64_t { build.shared.passiveRanks[PassiveMight] } + build.riteDamage + static_cast<uint32_t>(std::max(build.camp.damageBonus, 0));
	return static_cast<uint32_t>(std::min<uint64_t>(bonus, 1000));
}

/// Target order: the act boss within 9 tiles of the hero first, then the nearer (Chebyshev), then the lower
/// monster index.
bool CompareWeaponTargets(Point heroTile, uint32_t a, uint32_t b)
{
	const int32_t boss = GetSurvivorsActBoss();
	auto key = [&](uint32_t index) {
		const int distance = Chebyshev(Monsters[index].tile(), heroTile);
		const bool nearBoss = static_cast<int32_t>(index) == boss && distance <= 9;
		// False sorts before true, so the negated flag puts the near boss first. The index as last
		// key leaves no ties, which keeps the order the same on every run.
		return std::tuple { !nearBoss, distance, index };
	};
	return key(a) < key(b);
}

} // namespace

// Fireball at rank 3, level 10 and Might 2 gives (20 + 20 + 8) * 170 / 100 = 81. For all but the
// Warbow and the Edge, each point of magic above the class base adds one percent: 20 points turn
// 81 into 97. Magic below the base takes nothing away.
uint32_t HunterWeaponDamage(uint32_t id, uint32_t level)
{
	const HunterBuild &build = SelectedHunterBuild();
	const uint64_t rank = std::min(build.shared.weaponRanks[id], 6U);
	uint64_t damage = ((rank + 1) * 5 + 2 * uint64_t { std::min(level, 1000U) } + DamageBonus(build)) * GetWeaponGift(id).damagePercent / 100;
	if (id != WeaponWarbow && id != WeaponEdge && build.player != nullptr) {
		const int64_t extra = std::clamp<int64_t>(int64_t { build.player->_pMagic } - GetClassAttributes(build.player->_pClass).baseMag, 0, 1000);
		damage = damage * static_cast<uint64_t>(100 + extra) / 100;
	}
	return static_cast<uint32_t>(std::min<uint64_t>(damage, std::numeric_limits<uint32_t>::max()));
}

std::vector<uint32_t> CollectWeaponTargets(bool undeadOnly)
{
	const HunterBuild &build = SelectedHunterBuild();
	std::vector<uint32_t> targets;
	if (build.player == nullptr)
		return targets;
	const Point hero = TileOf(*build.player);
	for (size_t i = 0; i < ActiveMonsterCount; ++i) {
		const uint32_t index = ActiveMonsters[i];
		const Monster &monster = Monsters[index];
		if (monster.finished != 0 || monster.life <= 0 || monster.mode == MonsterMode::Death || monster.hasFlag(MFLAG_HIDDEN) || monster.hasFlag(MFLAG_GOLEM))
			continue;
		if (Chebyshev(monster.tile(), hero) > 11 || !IsMissilePathClear(hero, monster.tile()))
			continue;
		// The type MT_VHORAK passes the undead filter even if its class is another one.
		if (undeadOnly && monster.data().monsterClass != MonsterClass::Undead && monster.type().typeId != MT_VHORAK)
			continue;
		targets.push_back(index);
	}
	std::sort(targets.begin(), targets.end(), [&](uint32_t a, uint32_t b) { return CompareWeaponTargets(hero, a, b); });
	return targets;
}

Missile *SpawnWeaponMissile(int kind, Point from, Point to, int damage, uint32_t rank)
{
	const HunterBuild &build = SelectedHunterBuild();
	if (build.player == nullptr || from.x < 0 || from.y < 0 || to.x < 0 || to.y < 0 || from.x > 111 || from.y > 111 || to.x > 111 || to.y > 111)
		return nullptr;
	const int32_t hero = HeroIndex(*build.player);
	size_t own = static_cast<size_t>(std::count_if(Missiles.begin(), Missiles.end(), [&](const Missile &missile) { return IsHeroMissile(missile, hero); }));
	// Flags the hero's missiles from the front of the list until 319 are left, making room for the
	// new one. They are only marked, so the list does not change under the iterator.
	for (auto it = Missiles.begin(); own >= HeroMissileCap && it != Missiles.end(); ++it) {
		if (IsHeroMissile(*it, hero)) {
			it->deleteFlag = true;
			--own;
		}
	}
	Missile *missile = SpawnMissile(from, to, DirectionTo(from, to), static_cast<MissileID>(kind), TargetKind::Monsters, hero, damage, static_cast<int>(std::min(rank, 5U)));
	if (missile == nullptr)
		return nullptr;
	missile->damage = damage;
	const double vx = missile->position.velocity.x;
	const double vy = missile->position.velocity.y;
	const auto speed = static_cast<int64_t>(std::sqrt(vx * vx + vy * vy));
	// Shortens the life of fast missiles: at speed 1048576 the range is at most 33 + 1 = 34 ticks.
	// The test also avoids dividing by zero for a missile that stands still.
	if (speed >= 1)
		missile->range = static_cast<int32_t>(std::min<int64_t>(missile->range, 34603008 / speed + 1));
	return missile;
}

// The build must have a player, because the pointer is dereferenced at once; ProcessHunterWeapons
// checks it first. A false result tells the caller not to start the cooldown.
bool FireHunterWeapon(uint32_t id, uint32_t level, uint32_t tickRate)
{
	HunterBuild &build = SelectedHunterBuild();
	Player &hero = *build.player;
	const uint32_t r = build.shared.weaponRanks[id];
	const bool evolved = r == 6;
	const uint32_t m = build.shared.passiveRanks[PassiveMultiplicity];
	// Before evolution the Holy Bolt looks for undead alone; evolved, it accepts every target
	// because lightning comes with the bolt.
	const std::vector<uint32_t> targets = CollectWeaponTargets(id == WeaponHolyBolt && !evolved);
	if (targets.empty())
		return false;
	// The strongest pattern below multiplies damage by 8, so an eighth of the int range is the
	// most that cannot overflow.
	const int damage = static_cast<int>(std::min<uint32_t>(HunterWeaponDamage(id, level), std::numeric_limits<int>::max() / 8));
	const Point from = TileOf(hero);
	const Point first = Monsters[targets[0]].tile();
	const int dir = DirectionTo(from, first);
	// Wraps round when there are more missiles than targets: five shots at three monsters go to 0,
	// 1, 2, 0, 1.
	auto targetTile = [&](size_t i) { return Monsters[targets[i % targets.size()]].tile(); };
	switch (id) {
	case WeaponEdge: {
		// The list reaches out to 11 tiles but a swing needs distance 1. Returning here skips the
		// missile animation at the end.
		for (const uint32_t index : targets) {
			if (Chebyshev(Monsters[index].tile(), from) == 1)
				return MeleeStrikeAdjacent(hero, Monsters[index].tile(), damage, evolved);
		}
		return false;
	}
	case WeaponChargedBolts: {
		// Rank 2 with Multiplicity 1 gives 6 bolts, two in each of the three directions around the
		// target's.
		const uint32_t n = std::min(m + r + 3, 12U);
		for (uint32_t i = 0; i < n; ++i)
			SpawnWeaponMissile(52, from, Beside(from, dir - 1 + static_cast<int>(i % 3)), damage, r);
		if (evolved)
			SpawnWeaponMissile(4, from, first, 2 * damage, r);
		break;
	}
	case WeaponStormRing: {
		// Eight steps cover every direction whatever the turn is; the turn only shifts which one
		// is spawned first. The mask keeps the value small, and as 256 is a multiple of 8 the
		// sequence does not jump.
		const int turn = static_cast<int>(build.stormRingTurn & 0xFF);
		for (int i = 0; i < 8; ++i) {
			const Point to = Beside(from, turn + i);
			SpawnWeaponMissile(4, from, to, damage, r);
			if (evolved)
				SpawnWeaponMissile(52, from, to, damage, r);
		}
		build.stormRingTurn += 1;
		break;
	}
	case WeaponFireWall: {
		// Rank 4 lays 4 / 2 + 1 = 3 patches; evolved, 6 / 2 + 3 = 6 is cut to 5. Targets are not
		// reused, so there is at most one patch for each monster.
		const uint32_t n = std::min<uint32_t>(r / 2 + (evolved ? 3 : 1), 5);
		for (size_t i = 0; i < std::min<size_t>(n, targets.size()); ++i) {
			const Point tile = Monsters[targets[i]].tile();
			if (TileBlocksMissiles(tile))
				continue;
			if (Missile *patch = SpawnWeaponMissile(5, tile, tile, 4 * damage, r)) {
				// Replaces the range set at spawning with 2 or 4 seconds in ticks, and aux1 is
				// derived from it, so it has to be set afterwards.
				patch->range = static_cast<int32_t>((evolved ? 4 : 2) * tickRate);
				patch->aux1 = patch->range - patch->animLength;
			}
		}
		break;
	}
	case WeaponFlameWave: {
		const uint32_t n = std::min(m + (evolved ? 5U : 3U), 7U);
		for (uint32_t i = 0; i < n; ++i) {
			// Centres the fan on the target: three waves take dir - 1 to dir + 1, seven take dir -
			// 3 to dir + 3.
			if (Missile *wave = SpawnWeaponMissile(14, from, Beside(from, dir - static_cast<int>(n / 2) + static_cast<int>(i)), damage, r)) {
				wave->aux7 = FlameWaveTag;
				wave->aux6 = static_cast<int32_t>(2 * tickRate);
			}
		}
		break;
	}
	default: {
		// Indexed by weapon id; only entries 0, 1, 2, 5 and 8 are read, as the other weapons have
		// their own cases.
		static constexpr int Kinds[] = { 1, 0, 6, 0, 0, 53, 0, 0, 24, 0 };
		// Rank 3 with Multiplicity 1 fires 1 + 1 + 1 = 3; evolved with Multiplicity 5 it would be
		// 9 and is held at 8.
		const uint32_t n = std::min(1 + (r >= 3 ? 1U : 0U) + (evolved ? 2U : 0U) + m, 8U);
		for (uint32_t i = 0; i < n; ++i) {
			const Point to = targetTile(i);
			if (id == WeaponHolyBolt && evolved) {
				// The strike starts on the target's own tile, aimed back at the hero, and comes in
				// addition to the normal bolt.
				if (Missile *strike = SpawnWeaponMissile(8, to, from, 8 * damage, r))
					strike->range = 6;
			}
			SpawnWeaponMissile(Kinds[id], from, to, damage, r);
			if (id == WeaponEmber && evolved)
				SpawnWeaponMissile(6, from, to, damage / 2, 2);
		}
		break;
	}
	}
	player_graphic graphic = player_graphic::Fire;
	if (id == WeaponWarbow)
		graphic = player_graphic::Attack;
	else if (id == WeaponChargedBolts || id == WeaponStormRing)
		graphic = player_graphic::Lightning;
	else if (id == WeaponHolyBolt || id == WeaponBloodStar)
		graphic = player_graphic::Magic;
	PlayHeroAnimationToward(hero, graphic, first);
	return true;
}

void ProcessHunterWeapons(uint32_t now, uint32_t tickRate, uint32_t level)
{
	HunterBuild &build = SelectedHunterBuild();
	if (build.player == nullptr || build.player->_pHitPoints <= 0)
		return;
	Player &hero = *build.player;
	// Kept at 1 or more because the Renewal test takes a remainder by it.
	const uint32_t rate = std::clamp(tickRate, 1U, 120U);
	const auto ward = static_cast<int8_t>(static_cast<uint8_t>(4 * build.shared.passiveRanks[PassiveFortitude]));
	// Acts as a floor, not a bonus: Fortitude 5 lifts a resistance of 10 to 20 but leaves 40 as it
	// is.
	hero._pMagicResist = std::max(hero._pMagicResist, ward);
	hero._pFireResist = std::max(hero._pFireResist, ward);
	hero._pLightningResist = std::max(hero._pLightningResist, ward);
	const int32_t heroIndex = HeroIndex(hero);
	for (Missile &missile : Missiles) {
		if (missile.source == heroIndex && missile.missileId == MissileID::FlameWave && missile.aux7 == FlameWaveTag && --missile.aux6 <= 0)
			missile.deleteFlag = true;
	}
	// True once a second, when the tick is a multiple of the rate; each rank then heals 64 units,
	// one life point.
	if (const uint32_t renewal = build.shared.passiveRanks[PassiveRenewal]; renewal > 0 && now % rate == 0) {
		hero._pHPBase = std::min(hero._pHPBase + static_cast<int32_t>(64 * renewal), hero._pMaxHPBase);
		hero._pHitPoints = std::min(hero._pHitPoints + static_cast<int32_t>(64 * renewal), hero._pMaxHP);
		RedrawLifeDisplayOf(hero);
	}
	if (const uint32_t warbow = build.shared.weaponRanks[WeaponWarbow]; warbow > 0) {
		// Recomputed on each tick while the Warbow is owned: rank 2 at level 5 without bonuses
		// gives 15 + 10 = 25, so 25 to 28.
		const auto base = static_cast<int32_t>((std::min(warbow, 6U) + 1) * 5 + 2 * std::min(level, 1000U) + DamageBonus(build));
		hero._pIMinDam = base;
		hero._pIMaxDam = base + 3;
	}
	const uint32_t points = build.shared.passiveRanks[PassiveQuickening] + static_cast<uint32_t>(std::max(build.camp.cooldownRank, 0));
	for (uint32_t id = 0; id < GiftWeaponCount; ++id) {
		const uint32_t rank = build.shared.weaponRanks[id];
		if (rank == 0 || now < build.nextFireTick[id] || (id == WeaponEdge && !build.camp.autoMelee))
			continue;
		// The cooldown starts only after a shot. A weapon without a target stays ready and tries
		// again on the next tick.
		if (FireHunterWeapon(id, level, rate))
			build.nextFireTick[id] = now + WeaponCooldownTicks(GetWeaponGift(id).cooldownMs, rank, points, rate);
	}
}

} // namespace morvellian
