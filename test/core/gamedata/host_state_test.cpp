// The host's state save and restore in a running game on the synthetic data folder: a state taken at
// tick 100 in the dungeon and restored in another process continues tick by tick as the run that was
// never interrupted, and so does one taken on a long walk in the town; a size query and the copy in one
// tick see one state; bad states are refused.
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/host_interface/host_ticks.hpp"
#include "core/game/game_test_support.hpp"
#include "core/host_interface/fresh_process.hpp"
#include "core/host_interface/log_capture.hpp"
#include "crypto/crypto.hpp"
#include "fixtures/datatree/data_tree.hpp"
#include "fixtures/datatree/text_files.hpp"
#include "fixtures/gamedata/game_data.hpp"
#include "engine/lifecycle.hpp"
#include "host_interface/host_api.hpp"
#include "host_interface/host_interface.hpp"
#include "host_interface/host_state.hpp"
#include "levels/level_grids.hpp"
#include "levels/triggers.hpp"
#include "player_actions/walk_paths.hpp"
#include "players/player.hpp"
#include "players/player_modes.hpp"
#include "saves/save_archives.hpp"
#include "towners/towners.hpp"
#include "view/lighting.hpp"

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

/// The state's hash (`HostHashState`): the whole game, the hero and what the running game carries beyond
/// its save (light and vision among it).
std::string StateHash(const std::vector<uint8_t> &state)
{
	uint8_t digest[32] {};
	if (!HostHashState(state.data(), static_cast<uint32_t>(state.size()), digest))
		return "no state";
	return ToLowerHex(digest);
}

/// SHA-256 of the light and vision state as the game holds it: per-tile light, the tile flags, the lights
/// and vision records with their lists and change marks, and the seen transparency regions.
std::string LightAndVisionHash()
{
	Sha256Hasher hasher;
	hasher.Add(LightMap, sizeof(LightMap));
	hasher.Add(DungeonFlagMap, sizeof(DungeonFlagMap));
	hasher.Add(Lights, sizeof(Lights));
	hasher.Add(ActiveLights, sizeof(ActiveLights));
	hasher.Add(&ActiveLightCount, sizeof(ActiveLightCount));
	hasher.Add(VisionRecords, sizeof(VisionRecords));
	hasher.Add(VisionActive, sizeof(VisionActive));
	const bool marks[] = { IsLightingChanged(), IsVisionChanged() };
	hasher.Add(marks, sizeof(marks));
	hasher.Add(TransparencyList.data(), TransparencyList.size());
	return ToLowerHex(hasher.Finish());
}

/// The hash of the game as it is now, taken afresh.
std::string HashNow()
{
	InvalidateSavedState();
	return StateHash(TakeState());
}

