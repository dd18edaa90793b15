// The host's state save and restore in a running dungeon game on the synthetic data folder: a state
// taken at tick 100 and restored continues to the same game at tick 200 as the run that was never
// interrupted; a size query and the copy in one tick see one state; bad states are refused.
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/hostinterface/host_ticks.hpp"
#include "core/game/game_test_support.hpp"
#include "core/hostinterface/fresh_process.hpp"
#include "core/hostinterface/log_capture.hpp"
#include "crypto/crypto.hpp"
#include "fixtures/datatree/data_tree.hpp"
#include "fixtures/gamedata/game_data.hpp"
#include "engine/lifecycle.hpp"
#include "hostinterface/host_api.hpp"
#include "hostinterface/host_interface.hpp"
#include "hostinterface/host_state.hpp"
#include "levels/level_grids.hpp"
#include "levels/triggers.hpp"
#include "players/player.hpp"
#include "players/player_modes.hpp"
#include "saves/save_archives.hpp"

namespace morvellian {
namespace {

void Ticks(int count)
{
	for (int i = 0; i < count; ++i)
		HostTick(50, nullptr);
}

std::vector<uint8_t> TakeState()
{
	const uint32_t size = HostSaveState(nullptr, 0);
	std::vector<uint8_t> state(size);
	if (size != 0) {
		EXPECT_EQ(HostSaveState(state.data(), size), size);
	}
	return state;
}

/// SHA-256 of the decoded "game" and "hero" of a state: the whole game and the hero.
std::string StateHash(const std::vector<uint8_t> &state, const std::string &scratch)
{
	std::ofstream(scratch, std::ios::binary).write(reinterpret_cast<const char *>(state.data()), static_cast<std::streamsize>(state.size()));
	const std::optional<MpqArchive> archive = OpenArchiveAtPath(scratch);
	if (!archive)
		return "no archive";
	Sha256Hasher hasher;
	for (const char *name : { "game", "hero" }) {
		const std::optional<DecodedSaveFile> file = ReadArchiveFile(*archive, name);
		if (!file)
			return std::string("no ") + name;
		hasher.Add(file->data.get(), file->size);
	}
	const Sha256Digest digest = hasher.Finish();
	return ToLowerHex(digest);
}

TEST(HostStateTest, ARestoredStateContinuesAsTheUninterruptedRun)
{
	test::DataTree tree;
	test::WriteGameDataFolder(tree.Dir("game"), 1);
	const std::string scratch = (tree.Dir("scratch") / "state-copy.sv").string();
	fresh_process::RunWithDeadline(std::chrono::seconds(120), [&] {
		test::Args args = test::HeroArgs(tree);
		HostInitConfig config { 7, args.argc(), args.argv(), 640, 480 };
		ASSERT_TRUE(HostInit(&config)) << HostLastError();
		ASSERT_TRUE(test::TickUntilRunning(test::LocalHeroStands));
		EXPECT_EQ(HostSaveState(nullptr, 0) > 0, true) << "a state of the town";

		// Down to the cathedral's second level, where monsters act.
		Player &hero = *LocalPlayer();
		TriggerList[TriggerCount++] = { hero.position.tile.x, hero.position.tile.y, TriggerTownWarpDown, 2 };
		ASSERT_TRUE(test::TickUntilRunning([&] { return CurrentLevel == 2 && ModeOf(hero) == PlayerMode::Stand; }));

		Ticks(100);
		const uint32_t size = HostSaveState(nullptr, 0);
		ASSERT_GT(size, 32u);
		std::vector<uint8_t> atHundred(size);
		ASSERT_EQ(HostSaveState(atHundred.data(), size), size);
		EXPECT_EQ(HostSaveState(atHundred.data(), size - 1), size) << "a short buffer is a size query";
		std::vector<uint8_t> again(size);
		HostSaveState(again.data(), size);
		EXPECT_EQ(again, atHundred) << "one state per tick";
		uint32_t magic = 0;
		std::memcpy(&magic, atHundred.data(), 4);
		EXPECT_EQ(magic, 0x1A51504Du);

		Ticks(100);
		const std::vector<uint8_t> uninterrupted = TakeState();
		const auto tileAtTwoHundred = hero.position.tile;
		ASSERT_NE(StateHash(atHundred, scratch), StateHash(uninterrupted, scratch)) << "the game moved on between the ticks";

		ASSERT_TRUE(HostLoadState(atHundred.data(), size));
		EXPECT_EQ(CurrentLevel, 2);
		Ticks(100);
		const std::vector<uint8_t> restored = TakeState();
		EXPECT_EQ(LocalPlayer()->position.tile.x, tileAtTwoHundred.x);
		EXPECT_EQ(LocalPlayer()->position.tile.y, tileAtTwoHundred.y);
		// A load marks each player's vision for a redraw from its tile; both states are compared as the
		// game holds them once loaded, so that mark is the same in both.
		const auto loaded = [&](const std::vector<uint8_t> &state) {
			EXPECT_TRUE(HostLoadState(state.data(), static_cast<uint32_t>(state.size())));
			return StateHash(TakeState(), scratch);
		};
		EXPECT_EQ(loaded(restored), loaded(uninterrupted)) << "the same game at tick 200";

		// Refusals leave the game as it is.
		std::vector<uint8_t> junk(32, 7);
		EXPECT_FALSE(HostLoadState(junk.data(), 31));
		EXPECT_FALSE(HostLoadState(junk.data(), 32));
		EXPECT_FALSE(HostLoadState(nullptr, 64));
		EXPECT_TRUE(std::filesystem::is_empty(HostCacheFolder())) << "no scratch file is left";
		const std::string cache = HostCacheFolder();
		HostShutdown();
		EXPECT_FALSE(std::filesystem::exists(cache)) << "the cache folder goes with the host";
	});
}

TEST(HostStateTest, TheStateSelfTestRestoresTheGameItSaved)
{
	test::DataTree tree;
	test::WriteGameDataFolder(tree.Dir("game"), 1);
	fresh_process::RunWithDeadline(std::chrono::seconds(120), [&] {
		setenv("SKARVENDEL_HOST_STATE_SELFTEST", "2", 1);
		LogCapture log;
		test::Args args = test::HeroArgs(tree);
		HostInitConfig config { 7, args.argc(), args.argv(), 640, 480 };
		ASSERT_TRUE(HostInit(&config)) << HostLastError();
		for (int tick = 0; tick < 200; ++tick)
			HostTick(50, nullptr);
		// The measured times depend on the machine, not on the code.
		EXPECT_THAT(log.Lines(), testing::Contains(testing::MatchesRegex(R"(Host state self-test: [1-9][0-9]* bytes, save [0-9]+ ms, 2 loads ok \([0-9]+ ms each\))")));
		HostShutdown();
	});
}

} // namespace
} // namespace morvellian
