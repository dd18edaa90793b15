// The whole core on its game thread under the host contract: the host's ticks are the only clock.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/game/first_level_fixture.hpp"
#include "core/game/game_test_support.hpp"
#include "fixtures/datatables/data_tables.hpp"
#include "fixtures/datatree/data_tree.hpp"
#include "fixtures/datatree/level_data.hpp"
#include "hostinterface/host_api.hpp"
#include "hostinterface/host_interface.hpp"
#include "world/world_services.hpp"

namespace morvellian {
namespace {

/// Counts the world's ticks (the game starts in the town).
struct CountingWorld : WorldServices {
	void UpdateTowners() override { ticks++; }
	int ticks = 0;
};

TEST(EmbeddedCoreTest, TheHostsTicksDriveTheGameAtItsSpeed)
{
	// An installation with the main data archive, written by the project's own archive writer, holding the
	// data tables that the start-up loads.
	test::DataTree tree;
	std::vector<test::ArchiveMember> members = test::MinimalStartupTableMembers();
	for (test::ArchiveMember &member : test::LevelDataMembers())
		members.push_back(std::move(member));
	tree.WriteArchive("base/VHORDAT.MPQ", members);
	const test::FirstLevelFixture firstLevel(false);
	CountingWorld world;
	SetWorldServices(&world);

	test::Args args({ "--data-dir", tree.Folder("base"), "--save-dir", tree.Folder("save"), "--config-dir", tree.Folder("config") });
	HostInitConfig config { 7, args.argc(), args.argv(), 640, 480 };
	ASSERT_TRUE(HostInit(&config)) << HostLastError();

	// The first level loads behind the loading screen, whose frames take host ticks of their own; the
	// world ticks once the level is in place.
	for (int i = 0; i < 100 && world.ticks == 0; i++)
		HostTick(25, nullptr);
	ASSERT_GT(world.ticks, 0);

	// Host frames shorter and longer than a tick: 20 ticks per second of the host's time either way.
	const int before = world.ticks;
	for (int i = 0; i < 200; i++)
		HostTick(25, nullptr);
	EXPECT_NEAR(world.ticks - before, 100, 1);
	for (int i = 0; i < 50; i++)
		HostTick(100, nullptr);
	EXPECT_NEAR(world.ticks - before, 200, 1);
	EXPECT_FALSE(IsGameEnded());

	HostShutdown();
	EXPECT_TRUE(IsGameEnded());
	EXPECT_EQ(GameExitStatus(), 0);
	SetWorldServices(nullptr);
}

} // namespace
} // namespace morvellian
