// Every dungeon level of several games on the synthetic data folder is built with the graphics of every
// object it places: each game takes its quests and level seeds from its own game seed, and levels 1 to 16
// are built from those seeds and from a few more of each level, the old level freed before the next one
// loads, as a level change does.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <expected>
#include <string>

#include <gtest/gtest.h>

#include "core/gamedata/level_from_seed.hpp"
#include "core/host_interface/fresh_process.hpp"
#include "core/host_interface/host_ticks.hpp"
#include "core/host_interface/log_capture.hpp"
#include "fixtures/datatree/data_tree.hpp"
#include "fixtures/gamedata/game_data.hpp"
#include "game/game_loop.hpp"
#include "game/level_loading.hpp"
#include "host_interface/host_api.hpp"
#include "levels/level_grids.hpp"
#include "objects/object.hpp"
#include "objects/object_graphics.hpp"
#include "world/object_data.hpp"
#include "world/world_ids.hpp"

namespace morvellian {
namespace {

/// Level seeds of each level beyond the game's own: enough to meet its theme rooms of several kinds.
constexpr uint32_t ExtraSeedsPerLevel = 6;

/// Builds the level from the seed as a level change does, and names every object it placed without its
/// graphic loaded. Returns false (with a failure) when the level could not be built at all.
bool BuildLevel(int level, uint32_t seed, uint32_t gameSeed)
{
	FreeLevelResources();
	const std::expected<void, std::string> loaded = test::BuildLevelFromSeed(level, seed);
	if (!loaded) {
		ADD_FAILURE() << "game seed " << gameSeed << ", level " << level << ", level seed " << seed << ": " << loaded.error();
		return false;
	}
	ForEachLiveObject([&](const DungeonObject &object) {
		const uint8_t graphic = ObjectDataTable[static_cast<size_t>(object.type)].graphicId;
		EXPECT_NE(FindLoadedObjectSprites(graphic), nullptr)
		    << "game seed " << gameSeed << ", level " << level << ", level seed " << seed << ": object type " << int(object.type) << " at "
		    << object.position.x << "," << object.position.y << " without its graphic " << int(graphic) << " ("
		    << ObjectGraphicNames[graphic] << ")";
	});
	return true;
}

TEST(LevelObjectsTest, EveryLevelOfSeveralGamesHasTheGraphicsOfEveryObjectItPlaces)
{
	test::DataTree tree;
	test::WriteGameDataFolder(tree.Dir("game"), 1);
	for (const char *gameSeed : { "1", "71", "7000", "424242", "5", "99", "123456", "31337" }) {
		SCOPED_TRACE(testing::Message() << "game seed " << gameSeed);
		fresh_process::RunWithDeadline(std::chrono::seconds(300), [&] {
			test::FixSoloGameSeed(gameSeed);
			test::Args args = test::HeroArgs(tree);
			HostInitConfig config { 7, args.argc(), args.argv(), 640, 480 };
			ASSERT_TRUE(HostInit(&config)) << HostLastError();
			const test::ShutdownAtScopeEnd shutdown;
			ASSERT_TRUE(test::TickUntilRunning(test::LocalHeroStands));
			LogCapture log;
			const uint32_t game = static_cast<uint32_t>(std::strtoul(gameSeed, nullptr, 10));
			const LevelSeedTable ownSeeds = LevelSeeds;
			for (int level = 1; level <= 16; ++level) {
				if (!BuildLevel(level, ownSeeds.seeds[level], game))
					return;
				for (uint32_t extra = 1; extra <= ExtraSeedsPerLevel; ++extra) {
					if (!BuildLevel(level, ownSeeds.seeds[level] ^ (extra * 0x9E3779B9U), game))
						return;
				}
			}
			for (const std::string &line : log.Lines())
				EXPECT_EQ(line.find("Unable to find object_graphic_id"), std::string::npos) << line;
		});
	}
}

} // namespace
} // namespace morvellian
