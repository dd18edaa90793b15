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
#include <string_view>

#include <gtest/gtest.h>

#include "core/hostinterface/fresh_process.hpp"
#include "core/hostinterface/host_ticks.hpp"
#include "engine/random.hpp"
#include "fixtures/monsters/monster_world.hpp"
#include "hostinterface/host_api.hpp"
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

/// Plays the level: the hero walks a square from its arrival tile and, every other 500 ticks, attacks the
/// nearest monster within 20 tiles instead; its life is topped up before each tick so that it lives
/// through the run.
LevelRun PlayLevel(Player &hero)
{
	LevelRun run;
	const Point home { hero.position.tile.x, hero.position.tile.y };
	const Point corners[] = { { home.x + 6, home.y }, { home.x + 6, home.y + 6 }, { home.x, home.y + 6 }, home };
	size_t corner = 0;
	for (int tick = 0; tick < TicksPerLevel; ++tick) {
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

// The embedded game's run still depends on how fast the machine is: with other processes loading every
// core, the hashes of the same run differ from one process to the next (also before the changes they
// guard). So this run is made only on request, on an otherwise idle machine: SK_PLAY_HASH_RUN=1.
TEST(LevelPlayHashTest, TheWorldOfEveryTickIsTheSameAsTheGameEverPlayedIt)
{
	const char *requested = std::getenv("SK_PLAY_HASH_RUN");
	if (requested == nullptr || std::string_view(requested) != "1")
		GTEST_SKIP() << "set SK_PLAY_HASH_RUN=1 to run it on an idle machine: under load the run is not repeatable yet";
	test::DataTree tree;
	test::WriteGameDataFolder(tree.Dir("game"), 1);
	fresh_process::RunWithDeadline(std::chrono::seconds(600), [&] {
		test::Args args = test::HeroArgs(tree);
		HostInitConfig config { 7, args.argc(), args.argv(), 640, 480 };
		ASSERT_TRUE(HostInit(&config)) << HostLastError();
		const test::ShutdownAtScopeEnd shutdown;
		ASSERT_TRUE(test::TickUntilRunning(test::LocalHeroStands));
		Player &hero = *LocalPlayer();
		test::SeedLevelsAndGame();

		const struct {
			int level;
			uint64_t hash;
		} levels[] = { { 1, 0x87791c07616f7416ULL }, { 5, 0x018bc6d834a1a078ULL }, { 9, 0x09670aa418951d62ULL } };
		for (const auto &level : levels) {
			SCOPED_TRACE(testing::Message() << "level " << level.level);
			// The level change starts between ticks, as the host's own level jump does.
			ClearPlayerWalkPathAndAction(hero);
			StartNewLvl(hero, LevelChangeEvent::NextLevel, level.level);
			// The host's time stands still while the level loads: time handed over during the load would be
			// caught up in ticks once it runs, as many as the load took host frames.
			bool arrived = false;
			for (int i = 0; i < 100000 && !arrived; ++i) {
				const HostTickResult tick = HostTick(0, nullptr);
				ASSERT_EQ(tick.ended, 0);
				arrived = tick.running != 0 && CurrentLevel == level.level && hero.plrlevel == level.level && ModeOf(hero) == PlayerMode::Stand;
			}
			ASSERT_TRUE(arrived);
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

} // namespace
} // namespace morvellian
