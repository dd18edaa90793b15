#pragma once
// The Survivors hunt's numbers: the act clock and its waves, the spawn cadence, the guardian phase, the
// Soul Reaper arming, the monster scaling, the encircling-ring schedule, the soul need of a level, the
// weapon cooldowns and the hunter's hit grace. Pure arithmetic on the run's counters, so every peer that
// runs it with the same seed gets the same hunt.
#include <cstdint>

namespace morvellian {

inline constexpr uint32_t HuntActs = 5;
inline constexpr uint32_t HuntMaxWave = 20;
inline constexpr uint32_t HuntActSeconds = 240;
/// Active monsters at which ordinary spawns stop, and the guardian's spawn.
inline constexpr uint32_t HuntOrdinarySpawnLimit = 188;
inline constexpr uint32_t HuntGuardianSpawnLimit = 199;
/// Active monsters at which no ring forms.
inline constexpr uint32_t HuntRingMonsterLimit = 176;

/// Ticks per second from the game record's tick-rate byte (0 counts as 1).
[[nodiscard]] uint32_t HuntTickRate(uint8_t tickRateByte);
/// The wave (1..20) of act `act` (0..4) after `actTick` ticks of it.
[[nodiscard]] uint32_t HuntWave(uint32_t actTick, uint32_t tickRate, uint32_t act);
/// Ticks between ordinary spawns in the wave.
[[nodiscard]] uint32_t HuntSpawnInterval(uint32_t wave, uint32_t tickRate);
/// The four-minute survival phase of the act is over.
[[nodiscard]] bool IsHuntGuardianDue(uint32_t actTick, uint32_t tickRate);
/// The act clock arms a Soul Reaper on this tick (every 30 s from second 30 on).
[[nodiscard]] bool ArmsSoulReaper(uint32_t actTick, uint32_t tickRate);
/// Ordinary spawns are made on this tick (never in an act's first five seconds).
[[nodiscard]] bool IsOrdinarySpawnTick(uint32_t actTick, uint32_t runTick, uint32_t tickRate, uint32_t wave);
/// Ordinary monsters spawned on a spawn tick of the wave (1..4).
[[nodiscard]] uint32_t OrdinarySpawnsPerTick(uint32_t wave);

struct HuntMonsterScale {
	int32_t life = 0; ///< in 1/64 units, maximum and current
	uint8_t hitChance = 0;
	uint8_t damage = 0;
};
/// The life, hit chance and damage of a Survivors monster for `hunters` living hunters.
[[nodiscard]] HuntMonsterScale ScaleHuntMonster(bool guardian, bool soulReaper, uint32_t wave, uint32_t act, uint32_t difficulty, uint32_t hunters);

/// The run's seed: words 0 and 1 of the game record's seed mixed.
[[nodiscard]] uint32_t HuntSeed(uint32_t word0, uint32_t word1);
/// The second of act `act` at which its first ring is due.
[[nodiscard]] uint32_t FirstRingSecond(uint32_t act, uint32_t seed);
/// The second at which the next ring is due after ring number `ringsDone` of the act formed at second `now`.
[[nodiscard]] uint32_t NextRingSecond(uint32_t act, uint32_t seed, uint32_t ringsDone, uint32_t now);
struct RingChoice {
	uint32_t centreHunter = 0; ///< index among the living hunters
	uint32_t monsterType = 0;  ///< index among the spawnable types
	double phase = 0;
};
[[nodiscard]] RingChoice ChooseRing(uint32_t act, uint32_t seed, uint32_t levelSequence, uint32_t ringsThisAct, uint32_t hunters, uint32_t types);
/// Monsters wanted in a ring; 0 when none may form.
[[nodiscard]] uint32_t RingSize(uint32_t difficulty, uint32_t ringsThisAct, uint32_t hunters, uint32_t act, uint32_t activeMonsters);

/// Souls the hunter needs to pass `level`.
[[nodiscard]] uint32_t SoulLevelNeed(uint32_t level);
/// Ticks between two shots of a weapon with the base cooldown in ms, at the rank, with the cooldown points
/// of Quickening and the camp.
[[nodiscard]] uint32_t WeaponCooldownTicks(uint32_t baseMs, uint32_t rank, uint32_t cooldownPoints, uint32_t tickRate);
/// The hit grace of a hunter in ticks.
[[nodiscard]] uint32_t HitGraceTicks(uint32_t tickRate);

} // namespace morvellian
