#pragma once
// What the Campfire menu takes from the Survivors profile, under the name the menu uses for it.
#include <cstdint>

#include "survivors/survivors_profile.hpp"

namespace morvellian {

/// Buys the next level of the camp upgrade and saves the profile; false (nothing spent) when refused or not saved.
inline bool BuyCampUpgrade(uint32_t index)
{
	return PurchaseSurvivorsGift(index);
}

} // namespace morvellian
