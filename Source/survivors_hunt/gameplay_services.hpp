#pragma once
// What the Survivors hunt takes from the gameplay modules: the Survivors profile's meta progress and the
// encircling ring, under the names the hunt uses for them.
#include <cstdint>

#include "survivors/survivors_profile.hpp"
#include "survivors_hunt/encircle_ring.hpp"

namespace morvellian {

/// Adds a finished hunt to the profile and saves it; false when the profile is unusable or not saved.
inline bool RecordSurvivorsRun(uint32_t kills, uint32_t level, uint32_t acts, uint32_t bosses, uint32_t seconds, bool victory, uint32_t difficulty)
{
	return RecordSurvivorsHunt(kills, level, acts, bosses, seconds, victory, difficulty);
}

/// The camp upgrades' bonuses that start a hunter's build.
[[nodiscard]] inline SurvivorsGiftBonuses GetCampBonuses()
{
	return GetSurvivorsGiftBonuses();
}

/// The profile's chosen difficulty.
[[nodiscard]] inline uint32_t GetSurvivorsDifficulty()
{
	return GetSurvivorsSelectedDifficulty();
}

/// The Soul Shards a finished hunt earns.
[[nodiscard]] inline uint32_t SurvivorsShardReward(uint32_t kills, uint32_t acts, uint32_t bosses, bool victory)
{
	return SurvivorsHuntReward(kills, acts, bosses, victory);
}

/// Empties the ring monster list.
inline void ClearRingMonsters()
{
	ClearEncircleRing();
}

/// Places the ring; returns how many monsters were placed.
inline uint32_t SpawnEncirclingRing(const EncircleRingRequest &request)
{
	return SpawnEncircleRing(request);
}

/// Steers the held ring monsters and releases those whose time is up.
inline void ProcessRingMonsters(uint32_t runTick)
{
	UpdateEncircleRing(runTick);
}

} // namespace morvellian
