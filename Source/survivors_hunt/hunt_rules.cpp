/*
 * Computes the hunt's schedule, spawn numbers, monster strength and weapon timing from the
 * counters passed in. Nothing is kept between calls, so the caller holds the clocks and ring
 * counts. Minimums keep tick-rate divisors above zero, and the ring timing and choice draw their
 * variation from one hash of act and seed, so changing a hash step changes every ring schedule.
 */
#include "survivors_hunt/hunt_rules.hpp"

#include <algorithm>
#include <limits>

namespace morvellian {

namespace {

uint32_t Mix(uint32_t x)
{
	x ^= x >> 13;
	x *= 0x27D4EB2FU;
	return x ^ (x >> 16);
}

/// The act's part of every ring hash.
uint32_t RingActHash(uint32_t act, uint32_t seed, uint32_t extra)
{
	const uint32_t h = (act + 1) * 0x9E3779B1U ^ extra ^ seed ^ 0x52494E47U;
	return ((h >> 16) ^ h) * 0x85EBCA6BU;
}

} // namespace

uint32_t HuntTickRate(uint8_t tickRateByte)
{
	return std::max<uint32_t>(tickRateByte, 1);
}

uint32_t HuntWave(uint32_t actTick, uint32_t tickRate, uint32_t act)
{
	// The act's seconds stop at 239, so a long guardian fight stays in the act's last wave. Second
	// 75 of act 1 is run second 315, which gives wave 6.
	const uint64_t seconds = std::min<uint64_t>(actTick / std::max<uint32_t>(tickRate, 1), HuntActSeconds - 1);
	const uint64_t runSecond = std::min<uint64_t>(seconds + uint64_t { act } * HuntActSeconds, HuntActs * HuntActSeconds - 1);
	return static_cast<uint32_t>(runSecond / 60 + 1);
}

uint32_t HuntSpawnInterval(uint32_t wave, uint32_t tickRate)
{
	// At 20 ticks per second this falls from 14 ticks in wave 1 to 4 in wave 20. The result is at
	// least 1 because it is used as a divisor.
	const uint64_t interval = uint64_t { 14 - std::min(wave, HuntMaxWave) / 2 } * tickRate / 20;
	return static_cast<uint32_t>(std::max<uint64_t>(interval, 1));
}

bool IsHuntGuardianDue(uint32_t actTick, uint32_t tickRate)
{
	return actTick / std::max<uint32_t>(tickRate, 1) >= HuntActSeconds;
}

bool ArmsSoulReaper(uint32_t actTick, uint32_t tickRate)
{
	tickRate = std::max<uint32_t>(tickRate, 1);
	// The 16-second test only rules out tick 0, which is also a multiple of 30 seconds.
	return actTick / tickRate >= 16 && actTick % (30 * tickRate) == 0;
}

bool IsOrdinarySpawnTick(uint32_t actTick, uint32_t runTick, uint32_t tickRate, uint32_t wave)
{
	// The opening pause follows the act clock, but the cadence follows the run clock and so
	// carries on across acts.
	return actTick / std::max<uint32_t>(tickRate, 1) >= 5 && runTick % HuntSpawnInterval(wave, tickRate) == 0;
}

uint32_t OrdinarySpawnsPerTick(uint32_t wave)
{
	// Waves 1 to 5 give one, 6 to 10 two, 16 to 20 four.
	return (std::clamp(wave, 1U, HuntMaxWave) - 1) / 5 + 1;
}

HuntMonsterScale ScaleHuntMonster(bool guardian, bool soulReaper, uint32_t wave, uint32_t act, uint32_t difficulty, uint32_t hunters)
{
	static constexpr uint32_t GuardianLife[HuntActs] = { 2000, 6000, 12000, 22000, 36000 };
	uint64_t base;
	uint64_t party;
	if (guardian) {
		base = uint64_t { 2 * std::min(difficulty, 2U) + 1 } * GuardianLife[std::min(act, HuntActs - 1)];
		// Party size in percent: 100 for one hunter, then 75 more per extra hunter for a guardian
		// and 60 for other monsters.
		party = 75 * uint64_t { hunters } + 25;
	} else {
		const uint64_t w = wave;
		base = (w * w / 2 + 6 * w + 16 * uint64_t { act } + 12) * (soulReaper ? 12 * uint64_t { difficulty } + 6 : 2 * uint64_t { difficulty } + 1);
		party = 60 * uint64_t { hunters } + 40;
	}
	HuntMonsterScale scale;
	// Wave 1 of act 0 at difficulty 0 has base 18: 1152 units for one hunter, 1843 for two. The
	// 64-bit product is capped before it is narrowed.
	const uint64_t life = base * 64 * party / 100;
	scale.life = static_cast<int32_t>(std::min<uint64_t>(life, std::numeric_limits<int32_t>::max()));
	scale.hitChance = static_cast<uint8_t>(std::min<uint64_t>((uint64_t { act } + 2 + wave / 2) * (uint64_t { difficulty } + 1), 100));
	scale.damage = static_cast<uint8_t>(std::min<uint64_t>((uint64_t { wave } + 2 * uint64_t { act } + 4) * (uint64_t { difficulty } + 1), 160));
	return scale;
}

uint32_t HuntSeed(uint32_t word0, uint32_t word1)
{
	return word0 ^ word1;
}

uint32_t FirstRingSecond(uint32_t act, uint32_t seed)
{
	// Gives seconds 103 to 127 in act 0 and 33 to 57 in later acts.
	return Mix(RingActHash(act, seed, 0) ^ 0xB2AE3500U) % 25 + (act == 0 ? 103 : 33);
}

uint32_t NextRingSecond(uint32_t act, uint32_t seed, uint32_t ringsDone, uint32_t now)
{
	const uint32_t g = Mix(RingActHash(act, seed, 0) ^ ((ringsDone + 1) * 0xC2B2AE35U));
	// The wait is 70 to 120 seconds in act 0 and shrinks by 7 per act; in act 4 the floor of 45
	// replaces draws of 42 to 44.
	const int64_t wait = std::max<int64_t>(int64_t { g % 51 } + 70 - 7 * int64_t { std::min(act, 4U) }, 45);
	return static_cast<uint32_t>(wait) + now;
}

RingChoice ChooseRing(uint32_t act, uint32_t seed, uint32_t levelSequence, uint32_t ringsThisAct, uint32_t hunters, uint32_t types)
{
	const uint32_t h = RingActHash(act, seed, levelSequence) ^ ((ringsThisAct + 0x101) * 0xC2B2AE35U);
	uint32_t x = h ^ (h >> 13);
	x *= 0x27D4EB2FU;
	const uint32_t final = x ^ (x >> 16);
	RingChoice choice;
	choice.centreHunter = hunters == 0 ? 0 : (final + ringsThisAct) % hunters;
	choice.monsterType = types == 0 ? 0 : (final >> 8) % types;
	// The upper 16 bits divided by 65536 keep the phase below 1.
	choice.phase = static_cast<double>(x >> 16) / 65536.0;
	return choice;
}

uint32_t RingSize(uint32_t difficulty, uint32_t ringsThisAct, uint32_t hunters, uint32_t act, uint32_t activeMonsters)
{
	uint32_t size = 3 * std::min(difficulty, 2U) + 2 * (std::min(ringsThisAct, 3U) + 6 + 2 * (std::clamp(hunters, 1U, 4U) + std::min(act, 4U)));
	size = std::clamp(size, 10U, 36U);
	// Testing the limit first keeps the unsigned subtraction from wrapping. With 170 active
	// monsters the room is 6, below the smallest ring of 10, so none forms.
	const uint32_t room = activeMonsters >= HuntRingMonsterLimit ? 0 : HuntRingMonsterLimit - activeMonsters;
	size = std::min(size, room);
	return size < 10 ? 0 : size;
}

uint32_t SoulLevelNeed(uint32_t level)
{
	const uint32_t l = std::min(level, 1000U);
	// Level 1 needs 13 and level 10 needs 64; from level 1000 on the need stays the same.
	return 5 * l + 8 + l * l / 16;
}

uint32_t WeaponCooldownTicks(uint32_t baseMs, uint32_t rank, uint32_t cooldownPoints, uint32_t tickRate)
{
	const uint32_t points = std::min(cooldownPoints, 20U);
	// Percent taken off, at most 65: 4 points and rank 2 give 26, so 1000 ms becomes 740 ms.
	const uint32_t cut = std::min(5 * points + 3 * std::min(rank, 6U), 65U);
	const uint32_t ms = std::max(std::min(baseMs, 10000U) * (100 - cut) / 100, 200U);
	const uint32_t rate = std::clamp(tickRate, 1U, 120U);
	// Rounds up to whole ticks: 740 ms at 20 ticks per second is 14.8, so 15.
	return std::max(1U, (ms * rate + 999) / 1000);
}

uint32_t HitGraceTicks(uint32_t tickRate)
{
	// Three tenths of a second, 6 ticks at a rate of 20; very low rates still get one tick.
	return std::max(std::clamp(tickRate, 1U, 120U) * 3 / 10, 1U);
}

} // namespace morvellian
