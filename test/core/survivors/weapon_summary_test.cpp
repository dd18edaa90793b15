// The run-status line of the hunter's weapons: the weapon order, the evolved mark and the separators.
#include <array>

#include <gtest/gtest.h>

#include "survivors/survivors_services.hpp"

namespace morvellian {
namespace {

TEST(SurvivorsWeaponSummary, WeaponsFollowTheirIdsWithTheirLevels)
{
	std::array<int32_t, SurvivorsWeaponSlots> levels {};
	EXPECT_EQ(FormatSurvivorsWeaponSummary(levels), "");
	levels[9] = 6;
	levels[1] = 2;
	EXPECT_EQ(FormatSurvivorsWeaponSummary(levels), "Warbow 2 | Edge VI*");
	levels[0] = 5;
	EXPECT_EQ(FormatSurvivorsWeaponSummary(levels), "Ember 5 | Warbow 2 | Edge VI*");
	EXPECT_EQ(FormatSurvivorsWeaponSummary(), "") << "no run: the local hunter has no weapon";
}

} // namespace
} // namespace morvellian
