// The sweep: every missile kind from a player, a monster and a trap on a walled level for 1,000 ticks; the
// state after each tick is the same in two runs. Run under the address and undefined-behaviour sanitizers
// (the asan preset), it must raise no report.
#include <gtest/gtest.h>

#include "missile_sweep.hpp"

namespace morvellian {
namespace {

TEST(MissileSweep, EveryKindFromEverySourceRunsAThousandTicksAlike)
{
	const std::vector<uint64_t> first = test::RunMissileSweep(2024, 1000);
	const std::vector<uint64_t> second = test::RunMissileSweep(2024, 1000);
	ASSERT_EQ(first.size(), 1000u);
	EXPECT_EQ(first, second);
	EXPECT_NE(first, test::RunMissileSweep(2025, 1000)) << "the seed matters";
}

} // namespace
} // namespace morvellian
