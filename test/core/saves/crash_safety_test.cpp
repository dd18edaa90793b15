// A save killed at any moment leaves the previous save or the new one, never a damaged one.
#include <chrono>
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

	std::mt19937 random(99);
	int sawOld = 0, sawNew = 0;
	for (int round = 0; round < 80; ++round) {
		// The child tells each finished save; the kill comes after one or two of them and at a random
		// moment of the next, so both states are met however slowly the machine runs.
		int saved[2];
		ASSERT_EQ(pipe(saved), 0);
		const pid_t child = fork();
		ASSERT_GE(child, 0);
		if (child == 0) {
			close(saved[0]);
			for (int state = 0;; state ^= 1) {
				LocalPlayer()->_pGold = 1000 + state;
				GetSaveServices().SaveHeroToArchive(true);
				const char done = 1;
				if (write(saved[1], &done, 1) != 1)
					_exit(1);
			}
		}
		close(saved[1]);
		const int finished = 1 + static_cast<int>(random() % 2);
		for (int i = 0; i < finished; ++i) {
			char done = 0;
			ASSERT_EQ(read(saved[0], &done, 1), 1);
		}
		std::this_thread::sleep_for(std::chrono::microseconds(random() % 15000));
		kill(child, SIGKILL);
		close(saved[0]);
		int status = 0;
		waitpid(child, &status, 0);

		const std::optional<std::vector<uint8_t>> game = world.File("game");
		ASSERT_TRUE(game) << "kill " << round << ": the archive holds a readable game";
		const bool isOld = *game == games[0], isNew = *game == games[1];
		ASSERT_TRUE(isOld || isNew) << "kill " << round << ": the game file is one of the two saves";
		SavedPlayerPack hero {};
		ASSERT_TRUE(ReadHeroPack(*OpenSaveArchive(0), hero)) << "kill " << round;
		const int32_t gold = hero.gold; // a packed field: read, not bound by reference
		EXPECT_EQ(gold, isOld ? 1000 : 1001) << "kill " << round << ": the hero file belongs to the same save";
		sawOld += isOld ? 1 : 0;
		sawNew += isNew ? 1 : 0;
	}
	EXPECT_GT(sawOld, 0) << "some kills came before a save was replaced";
	EXPECT_GT(sawNew, 0) << "some after";
}

} // namespace
} // namespace morvellian