/// The state with its run file replaced by the edited one.
std::vector<uint8_t> WithEditedRunFile(const std::vector<uint8_t> &state, const std::string &scratch, const std::function<void(std::vector<uint8_t> &)> &edit)
{
	std::ofstream(scratch, std::ios::binary).write(reinterpret_cast<const char *>(state.data()), static_cast<std::streamsize>(state.size()));
	std::vector<uint8_t> run;
	{
		const std::optional<MpqArchive> archive = OpenArchiveAtPath(scratch);
		const std::optional<DecodedSaveFile> file = archive ? ReadArchiveFile(*archive, "hostrun") : std::nullopt;
		if (!file)
			return {};
		const auto *bytes = reinterpret_cast<const uint8_t *>(file->data.get());
		run.assign(bytes, bytes + file->size);
	}
	edit(run);
	{
		MpqArchiveWriter writer(scratch.c_str(), true);
		WriteEncodedFile(writer, "hostrun", run.data(), run.size());
		writer.CloseMpqWriter();
	}
	std::ifstream in(scratch, std::ios::binary);
	return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::filesystem::path &path, const std::vector<uint8_t> &bytes)
{
	std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> ReadFile(const std::filesystem::path &path)
{
	std::ifstream in(path, std::ios::binary);
	return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

constexpr int HashedTicks = 100;

/// Ticks on, writing the state's hash after every tick.
void WriteHashesOfTicks(const std::filesystem::path &path)
{
	std::ofstream out(path);
	for (int i = 0; i < HashedTicks; ++i) {
		HostTick(50, nullptr);
		out << StateHash(TakeState()) << '\n';
	}
}

// One process plays to tick 100 on the cathedral's second level, keeps the state and hashes every tick
// to 200; a second process loads that state and hashes its own ticks: the same game tick by tick,
// light and vision included, without the first state ever loaded again. Without a game seed the game is
// one of its own, as a player's is.
void ExpectTheRestoredStateToGoOnAsItsGame(const char *gameSeed = nullptr)
{
	if (gameSeed != nullptr)
		setenv("SKARVENDEL_HOST_GAME_SEED", gameSeed, 1);
	else
		unsetenv("SKARVENDEL_HOST_GAME_SEED");
	test::DataTree tree;
	test::WriteGameDataFolder(tree.Dir("game"), 1);
	const std::filesystem::path stateFile = tree.Dir("states") / "tick-100.state";
	const std::filesystem::path uninterruptedHashes = tree.Dir("states") / "uninterrupted.txt";
	const std::filesystem::path restoredHashes = tree.Dir("states") / "restored.txt";
	const std::filesystem::path lightAtHundred = tree.Dir("states") / "light-100.txt";

	fresh_process::RunWithDeadline(std::chrono::seconds(180), [&] {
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
		WriteFile(stateFile, atHundred);
		std::ofstream(lightAtHundred) << LightAndVisionHash();
		WriteHashesOfTicks(uninterruptedHashes);
		HostShutdown();
	});

	fresh_process::RunWithDeadline(std::chrono::seconds(180), [&] {
		test::Args args = test::HeroArgs(tree, "warrior", "save-restored", "config-restored");
		HostInitConfig config { 7, args.argc(), args.argv(), 640, 480 };
		ASSERT_TRUE(HostInit(&config)) << HostLastError();
		// A game that plays: its loop ticks one game tick per host tick.
		ASSERT_TRUE(test::TickUntilRunning([] { return test::LocalHeroStands() && TotalGameFrames() > 10; }));
		const std::vector<uint8_t> state = ReadFile(stateFile);
		ASSERT_TRUE(HostLoadState(state.data(), static_cast<uint32_t>(state.size())));
		EXPECT_EQ(CurrentLevel, 2);
		EXPECT_EQ(LightAndVisionHash(), test::ReadLines(lightAtHundred).at(0)) << "light and vision as they were, with no redraw pending";
		WriteHashesOfTicks(restoredHashes);
		HostShutdown();
	});

	const std::vector<std::string> uninterrupted = test::ReadLines(uninterruptedHashes);
	const std::vector<std::string> restored = test::ReadLines(restoredHashes);
	ASSERT_EQ(uninterrupted.size(), static_cast<std::size_t>(HashedTicks));
	ASSERT_EQ(restored.size(), static_cast<std::size_t>(HashedTicks));
	EXPECT_NE(uninterrupted.front(), uninterrupted.back()) << "the game moved on between the ticks";
	for (int tick = 0; tick < HashedTicks; ++tick)
		EXPECT_EQ(restored[tick], uninterrupted[tick]) << "tick " << 101 + tick;
	unsetenv("SKARVENDEL_HOST_GAME_SEED");
}

TEST(HostStateTest, ARestoredStateContinuesTickByTickInAnotherProcess)
{
	ExpectTheRestoredStateToGoOnAsItsGame();
}

// Games whose state at tick 100 held what a load alone does not bring back: the hero lying dead (seed 21;
// the save keeps no dead-player mark on its tile), a monster standing in an animation its type lacks (38;
// a load gave it no ticks per frame) and an arrow that had struck the dead hero on its tile (363; it
// struck again after the load).
TEST(HostStateTest, RestoredStatesOfGamesWithADeadHeroAnArrowOrAMissingAnimationGoOnAsTheirGames)
{
	for (const char *seed : { "21", "38", "363" }) {
		SCOPED_TRACE(testing::Message() << "game seed " << seed);
		ExpectTheRestoredStateToGoOnAsItsGame(seed);
	}
}

/// Ticks on until `HashedTicks` game ticks have run, writing the state's hash after each, as the host's
/// script hashes them: a host tick in which the game did not tick adds nothing, one in which it ran more
/// than one tick adds a line that says so.
void WriteHashesOfGameTicks(const std::filesystem::path &path)
{
	std::ofstream out(path);
	int written = 0;
	for (int hostTick = 0; written < HashedTicks && hostTick < 4 * HashedTicks; ++hostTick) {
		const uint32_t before = TotalGameFrames();
		HostTick(50, nullptr);
		const uint32_t ran = TotalGameFrames() - before;
		if (ran == 0)
			continue;
		out << (ran == 1 ? StateHash(TakeState()) : std::to_string(ran) + " ticks in one host tick") << '\n';
		++written;
	}
}

// A state loaded as early as the core takes one, while the game's first level still shows the frames that
// show it first, goes on tick by tick as the game it was taken from: the frames of the level's start owe
// the restored game no ticks to catch up.
TEST(HostStateTest, AStateLoadedAsEarlyAsTheGameTakesOneGoesOnAsItsGame)
{
	test::DataTree tree;
	test::WriteGameDataFolder(tree.Dir("game"), 1);
	const std::filesystem::path stateFile = tree.Dir("states") / "tick-60.state";
	const std::filesystem::path uninterruptedHashes = tree.Dir("states") / "uninterrupted.txt";
	const std::filesystem::path restoredHashes = tree.Dir("states") / "restored.txt";
	fresh_process::RunWithDeadline(std::chrono::seconds(180), [&] {
		test::Args args = test::HeroArgs(tree);
		HostInitConfig config { 7, args.argc(), args.argv(), 640, 480 };
		ASSERT_TRUE(HostInit(&config)) << HostLastError();
		ASSERT_TRUE(test::TickUntilRunning(test::LocalHeroStands));
		Player &hero = *LocalPlayer();
		TriggerList[TriggerCount++] = { hero.position.tile.x, hero.position.tile.y, TriggerTownWarpDown, 2 };
		ASSERT_TRUE(test::TickUntilRunning([&] { return CurrentLevel == 2 && ModeOf(hero) == PlayerMode::Stand; }));
		Ticks(60);
		WriteFile(stateFile, TakeState());
		WriteHashesOfGameTicks(uninterruptedHashes);
		HostShutdown();
	});
	fresh_process::RunWithDeadline(std::chrono::seconds(180), [&] {
		test::Args args = test::HeroArgs(tree, "warrior", "save-restored", "config-restored");
		HostInitConfig config { 7, args.argc(), args.argv(), 640, 480 };
		ASSERT_TRUE(HostInit(&config)) << HostLastError();
		const std::vector<uint8_t> state = ReadFile(stateFile);
		// The load is tried after every host tick from the start; the first one the core takes counts.
		ASSERT_TRUE(test::TickUntil([&] { return HostLoadState(state.data(), static_cast<uint32_t>(state.size())); }));
		EXPECT_EQ(TotalGameFrames(), 0u) << "the game had not ticked";
		EXPECT_EQ(CurrentLevel, 2);
		WriteHashesOfGameTicks(restoredHashes);
		HostShutdown();
	});
	const std::vector<std::string> uninterrupted = test::ReadLines(uninterruptedHashes);
	const std::vector<std::string> restored = test::ReadLines(restoredHashes);
	ASSERT_EQ(uninterrupted.size(), static_cast<std::size_t>(HashedTicks));
	ASSERT_EQ(restored.size(), static_cast<std::size_t>(HashedTicks));
	for (int tick = 0; tick < HashedTicks; ++tick)
		ASSERT_EQ(restored[tick], uninterrupted[tick]) << "tick " << 61 + tick;
}

/// After each of `count` ticks: the state's hash, the hero's tile and every towner's animation step.
std::vector<std::string> TicksInTown(int count)
{
	std::vector<std::string> ticks;
	for (int i = 0; i < count; ++i) {
		HostTick(50, nullptr);
		const Player &hero = *LocalPlayer();
		std::string line = StateHash(TakeState()) + " hero " + std::to_string(hero.position.tile.x) + "," + std::to_string(hero.position.tile.y);
		for (const Towner &towner : Towners)
			line += " " + std::to_string(static_cast<int>(towner.type)) + ":" + std::to_string(towner.animTick) + "/" + std::to_string(towner.animFrame)
			    + "/" + std::to_string(towner.animOrderIndex);
		ticks.push_back(std::move(line));
	}
	return ticks;
}

// A state taken in the town while the hero walks a path longer than the 25 steps a save holds, and
// restored at once, goes on as the game it was taken from: the same state, hero tile and towner animation
// steps tick by tick.
TEST(HostStateTest, AStateTakenOnALongWalkInTheTownGoesOnAsItsGame)
{
	test::DataTree tree;
	test::WriteGameDataFolder(tree.Dir("game"), 1);
	fresh_process::RunWithDeadline(std::chrono::seconds(120), [&] {
		test::Args args = test::HeroArgs(tree, "rogue");
		HostInitConfig config { 7, args.argc(), args.argv(), 640, 480 };
		ASSERT_TRUE(HostInit(&config)) << HostLastError();
		ASSERT_TRUE(test::TickUntilRunning(test::LocalHeroStands));
		ASSERT_EQ(CurrentLevel, 0);
		ASSERT_FALSE(Towners.empty());
		Player &hero = *LocalPlayer();
		ASSERT_GT(MakePlayerWalkPath(hero, { 15, 20 }, true), 25) << "a walk longer than a save's path";
		Ticks(7);
		ASSERT_NE(ModeOf(hero), PlayerMode::Stand) << "the hero is on its way";
		const std::vector<uint8_t> state = TakeState();
		const std::vector<std::string> played = TicksInTown(60);

		ASSERT_TRUE(HostLoadState(state.data(), static_cast<uint32_t>(state.size())));
		const std::vector<std::string> restored = TicksInTown(60);
		for (std::size_t tick = 0; tick < played.size(); ++tick)
			ASSERT_EQ(restored[tick], played[tick]) << "tick " << tick + 1 << " after the state";
		HostShutdown();
	});
}

// The state's hash sees one tile's visible bit and one light's radius; a state whose light and vision
// section has the wrong size is refused naming that section, and the game stays as it was.
TEST(HostStateTest, LightAndVisionAreInTheStateAndABadSectionIsRefused)
{
	test::DataTree tree;
	test::WriteGameDataFolder(tree.Dir("game"), 1);
	const std::string scratch = (tree.Dir("scratch") / "state-copy.sv").string();
	fresh_process::RunWithDeadline(std::chrono::seconds(120), [&] {
		test::Args args = test::HeroArgs(tree);
		HostInitConfig config { 7, args.argc(), args.argv(), 640, 480 };
		ASSERT_TRUE(HostInit(&config)) << HostLastError();
		ASSERT_TRUE(test::TickUntilRunning(test::LocalHeroStands));
		Player &hero = *LocalPlayer();
		TriggerList[TriggerCount++] = { hero.position.tile.x, hero.position.tile.y, TriggerTownWarpDown, 1 };
		ASSERT_TRUE(test::TickUntilRunning([&] { return CurrentLevel == 1 && ModeOf(hero) == PlayerMode::Stand; }));
		Ticks(20);

		const std::string plain = HashNow();
		const auto tile = hero.position.tile;
		DungeonFlagMap[tile.x + 1][tile.y] ^= TileVisible;
		EXPECT_NE(HashNow(), plain) << "one tile's visible bit";
		DungeonFlagMap[tile.x + 1][tile.y] ^= TileVisible;
		ASSERT_GT(ActiveLightCount, 0);
		Light &light = Lights[ActiveLights[0]];
		++light.radius;
		EXPECT_NE(HashNow(), plain) << "one light's radius";
		--light.radius;
		ASSERT_EQ(HashNow(), plain);

		const std::vector<uint8_t> state = TakeState();
		LogCapture log;
		for (const int change : { -1, 1, 1000 }) {
			SCOPED_TRACE(change);
			const std::vector<uint8_t> bad = WithEditedRunFile(state, scratch, [&](std::vector<uint8_t> &run) {
				// The section's size follows the version and the random state.
				uint32_t declared = 0;
				std::memcpy(&declared, run.data() + 8, 4);
				declared += static_cast<uint32_t>(change);
				std::memcpy(run.data() + 8, &declared, 4);
			});
			ASSERT_FALSE(bad.empty());
			EXPECT_FALSE(HostLoadState(bad.data(), static_cast<uint32_t>(bad.size())));
			EXPECT_THAT(log.Lines(), testing::Contains(testing::HasSubstr("HostLoadState: not restored: the light and vision section has")));
			EXPECT_EQ(HashNow(), plain) << "the game stays as it was";
		}
		const std::vector<uint8_t> cut = WithEditedRunFile(state, scratch, [](std::vector<uint8_t> &run) { run.resize(run.size() / 2); });
		EXPECT_FALSE(HostLoadState(cut.data(), static_cast<uint32_t>(cut.size())));
		EXPECT_THAT(log.Lines(), testing::Contains(testing::HasSubstr("the light and vision section is cut short")));
		EXPECT_EQ(HashNow(), plain);
		EXPECT_EQ(CurrentLevel, 1);

		// Refusals leave the game as it is.
		std::vector<uint8_t> junk(32, 7);
		EXPECT_FALSE(HostLoadState(junk.data(), 31));
		EXPECT_FALSE(HostLoadState(junk.data(), 32));
		EXPECT_FALSE(HostLoadState(nullptr, 64));
		EXPECT_EQ(HashNow(), plain);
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
