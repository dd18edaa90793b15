#pragma once
// An arena of the monster kinds that think for themselves: on the players' arena (the sample level with a
// created hero), one monster of every AI kind beyond the plain melee fighters (the shooters, the special
// shooters, the counselor, the inferno breather, the scavenger, the fallen, the skeleton king, the
// gargoyle, the sneak, the talking quest monsters after their talk, the final boss) and the hero's golem,
// run tick by tick from a fixed seed with the draws of each tick logged.
#include <cstdint>
#include <vector>

#include <nlohmann/json.hpp>

namespace morvellian::test {

/// The AI ids the arena fields, one monster each.
std::vector<int> MonsterArenaKinds();

/// Runs the arena for the ticks and returns {"seed", "ticks", "draws" (per tick), "hashes" (the monsters'
/// state hash after each tick, hexadecimal), "monsters" (the end state)}.
nlohmann::json RunMonsterArena(uint32_t seed, int ticks);

} // namespace morvellian::test
