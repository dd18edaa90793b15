// The cost of keeping the host's interface layer current, at 640 x 480 and the host's 1280 x 720: a still
// layer, a 64 x 64 square changed per frame, and the whole layer changed per frame.
//   BM_PresentedFrame: the core's work per presented frame on one thread (the layer update in
//     `GameThreadYield`, then the host's `HostGetFrame`).
//   BM_CoreTick: one whole host tick of a core that presents a frame per tick (`HostTick` with the hand-off
//     to the game thread and back, then `HostGetFrame`). One core per process, so the size is changed by
//     the core between benchmarks.
// Run a release build: host_interface_bench --benchmark_counters_tabular=true
#include <algorithm>
#include <atomic>
#include <cstring>

#include <benchmark/benchmark.h>

#include "engine/back_buffer.hpp"
#include "fixtures/test_host/test_host.hpp"
#include "host_interface/host_api.hpp"
#include "host_interface/host_frame.hpp"
#include "host_interface/host_interface.hpp"

namespace morvellian {
namespace {

void DrawStartFrame()
{
	SDL_Color colours[256];
	for (int i = 0; i < 256; ++i)
		colours[i] = { static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 3), 255 };
	SDL_SetPaletteColors(GetPaletteObject(), colours, 0, 256);
	SDL_Surface *surface = GetBackBufferSdlSurface();
	for (int y = 0; y < surface->h; ++y)
		for (int x = 0; x < surface->w; ++x)
			static_cast<uint8_t *>(surface->pixels)[y * surface->pitch + x] = static_cast<uint8_t>(x ^ y);
}

void SetUpSurface(int width, int height)
{
	SetHostRequestedSize(width, height);
	InitEmbeddedDisplay();
	DrawStartFrame();
	UpdateHostUiLayer();
	HostGetFrame();
}

/// Draws a side x side square (the whole surface when side is larger than it) at a place that moves from
/// call to call, and records it as touched, as drawing that knows its rectangle does (the modal frame's
/// cursor, the load bar).
void ChangeSquare(int side, uint8_t value)
{
	const Surface out = GetBackBufferForMarkedDrawing();
	const int w = std::min(side, out.w()), h = std::min(side, out.h());
	const int x0 = (value * 37) % (out.w() - w + 1), y0 = (value * 11) % (out.h() - h + 1);
	for (int y = y0; y < y0 + h; ++y)
		std::memset(out.at(x0, y), value, static_cast<size_t>(w));
	MarkBackBufferTouched({ x0, y0, w, h });
}

void BM_PresentedFrame(benchmark::State &state)
{
	SetUpSurface(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
	const int side = static_cast<int>(state.range(2));
	uint8_t value = 0;
	for (auto _ : state) {
		if (side != 0)
			ChangeSquare(side, ++value);
		GameThreadYield(); // not the game thread: the layer update only
		benchmark::DoNotOptimize(HostGetFrame()->uiDirtyWidth);
	}
	ShutdownDisplay();
}

// The core's side of BM_CoreTick: the size and the changed square the host side asks for.
std::atomic<int> requestedWidth { 640 }, requestedHeight { 480 }, requestedSide { 0 };

int TickingCore(int, char **)
{
	int width = 0, height = 0;
	uint8_t value = 0;
	for (;;) {
		if (width != requestedWidth || height != requestedHeight) {
			width = requestedWidth;
			height = requestedHeight;
			SetHostRequestedSize(width, height);
			InitEmbeddedDisplay();
			DrawStartFrame();
		}
		if (const int side = requestedSide; side != 0)
			ChangeSquare(side, ++value);
		CountGameFrame();
		PresentFrame();
	}
}

void BM_CoreTick(benchmark::State &state)
{
	static test_host::TestHost host;
	static const bool started = [] {
		test_host::SetCoreScript(TickingCore);
		return host.Start({ "bench" });
	}();
	if (!started) {
		state.SkipWithError(HostLastError());
		return;
	}
	requestedWidth = static_cast<int>(state.range(0));
	requestedHeight = static_cast<int>(state.range(1));
	requestedSide = static_cast<int>(state.range(2));
	for (int i = 0; i < 3; ++i) {
		host.Tick();
		HostGetFrame();
	}
	for (auto _ : state) {
		host.Tick();
		benchmark::DoNotOptimize(HostGetFrame()->uiDirtyWidth);
	}
}

void Sizes(benchmark::internal::Benchmark *b)
{
	b->ArgNames({ "w", "h", "side" });
	for (const auto &[w, h] : { std::pair { 640, 480 }, std::pair { 1280, 720 } })
		for (const int side : { 0, 64, 100000 })
			b->Args({ w, h, side });
}

BENCHMARK(BM_PresentedFrame)->Apply(Sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CoreTick)->Apply(Sizes)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
} // namespace morvellian

int main(int argc, char **argv)
{
	SDL_LogSetAllPriority(SDL_LOG_PRIORITY_WARN);
	benchmark::Initialize(&argc, argv);
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	return 0;
}
