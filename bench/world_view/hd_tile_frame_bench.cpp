// Milliseconds per town frame of the generated test level at 1920 x 1080 in the render mode "HD 2D", with
// the HD tile quads of every piece listed and the draw-order buffer kept up to the hand-off to the host
// (argument 1), against the same classic frame without HD tiles (argument 0), and the allocations per
// frame after the first frames (the goal is zero).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "engine/back_buffer.hpp"
#include "engine/lifecycle.hpp"
#include "fixtures/allocations/allocation_counter.hpp"
#include "fixtures/world/world_fixture.hpp"
#include "host_interface/hd_frame_record.hpp"
#include "host_interface/host_interface.hpp"
#include "levels/level_grids.hpp"
#include "options/options.hpp"
#include "level_mesh/hd_pack.hpp"
#include "level_mesh/hd_tiles.hpp"
#include "view/animation.hpp"
#include "view/view_geometry.hpp"
#include "world_view/game_frame.hpp"

namespace {

using namespace morvellian;

uint32_t Mode = 2;
uint32_t CurrentMode()
{
	return Mode;
}

/// A pack whose town description replaces the floor and cell of every piece number in use.
std::filesystem::path WritePack()
{
	const std::filesystem::path pack = std::filesystem::temp_directory_path() / ("bench_hd_tiles_" + std::to_string(::getpid()));
	std::filesystem::create_directories(pack);
	std::ofstream(pack / "sprites.txt") << "\n";
	std::ofstream description(pack / "tiles-town.txt");
	description << "scale 2\natlas 0 tiles/town.png 4096 4096\n";
	for (int piece = 0; piece < 2048; ++piece) {
		const int x = piece % 32 * 128;
		const int y = piece / 32 * 64;
		description << "piece " << piece << " floor 0 " << x << ' ' << y << " 128 64 0 -32\n";
		description << "piece " << piece << " cell 0 " << x << ' ' << y << " 128 64 0 -96\n";
	}
	return pack;
}

void HdTileFrame(benchmark::State &state)
{
	const bool hdTiles = state.range(0) != 0;
	const std::filesystem::path pack = WritePack();
	SetHostRequestedSize(1920, 1080);
	InitEmbeddedDisplay();
	world_fixture::InstallColours();
	OptionsInstance().Graphics.zoomLevel.SetValue(4);
	ComputeViewportGeometry();
	TickFraction = 64;
	world_fixture::TestWorld world;
	world.Install();
	InstallWorldFrame();
	SetGameFrameHooks({ [] { return true; }, [] { return true; }, nullptr, nullptr, nullptr });
	CurrentLevelType = DTYPE_TOWN;
	EmbeddedFlag = true;
	Mode = hdTiles ? 2 : 1;
	SetHostRenderModeSource(CurrentMode);
	SelectHdPack(hdTiles ? pack.string() : std::string(), !hdTiles);

	const auto frame = [] {
		RenderGameFrame();
		PrepareHdFrame(true);
	};
	for (int i = 0; i < 3; ++i)
		frame();
	if (hdTiles && GetHdTileQuads().empty())
		state.SkipWithError("no HD tile quads were listed");
	const uint64_t before = fixtures::allocation_count();
	int64_t frames = 0;
	for (auto _ : state) {
		frame();
		++frames;
	}
	state.counters["allocations"] = benchmark::Counter(static_cast<double>(fixtures::allocation_count() - before) / static_cast<double>(frames));
	state.counters["quads"] = static_cast<double>(GetHdTileQuads().size());

	ResetHdFrameState();
	SelectHdPack("", true);
	SetHostRenderModeSource(nullptr);
	EmbeddedFlag = false;
	SetGameFrameHooks({});
	world.Uninstall();
	ShutdownDisplay();
	std::filesystem::remove_all(pack);
}
BENCHMARK(HdTileFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
