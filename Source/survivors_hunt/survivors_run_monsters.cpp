// The hunt's monsters: the ordinary spawns and the guardian, their scaling, the encircling rings, the
// guardian's volleys, and the deaths that count as kills and leave souls.
#include "survivors_hunt/gameplay_services.hpp"
#include "survivors_hunt/survivors_run.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "missiles/missile.hpp"
#include "monsters/monster_movement.hpp"
#include "monsters/tile_tests.hpp"
#include "survivors_hunt/encircle_ring.hpp"
#include "survivors_hunt/run_record.hpp"
#include "survivors_hunt/survivors_sectors.hpp"

namespace morvellian {

using namespace run_record;

namespace {

/// The level's monster type slots that a hunt spawns.
std::vector<size_t> SpawnableTypes()
{
	// Holds slots of the level's type table, not type ids. It can be empty, and both spawners then
	// give up.
	std::vector<size_t> types;
	for (size_t slot = 0; slot < LevelMonsterTypeCount; ++slot) {
		const int16_t id = LevelMonsterTypes[slot].typeId;
		if (id != MT_SKING && id != MT_GOLEM && id != MT_VHORAK && id != MT_INVALID)
			types.push_back(slot);
	}
	return types;
}

// Souls on one tile merge into a single drop. When the list is full, the value goes to the first
// drop in it, so the party loses none of it, only its place.
void AddSoul(Point tile, int32_t value)
{
	for (SoulDrop &drop : Run.souls) {
		if (drop.x == tile.x && drop.y == tile.y) {
			drop.value += value;
			return;
		}
	}
	if (Run.souls.size() >= MaxSoulDrops) {
		Run.souls.front().value += value;
		return;
	}
	Run.souls.push_back({ tile.x, tile.y, value });
}

/// The tile of spawn attempt j around a hunter's tile (the walk of a square ring of radius 7..11, plus 2
/// for ordinary spawns).
Point SpawnOffset(uint32_t base, uint32_t attempt, bool guardian)
{
	// For an ordinary spawn with base 0, attempt 1 gives v = 17, radius 2 + 7 + 2 = 11 and step 17
	// of 88, which is offset (6, -11). Radius and step both change between attempts, so a blocked
	// area is soon left.
	const uint32_t v = base + 17 * attempt;
	const int r = static_cast<int>((v / 8) % 5 + 7 + (guardian ? 0 : 2));
	const int t = static_cast<int>(v % static_cast<uint32_t>(8 * r));
	// Each side of the square takes 2r steps: top row, right column, bottom row, then left column.
	if (t < 2 * r)
		return { t - r, -r };
	if (t < 4 * r)
		return { r, t - 3 * r };
	if (t < 6 * r)
		return { 5 * r - t, r };
	return { -r, 7 * r - t };
}

} // namespace

// Call it for each monster the hunt spawns. Clearing the counted flag lets a monster that reuses
// the index of a dead one count as a kill of its own.
void ScaleSurvivorsMonster(Monster &monster, bool guardian, bool soulReaper, uint32_t hunters)
{
	Run.monsterCounted[MonsterIndexOf(monster)] = false;
	const HuntMonsterScale scale = ScaleHuntMonster(guardian, soulReaper, Run.wave, Run.act, Run.difficulty, hunters);
	monster.maxLife = monster.life = scale.life;
	// Both hit chances, the plain and the special one, are the hunt's: the monster's own.
	monster.golemHitChance = scale.hitChance;
	monster.flags |= MFLAG_OWN_HIT_CHANCE;
	monster.minDamage = monster.maxDamage = scale.damage;
	monster.flags &= ~(MFLAG_NO_ENEMY | MFLAG_HIDDEN);
	// The goal counter (the monster's 16-bit state) starts afresh.
	monster.goalData1 = 0;
}

// Does nothing when the monster limit is reached, no type fits, no hunter lives or no free tile is
// found. A guardian that could not be placed is tried again on the next tick, since actBoss stays
// -1.
void SpawnSurvivorsMonster(bool guardian)
{
	if (ActiveMonsterCount >= (guardian ? HuntGuardianSpawnLimit : HuntOrdinarySpawnLimit))
		return;
	const std::vector<size_t> types = SpawnableTypes();
	if (types.empty())
		return;
	const uint32_t s = Run.spawnCounter++;
	std::array<Player *, 4> living;
	const uint32_t count = CollectLivingHunters(living);
	if (count == 0)
		return;
	// The counter deals spawns out in turn: with three living hunters, spawns 0, 1, 2 and 3 go to
	// the first, second, third and first again.
	Player &target = *living[s % count];
	const Point hunterTile = TileOf(target);
	std::optional<Point> tile;
	for (uint32_t attempt = 0; attempt < 128 && !tile; ++attempt) {
		const Point offset = SpawnOffset(37 * s, attempt, guardian);
		// The mask keeps coordinates from going negative, so the check below needs only the upper
		// bounds.
		const Point candidate { (hunterTile.x + offset.x) & 0xFF, (hunterTile.y + offset.y) & 0xFF };
		if (candidate.x < MonsterMapSize && candidate.y < MonsterMapSize && IsTileWalkable(candidate) && !IsTileOccupied(candidate))
			tile = candidate;
	}
	if (!tile)
		return;
	// Types rotate with the counter, and the start shifts every third wave: wave 7, spawn 4 and
	// five types give (2 + 4) % 5 = 1.
	const size_t type = types[(Run.wave / 3 + s) % types.size()];
	Monster *monster = SpawnMonster(*tile, DirectionTo(*tile, hunterTile), type, true);
	if (monster == nullptr)
		return;
	const uint32_t hunters = count;
	bool reaper = false;
	if (guardian) {
		ScaleSurvivorsMonster(*monster, true, false, hunters);
		// The guardian is made from an ordinary type of the level, so its behaviour is replaced
		// and its special attack switched off.
		monster->ai = static_cast<uint8_t>(MonsterAiId::SkeletonMelee);
		monster->flags &= ~MFLAG_ALLOW_SPECIAL;
		StartMonsterStand(*monster, DirectionTo(*tile, hunterTile));
	} else if (Run.soulReaperPending) {
		// Cleared only now that a monster exists; a failed spawn leaves the request pending for
		// the next one.
		Run.soulReaperPending = false;
		reaper = true;
		ScaleSurvivorsMonster(*monster, false, true, hunters);
	} else {
		ScaleSurvivorsMonster(*monster, false, false, hunters);
	}
	monster->alertTicks = 255;
	monster->enemy = static_cast<uint8_t>(&target - PlayerTable.data());
	monster->enemyTile = target.position.tile;
	const auto index = static_cast<int32_t>(MonsterIndexOf(*monster));
	if (guardian) {
		Run.actBoss = index;
		Message(fmt::format("{} blocks the way. Defeat the act boss!", SurvivorsGuardianName(Run.act)));
	} else if (reaper) {
		Run.soulReaper = index;
		Message("A Soul Reaper enters the hunt!");
	}
}

// Rings belong to the time before the guardian: once it is due or present, none start. The plan is
// redone when the act changes, and ringAct begins at -1 so that act 0 gets one too.
void ProcessEncircle()
{
	if (Run.guardianDue || Run.actBoss >= 0)
		return;
	const uint32_t seed = RunSeed();
	const uint32_t act = Run.act;
	const uint32_t seconds = Run.actTick / Run.tickRate;
	if (static_cast<int32_t>(act) != Run.ringAct) {
		Run.ringAct = static_cast<int32_t>(act);
		Run.ringsThisAct = 0;
		Run.nextRingSecond = FirstRingSecond(act, seed);
	}
	if (seconds < Run.nextRingSecond || seconds > 228)
		return;
	std::array<Player *, 4> living;
	const uint32_t hunters = CollectLivingHunters(living);
	const std::vector<size_t> types = SpawnableTypes();
	const uint32_t size = RingSize(Run.difficulty, Run.ringsThisAct, hunters, act, static_cast<uint32_t>(ActiveMonsterCount));
	if (types.empty() || hunters == 0 || size == 0) {
		// Nothing could be formed now, so the ring is put off without counting it: at second 40
		// the next try comes at 48.
		Run.nextRingSecond = seconds + 8;
		return;
	}
	const RingChoice choice = ChooseRing(act, seed, Run.levelSequence, Run.ringsThisAct, hunters, static_cast<uint32_t>(types.size()));
	Player &centre = *living[choice.centreHunter];
	EncircleRingRequest request;
	request.target = &centre;
	request.monsterType = static_cast<uint32_t>(types[choice.monsterType]);
	request.count = size;
	request.phase = choice.phase;
	request.now = Run.runTick;
	request.ticksPerSecond = Run.tickRate;
	// Ring monsters are scaled like ordinary spawns. The hunter count is captured by value, so the
	// callback does not depend on this function's locals.
	request.onSpawn = [hunters](Monster &monster) { ScaleSurvivorsMonster(monster, false, false, hunters); };
	if (SpawnEncirclingRing(request) == 0) {
		Run.nextRingSecond = seconds + 8;
		return;
	}
	Run.ringsThisAct += 1;
	Run.nextRingSecond = NextRingSecond(static_cast<uint32_t>(Run.ringAct), seed, Run.ringsThisAct, seconds);
	if (hunters >= 2)
		Message(fmt::format("{} is surrounded! Break through the ring!", centre._pName));
	else
		Message("SURROUNDED! Break through the ring!");
}

int NearestLivingHunterSlot(Point from)
{
	int best = -1;
	int bestDistance = 0;
	for (uint32_t slot = 0; slot < Run.hunters.size(); ++slot) {
		const Player *player = GetSurvivorsHunterPlayer(slot);
		if (!Run.hunters[slot].inRun || player == nullptr || !IsSurvivorsHunterHere(slot) || player->_pHitPoints < 64)
			continue;
		const int distance = Chebyshev(from, TileOf(*player));
		// Slots are visited in rising order, so the strict comparison is what leaves a tie with
		// the lower one.
		if (best < 0 || distance < bestDistance) {
			best = static_cast<int>(slot);
			bestDistance = distance;
		}
	}
	return best;
}

// Attacks are timed by the run clock. At 20 ticks a second the eight-way burst comes every 60
// ticks and the aimed volley every 40, so both fall together every 120. Damage grows with
// difficulty and act: difficulty 2 in act index 4 gives 8 + 8 + 6 = 22.
void ProcessActBossAttacks()
{
	if (Run.actBoss < 0)
		return;
	Monster &boss = Monsters[static_cast<size_t>(Run.actBoss)];
	if (IsRemovedFromPlay(boss) || boss.life <= 0)
		return;
	const int damage = static_cast<int>(4 * Run.difficulty + 2 * Run.act + 6);
	const Point from = boss.tile();
	auto launch = [&](MissileID id, Point to, int direction) {
		if (Missile *missile = SpawnMissile(from, to, direction, id, TargetKind::Players, Run.actBoss, damage, 1, nullptr))
			missile->damage = damage;
	};
	if (Run.runTick % (3 * Run.tickRate) == 0) {
		for (int direction = 0; direction < 8; ++direction) {
			const Point step = DirectionOffset(direction);
			launch(MissileID::Firebolt, { from.x + step.x, from.y + step.y }, direction);
		}
	}
	if (Run.runTick % (2 * Run.tickRate) == 0) {
		const int slot = NearestLivingHunterSlot(from);
		if (slot < 0)
			return;
		const Point hunter = TileOf(*GetSurvivorsHunterPlayer(static_cast<uint32_t>(slot)));
		const int direction = DirectionTo(from, hunter);
		const MissileID id = Run.act >= 2 ? MissileID::Fireball : MissileID::Firebolt;
		// Adding 7 modulo 8 steps one direction back without going negative: from 0 the neighbours
		// are 7 and 1. The outer shots aim at the tiles on either side of the hunter.
		const Point left = DirectionOffset((direction + 7) % 8);
		const Point right = DirectionOffset((direction + 1) % 8);
		launch(id, hunter, direction);
		launch(id, { hunter.x + left.x, hunter.y + left.y }, direction);
		launch(id, { hunter.x + right.x, hunter.y + right.y }, direction);
	}
}

// Counts each death once, though a dead monster may stay in the active list for many ticks. The
// flag follows the current state, so an index seen alive again can count anew.
void ProcessSurvivorsDeaths()
{
	for (size_t i = 0; i < ActiveMonsterCount; ++i) {
		const uint32_t index = ActiveMonsters[i];
		Monster &monster = Monsters[index];
		if (IsGolem(monster) || IsRemovedFromPlay(monster))
			continue;
		const bool dead = monster.life <= 0 || monster.mode == MonsterMode::Death;
		if (dead && !Run.monsterCounted[index]) {
			Run.kills += 1;
			const auto signedIndex = static_cast<int32_t>(index);
			const int32_t value = signedIndex == Run.actBoss ? 60 : signedIndex == Run.soulReaper ? 20
			                                                                                      : 2;
			// The index is forgotten at death, so a later monster using it is not taken for the
			// reaper; the guardian's index is dropped for the same reason.
			if (signedIndex == Run.soulReaper)
				Run.soulReaper = -1;
			if (signedIndex == Run.actBoss) {
				Run.bossesDefeated += 1;
				Run.actBoss = -1;
				Run.guardianDefeated = true;
				// The guardian leaves no drop. Its 60, the souls still on the ground and the
				// parked ones go at once to every hunter in the run, each receiving the full
				// total, because the act is about to end.
				uint32_t total = 60;
				for (const SoulDrop &drop : Run.souls)
					total += static_cast<uint32_t>(std::max(drop.value, 0));
				const uint32_t parked = TakeParkedSouls();
				// Compares against the room left before adding, so the sum stops at the largest
				// value instead of wrapping to a small one.
				total = parked > UINT32_MAX - total ? UINT32_MAX : total + parked;
				Run.souls.clear();
				for (SurvivorsHunter &hunter : Run.hunters) {
					if (hunter.inRun)
						hunter.soulExperience += total;
				}
			} else {
				AddSoul(monster.tile(), value);
			}
		}
		Run.monsterCounted[index] = dead;
	}
}

} // namespace morvellian
