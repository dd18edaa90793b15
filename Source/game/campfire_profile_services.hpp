#pragma once
// What the Campfire menu takes from the Survivors profile, under the names the menu uses for them.
#include <cstdint>

#include "survivors/survivors_profile.hpp"

namespace morvellian {

/// The Soul Shards the next level of the camp upgrade costs in the profile; 0 once mastered or past the last upgrade.
[[nodiscard]] inline uint32_t CampUpgradeCost(const SurvivorsProfile &profile, uint32_t index)
{
	return SurvivorsGiftCost(profile, index);
}

/// Buys the next level of the camp upgrade and saves the profile; false (nothing spent) when refused or not saved.
inline bool BuyCampUpgrade(uint32_t index)
{
	return PurchaseSurvivorsGift(index);
}

} // namespace morvellian
