// A save killed at any moment leaves the previous save or the new one, never a damaged one.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <csignal>
#include <random>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "fixtures/saves/saved_world.hpp"
#include "loadsave/save_services.hpp"
#include "packing/saved_player_pack.hpp"
#include "players/player.hpp"
#include "saves/save_archives.hpp"

namespace morvellian {
namespace {

TEST(SaveCrashSafety, AKilledSaveLeavesTheOldOrTheNewArchive)
{
	test::SavedWorld world(3);
	ASSERT_TRUE(world.Populate(3));
	// The two states the saver alternates between, told apart by the hero's gold.
	std::vector<uint8_t> games[2];
	for (int state = 0; state < 2; ++state) {
		LocalPlayer()->_pGold = 1000 + state;
		GetSaveServices().SaveHeroToArchive(true);
		games[state] = *world.File("game");
	}
	ASSERT_NE(games[0], games[1]);

	// Kills land within about four saves' time, measured here, so that some come before the first save
	// of a child ends and some after, however fast or loaded the machine is.
	const auto start = std::chrono::steady_clock::now();
	for (int state = 0; state < 4; ++state) {
		LocalPlayer()->_pGold = 1000 + (state & 1);
		GetSaveServices().SaveHeroToArchive(true);
	}
	const auto saveTime = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start) / 4;
	const auto killWindow = static_cast<unsigned>(std::max<int64_t>(4 * saveTime.count(), 1000));

	std::mt19937 random(99);
	int sawOld = 0, sawNew = 0;
	for (int round = 0; round < 200; ++round) {
		const pid_t child = fork();
		ASSERT_GE(child, 0);
		if (child == 0) {
			for (int state = 0;; state ^= 1) {
				LocalPlayer()->_pGold = 1000 + state;
				GetSaveServices().SaveHeroToArchive(true);
			}
		}
		std::this_thread::sleep_for(std::chrono::microseconds(random() % killWindow));
		kill(child, SIGKILL);
		int status = 0;
		waitpid(child, &status, 0);

		const std::optional<std::vector<uint8_t>> game = world.File("game");
		ASSERT_TRUE(game) << "kill " << round << ": the archive holds a readable game";
		const bool isOld = *game == games[0], isNew = *game == games[1];
		ASSERT_TRUE(isOld || isNew) << "kill " << round << ": the game file is one of the two saves";
		SavedPlayerPack hero {};
		ASSERT_TRUE(ReadHeroPack(*OpenSaveArchive(0), hero)) << "kill " << round;
		EXPECT_EQ(hero.gold, isOld ? 1000 : 1001) << "kill " << round << ": the hero file belongs to the same save";
		sawOld += isOld ? 1 : 0;
		sawNew += isNew ? 1 : 0;
	}
	EXPECT_GT(sawOld, 0) << "some kills came before a save was replaced";
	EXPECT_GT(sawNew, 0) << "some after";
}

} // namespace
} // namespace morvellian
