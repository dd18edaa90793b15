// Milliseconds per whole game frame (`RenderGameFrame`) of the generated test level at 1920 x 1080, at
// zoom 1x and 2x and with per-pixel lighting, and the allocations per frame after the first frames
// ("allocations", counted by the fixture's replaced operator new; the goal is zero).
#include <benchmark/benchmark.h>

#include "engine/back_buffer.hpp"
#include "view/animation.hpp"
#include "view/view_geometry.hpp"
#include "world_view/game_frame.hpp"
#include "fixtures/allocations/allocation_counter.hpp"
#include "fixtures/world/world_fixture.hpp"
#include "host_interface/host_interface.hpp"
#include "options/options.hpp"

namespace {

using namespace morvellian;

void GameFrame(benchmark::State &state)
{
	SetHostRequestedSize(1920, 1080);
	InitEmbeddedDisplay();
	world_fixture::InstallColours();
	OptionsInstance().Graphics.zoomLevel.SetValue(static_cast<int>(state.range(0)));
	OptionsInstance().Graphics.perPixelLighting.SetValue(state.range(1) != 0);
	ComputeViewportGeometry();
	TickFraction = 64;
	world_fixture::TestWorld world;
	world.Install();
	InstallWorldFrame();
	SetGameFrameHooks({ [] { return true; }, [] { return true; }, nullptr, nullptr, nullptr });

	// The first frames size the buffers that later frames reuse.
	for (int i = 0; i < 3; ++i)
		RenderGameFrame();
	const uint64_t before = fixtures::allocation_count();
	int64_t frames = 0;
	for (auto _ : state) {
		RenderGameFrame();
		++frames;
	}
	const uint64_t allocations = fixtures::allocation_count() - before;
	state.counters["allocations"] = benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(frames));

	SetGameFrameHooks({});
	world.Uninstall();
	ShutdownDisplay();
}
BENCHMARK(GameFrame)->Args({ 4, 0 })->Args({ 8, 0 })->Args({ 4, 1 })->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
