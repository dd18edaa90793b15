// Long runs of the game's rules on the synthetic data folder: the hero goes down to the cathedral's first
// level, the catacombs' first and the caves' first, and on each walks and fights for 10,000 ticks while the
// other monsters of the level wait where they stand. After every tick the world (the game generator, the
// monsters, the hero, the player, monster, flag and corpse grids and the missiles) is hashed and the hashes
// are folded into one per level; the values were taken from a run of the game as it plays, so a change that
// alters any rule of any tick shows here.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>

#include <gtest/gtest.h>

#include "core/host_interface/fresh_process.hpp"
#include "core/host_interface/host_ticks.hpp"
#include "engine/random.hpp"
#include "game/level_transition.hpp"
#include "fixtures/monsters/monster_world.hpp"
#include "host_interface/host_api.hpp"
#include "levels/level_grids.hpp"
#include "missiles/missile.hpp"
#include "monsters/monster.hpp"
#include "player_actions/level_changes.hpp"
#include "player_actions/walk_paths.hpp"
#include "players/player.hpp"
#include "players/player_map.hpp"
#include "players/player_modes.hpp"

namespace morvellian {
namespace {

constexpr int TicksPerLevel = 10000;

void Mix(uint64_t &hash, uint64_t value)
{
	for (int i = 0; i < 8; ++i) {
		hash ^= (value >> (i * 8)) & 0xFF;
		hash *= 0x100000001B3ULL;
	}
}

void MixBytes(uint64_t &hash, const void *data, size_t size)
{
	const auto *bytes = static_cast<const uint8_t *>(data);
	for (size_t i = 0; i < size; ++i) {
		hash ^= bytes[i];
		hash *= 0x100000001B3ULL;
	}
}

uint64_t WorldHash(const Player &hero)
{
	uint64_t hash = test::MonsterStateHash();
	for (const WorldTilePosition tile : { hero.position.tile, hero.position.future, hero.position.old })
		Mix(hash, static_cast<uint64_t>(tile.x) << 8 | tile.y);
	Mix(hash, static_cast<uint64_t>(static_cast<uint8_t>(hero._pMode)) | static_cast<uint64_t>(hero._pDir) << 8 | static_cast<uint64_t>(static_cast<uint8_t>(hero._pDestAction)) << 16 | static_cast<uint64_t>(hero.plrlevel) << 24);
	Mix(hash, static_cast<uint32_t>(hero._pHitPoints) | static_cast<uint64_t>(static_cast<uint32_t>(hero._pMana)) << 32);
	Mix(hash, hero._pExperience | static_cast<uint64_t>(static_cast<uint32_t>(hero._pGold)) << 32);
	Mix(hash, static_cast<uint64_t>(static_cast<uint8_t>(hero._pAnimInfo.frame)) | static_cast<uint64_t>(static_cast<uint8_t>(hero._pAnimInfo.tickInFrame)) << 8);
	MixBytes(hash, hero._pWalkPath, sizeof(hero._pWalkPath));
	MixBytes(hash, PlayerMap, sizeof(PlayerMap));
	MixBytes(hash, MonsterMap, sizeof(MonsterMap));
	MixBytes(hash, DungeonFlagMap, sizeof(DungeonFlagMap));
	MixBytes(hash, CorpseMap, sizeof(CorpseMap));
	Mix(hash, Missiles.size());
	for (const Missile &missile : Missiles) {
		Mix(hash, static_cast<uint64_t>(missile.missileId) | static_cast<uint64_t>(missile.position.tile.x) << 16 | static_cast<uint64_t>(missile.position.tile.y) << 24);
		Mix(hash, static_cast<uint32_t>(missile.position.traveled.x) | static_cast<uint64_t>(static_cast<uint32_t>(missile.position.traveled.y)) << 32);
	}
	return hash;
}

int Distance(Point a, Point b)
{
	return std::max(std::abs(a.x - b.x), std::abs(a.y - b.y));
}

/// The live monster nearest to the hero within `range` tiles, or -1.
int NearestMonster(const Player &hero, int range)
{
	const Point tile { hero.position.tile.x, hero.position.tile.y };
	int best = -1;
	int bestDistance = range + 1;
	for (size_t i = 0; i < ActiveMonsterCount; ++i) {
		const Monster &monster = Monsters[ActiveMonsters[i]];
		const int distance = Distance(monster.tile(), tile);
		if (monster.life >= 64 && monster.mode != MonsterMode::Death && distance < bestDistance) {
			best = static_cast<int>(ActiveMonsters[i]);
			bestDistance = distance;
		}
	}
	return best;
}

struct LevelRun {
	uint64_t hash = 0xCBF29CE484222325ULL;
	int strikes = 0;
	int steps = 0;
	int hits = 0;
};

/// Plays the level for the given ticks: the hero walks a square from its arrival tile and, every other 500
/// ticks, attacks the nearest monster within 20 tiles instead; its life is topped up before each tick so
/// that it lives through the run.
LevelRun PlayLevel(Player &hero, int ticks = TicksPerLevel)
{
	LevelRun run;
	const Point home { hero.position.tile.x, hero.position.tile.y };
	const Point corners[] = { { home.x + 6, home.y }, { home.x + 6, home.y + 6 }, { home.x, home.y + 6 }, home };
	size_t corner = 0;
	for (int tick = 0; tick < ticks; ++tick) {
		hero._pHitPoints = hero._pMaxHP;
		hero._pHPBase = hero._pMaxHPBase;
		if (ModeOf(hero) == PlayerMode::Stand && DestActionOf(hero) == DestAction::None && hero._pWalkPath[0] == -1) {
			// Spells of 500 ticks: a walk round the square whatever comes, then a hunt.
			const int target = (tick / 500) % 2 == 1 ? NearestMonster(hero, 20) : -1;
			if (target >= 0) {
				SetDestAction(hero, DestAction::AttackMonster);
				hero._pDestParam1 = target;
			} else {
				MakePlayerWalkPath(hero, corners[corner], true);
				corner = (corner + 1) % std::size(corners);
			}
		}
		const PlayerMode before = ModeOf(hero);
		HostTick(50, nullptr);
		const PlayerMode after = ModeOf(hero);
		run.strikes += before != PlayerMode::Attack && after == PlayerMode::Attack ? 1 : 0;
		run.steps += before != PlayerMode::WalkNorth && after == PlayerMode::WalkNorth ? 1 : 0;
		run.steps += before != PlayerMode::WalkSouth && after == PlayerMode::WalkSouth ? 1 : 0;
		run.steps += before != PlayerMode::WalkSideways && after == PlayerMode::WalkSideways ? 1 : 0;
		run.hits += before != PlayerMode::GotHit && after == PlayerMode::GotHit ? 1 : 0;
		Mix(run.hash, WorldHash(hero));
	}
	return run;
}

/// Sends the hero to the level as the host's own level jump does (between ticks) and ticks until the level
/// runs with the hero standing on it. The host's time stands still meanwhile: time handed over during the
/// load would be caught up in ticks once it runs. `beforeHandOff`, when given, runs before every hand-off.
bool GoToLevel(Player &hero, int level, void (*beforeHandOff)() = nullptr)
{
	ClearPlayerWalkPathAndAction(hero);
	StartNewLvl(hero, LevelChangeEvent::NextLevel, level);
	for (int i = 0; i < 100000; ++i) {
		if (beforeHandOff != nullptr)
			beforeHandOff();
		const HostTickResult tick = HostTick(0, nullptr);
		if (tick.ended != 0)
			return false;
		if (tick.running != 0 && CurrentLevel == level && hero.plrlevel == level && ModeOf(hero) == PlayerMode::Stand)
			return true;
	}
	return false;
}

/// Starts the embedded core with the hero in the town, its levels and game sequence seeded; false (with a
/// failed assertion) when it did not start.
bool StartInTown(const test::DataTree &tree, std::string_view save, std::string_view config)
{
	test::FixSoloGameSeed();
	test::Args args = test::HeroArgs(tree, "warrior", save, config);
	HostInitConfig init { 7, args.argc(), args.argv(), 640, 480 };
	if (!HostInit(&init)) {
		ADD_FAILURE() << HostLastError();
		return false;
	}
	if (!test::TickUntilRunning(test::LocalHeroStands)) {
		ADD_FAILURE() << "the hero did not come to stand in the town";
		return false;
	}
	test::SeedLevelsAndGame();
	return true;
}

TEST(LevelPlayHashTest, TheWorldOfEveryTickIsTheSameAsTheGameEverPlayedIt)
{
	test::DataTree tree;
	test::WriteGameDataFolder(tree.Dir("game"), 1);
	fresh_process::RunWithDeadline(std::chrono::seconds(600), [&] {
		const test::ShutdownAtScopeEnd shutdown;
		ASSERT_TRUE(StartInTown(tree, "save", "config"));
		Player &hero = *LocalPlayer();

		// Recorded with the game's rules as they stand (automatic pickup, theme-room monsters, the walk's
		// straight steps, the corpses finished deaths lay, walks no idle pad stick stops, a level's ticks counted
		// from the moment it is shown); a change of the rules records them anew, a change of speed never does.
		const struct {
			int level;
			uint64_t hash;
		} levels[] = { { 1, 0xfb6ee6fc13fb59a1ULL }, { 5, 0x5fb2b018ccc7fdb5ULL }, { 9, 0x15172057217243ffULL } };
		for (const auto &level : levels) {
			SCOPED_TRACE(testing::Message() << "level " << level.level);
			ASSERT_TRUE(GoToLevel(hero, level.level));
			ASSERT_GT(ActiveMonsterCount, 4U);
			const LevelRun run = PlayLevel(hero);
			// It was play: the hero walked, struck and was struck.
			EXPECT_GT(run.steps, 10);
			EXPECT_GT(run.strikes, 5);
			EXPECT_GT(run.hits, 0);
			std::printf("level %d: hash %016llx, %d steps, %d strikes, %d hits\n", level.level, static_cast<unsigned long long>(run.hash), run.steps,
			    run.strikes, run.hits);
			EXPECT_EQ(run.hash, level.hash);
		}
	});
}

LevelLoader gameLoader = nullptr;

/// The game's level load, with the load thread held up before and after it.
std::expected<void, std::string> LaggingLoad(bool firstLoad, uint8_t entry)
{
	std::this_thread::sleep_for(std::chrono::milliseconds(150));
	std::expected<void, std::string> loaded = gameLoader(firstLoad, entry);
	std::this_thread::sleep_for(std::chrono::milliseconds(150));
	return loaded;
}

/// The host's hand-off held up, so that the load thread runs ahead of the game thread's loading screen.
void LaggingHost()
{
	std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// The level load runs on its own thread beside the game thread's loading screen, and the host hands the
// game thread its turns: how these interleave changes how many frames the loading screen takes, which
// must not change the game. The same play on the cathedral's first level, once with the load thread
// lagging behind its loading screen and once with the host lagging behind the load, gives the same world
// tick by tick.
TEST(LevelPlayHashTest, TheWorldDoesNotDependOnHowTheLevelLoadIsTimed)
{
	test::DataTree tree;
	test::WriteGameDataFolder(tree.Dir("game"), 1);
	const std::filesystem::path results = tree.Dir("results");
	const struct {
		const char *name;
		bool lagLoad;
		void (*beforeHandOff)();
	} timings[] = { { "lagging-load", true, nullptr }, { "lagging-host", false, LaggingHost } };
	for (const auto &timing : timings) {
		SCOPED_TRACE(timing.name);
		fresh_process::RunWithDeadline(std::chrono::seconds(300), [&] {
			const test::ShutdownAtScopeEnd shutdown;
			ASSERT_TRUE(StartInTown(tree, std::string("save-") + timing.name, std::string("config-") + timing.name));
			if (timing.lagLoad)
				gameLoader = SetLevelLoader(LaggingLoad);
			Player &hero = *LocalPlayer();
			ASSERT_TRUE(GoToLevel(hero, 1, timing.beforeHandOff));
			const LevelRun run = PlayLevel(hero, 1000);
			EXPECT_GT(run.steps, 10);
			std::ofstream(results / timing.name) << run.hash;
		});
	}
	uint64_t hashes[2] = {};
	for (size_t i = 0; i < std::size(timings); ++i) {
		std::ifstream in(results / timings[i].name);
		ASSERT_TRUE(in >> hashes[i]) << timings[i].name;
	}
	EXPECT_EQ(hashes[0], hashes[1]);
}

} // namespace
} // namespace morvellian
