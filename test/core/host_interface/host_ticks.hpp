#pragma once
// Runs of the embedded core tick by tick, as the host drives it.
#include <cstdlib>
#include <string_view>

#include "core/game/game_test_support.hpp"
#include "engine/random.hpp"
#include "fixtures/datatree/data_tree.hpp"
#include "fixtures/gamedata/game_data.hpp"
#include "host_interface/host_api.hpp"
#include "levels/level_grids.hpp"
#include "players/player.hpp"
#include "players/player_modes.hpp"

namespace morvellian::test {

/// The command line of an embedded core that plays the tree's game folder as Aria of the given class,
/// saving and keeping its settings in the tree's named folders. The game folder holds the expansion, so the
/// expansion is named: without it the start would ask which game to play.
inline Args HeroArgs(const DataTree &tree, std::string_view heroClass = "warrior", std::string_view save = "save", std::string_view config = "config")
{
	return Args({ "--ashmourn", "--data-dir", tree.Folder("game"), "--save-dir", tree.Folder(save), "--config-dir", tree.Folder(config), "--host-hero", "Aria",
	    "--host-class", std::string(heroClass), "--host-assets-dir", ShippedAssetsFolder().string() });
}

/// A solo game takes a game seed of its own in every run, and with it its quests and its levels; a test
/// that compares runs, or plays the levels a recorded value was taken from, gives the run this one (71
/// leaves out the banner quest, whose level's way down the synthetic data's banner piece does not hold).
/// Called in the child process, before `HostInit`.
inline void FixSoloGameSeed(const char *seed = "71")
{
	setenv("SKARVENDEL_HOST_GAME_SEED", seed, 1);
}

/// Shuts the embedded core down when its scope ends, also when an assertion ends the run early.
struct ShutdownAtScopeEnd {
	ShutdownAtScopeEnd() = default;
	ShutdownAtScopeEnd(const ShutdownAtScopeEnd &) = delete;
	ShutdownAtScopeEnd &operator=(const ShutdownAtScopeEnd &) = delete;
	~ShutdownAtScopeEnd() { HostShutdown(); }
};

/// Ticks the core 50 ms at a time until the predicate holds; false after `limit` ticks or when the game
/// ended. While a level transition runs, its load thread goes on building the next level during the
/// host's turn: a predicate that reads or changes the level or its players waits with `TickUntilRunning`.
template <typename Predicate>
bool TickUntil(Predicate done, int limit = 400)
{
	for (int i = 0; i < limit; ++i) {
		if (done())
			return true;
		if (HostTick(50, nullptr).ended != 0)
			return false;
	}
	return done();
}

/// Ticks until a level runs (no transition is under way) and the predicate holds; false after `limit`
/// ticks or when the game ended.
template <typename Predicate>
bool TickUntilRunning(Predicate done, int limit = 400)
{
	for (int i = 0; i < limit; ++i) {
		const HostTickResult tick = HostTick(50, nullptr);
		if (tick.ended != 0)
			return false;
		if (tick.running != 0 && done())
			return true;
	}
	return false;
}

/// The local hero is in the game and stands: a started game's first still moment.
inline bool LocalHeroStands()
{
	const Player *hero = LocalPlayer();
	return hero != nullptr && hero->_pActive && ModeOf(*hero) == PlayerMode::Stand;
}

/// Seeds every level's layout and the game's sequence from here on, the same in every run.
inline void SeedLevelsAndGame(uint32_t levelSeedBase = 0x5EED0000U)
{
	for (uint32_t i = 0; i < 24; ++i) {
		LevelSeeds.seeds[i] = levelSeedBase + i * 977U;
		LevelSeeds.generated[i] = false;
	}
	SetGameRandomSeed(4711);
}

} // namespace morvellian::test
