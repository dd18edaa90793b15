#pragma once
// The missile sweep: every missile kind spawned from a player, a monster and a trap on the walled sample
// level, again every 100 ticks, run for a number of ticks with a hash of the missiles, the monsters, the
// hero and the game generator after each tick.
#include <cstdint>
#include <vector>

namespace morvellian::test {

/// The state hash after each tick.
std::vector<uint64_t> RunMissileSweep(uint32_t seed, int ticks);

} // namespace morvellian::test
