// The host's state save and restore of a full dungeon game: the core runs on the synthetic data folder
// with the hero on the cathedral's second level; a save is the size query and the copy of one tick's
// state (the archive written and read back), a restore writes the state back and loads the game.
#include <chrono>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/host_interface/host_ticks.hpp"
#include "embedded_tick_bench.hpp"
#include "host_interface/host_api.hpp"
#include "host_interface/host_interface.hpp"
#include "host_interface/host_state.hpp"
#include "levels/level_grids.hpp"
#include "levels/triggers.hpp"
#include "players/player.hpp"
#include "players/player_modes.hpp"

using namespace morvellian;

namespace {

/// The running dungeon game, started once for all benchmarks.
bool StartDungeonGame()
{
	static bool started = [] {
		if (!bench::StartHostOnSyntheticData(640, 480))
			return false;
		Player &hero = *LocalPlayer();
		TriggerList[TriggerCount++] = { hero.position.tile.x, hero.position.tile.y, TriggerTownWarpDown, 2 };
		if (!test::TickUntilRunning([&] { return CurrentLevel == 2 && ModeOf(hero) == PlayerMode::Stand; }))
			return false;
		for (int i = 0; i < 50; ++i)
			HostTick(50, nullptr);
		return true;
	}();
	return started;
}

void BM_HostSaveState(benchmark::State &state)
{
	if (!StartDungeonGame()) {
		state.SkipWithError("the game did not start");
		return;
	}
	std::vector<uint8_t> buffer;
	for (auto _ : state) {
		InvalidateSavedState();
		const uint32_t size = HostSaveState(nullptr, 0);
		buffer.resize(size);
		if (size == 0 || HostSaveState(buffer.data(), size) != size) {
			state.SkipWithError("no state");
			return;
		}
	}
	state.counters["bytes"] = static_cast<double>(buffer.size());
}
BENCHMARK(BM_HostSaveState)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HostLoadState(benchmark::State &state)
{
	if (!StartDungeonGame()) {
		state.SkipWithError("the game did not start");
		return;
	}
	InvalidateSavedState();
	std::vector<uint8_t> buffer(HostSaveState(nullptr, 0));
	HostSaveState(buffer.data(), static_cast<uint32_t>(buffer.size()));
	for (auto _ : state) {
		if (!HostLoadState(buffer.data(), static_cast<uint32_t>(buffer.size()))) {
			state.SkipWithError("the state was not restored");
			return;
		}
	}
}
BENCHMARK(BM_HostLoadState)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
	return morvellian::bench::RunBenchmarksAndShutdown(std::vector<char *>(argv, argv + argc));
}
