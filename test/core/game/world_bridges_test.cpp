// The answers the areas above give to level building and the monsters: one monster-graphics loader serves
// both level building's call (a set piece's monsters) and the level loader's.
#include <gtest/gtest.h>

#include "game/world_bridges.hpp"
#include "levels/level_services.hpp"
#include "monsters/monster_services.hpp"

namespace morvellian {
namespace {

class CountingMonsterServices : public MonsterServices {
public:
	std::expected<void, std::string> LoadMonsterGraphics() override
	{
		++loads;
		if (fail)
			return std::unexpected("no sprite");
		return {};
	}
	int loads = 0;
	bool fail = false;
};

TEST(WorldBridges, LevelBuildingLoadsTheLevelsMonsterGraphicsThroughTheMonsterLoader)
{
	CountingMonsterServices monsters;
	SetMonsterServices(&monsters);
	SetLevelServices(nullptr);
	InstallWorldBridges();

	EXPECT_TRUE(GetLevelServices().LoadLevelMonsterGraphics().has_value());
	EXPECT_EQ(monsters.loads, 1);
	monsters.fail = true;
	const auto failed = GetLevelServices().LoadLevelMonsterGraphics();
	ASSERT_FALSE(failed.has_value());
	EXPECT_EQ(failed.error(), "no sprite") << "the loader's error ends the set piece's build";
	EXPECT_EQ(monsters.loads, 2);

	SetLevelServices(nullptr);
	SetMonsterServices(nullptr);
}

} // namespace
} // namespace morvellian
