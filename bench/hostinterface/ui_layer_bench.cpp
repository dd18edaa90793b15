// The cost of keeping the host's interface layer current: one presented frame converts the 8-bit surface
// through its palette and compares it with the layer.
#include <cstring>

#include <benchmark/benchmark.h>

#include "engine/back_buffer.hpp"
#include "hostinterface/host_api.hpp"
#include "hostinterface/host_frame.hpp"
#include "hostinterface/host_interface.hpp"

namespace morvellian {
namespace {

// Measures the interface layer's update with the surface left alone and with all its pixels
// rewritten before each update. Both benchmarks start from the same palette and pattern, and the
// setup runs one update itself so that the first one falls outside the timed loop.
void SetUpSurface(int width, int height)
{
	SetHostRequestedSize(width, height);
	InitEmbeddedDisplay();
	SDL_Color colours[256];
	for (int i = 0; i < 256; ++i)
		colours[i] = { static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 3), 255 };
	SDL_SetPaletteColors(GetPaletteObject(), colours, 0, 256);
	SDL_Surface *surface = GetBackBufferSdlSurface();
	for (int y = 0; y < height; ++y)
		for (int x = 0; x < width; ++x)
			static_cast<uint8_t *>(surface->pixels)[y * surface->pitch + x] = static_cast<uint8_t>(x ^ y);
	UpdateHostUiLayer();
}

void BM_UnchangedFrame(benchmark::State &state)
{
	SetUpSurface(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
	for (auto _ : state) {
		UpdateHostUiLayer();
		benchmark::DoNotOptimize(HostGetFrame()->uiSerial);
	}
	ShutdownDisplay();
}
BENCHMARK(BM_UnchangedFrame)->Args({ 640, 480 })->Args({ 1920, 1080 });

void BM_ChangedFrame(benchmark::State &state)
{
	SetUpSurface(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
	SDL_Surface *surface = GetBackBufferSdlSurface();
	uint8_t value = 0;
	for (auto _ : state) {
		// Pitch times height covers any row padding too. The value wraps from 255 to 0, so each
		// fill differs from the one before it, and the fill's own time is part of the result.
		std::memset(surface->pixels, ++value, static_cast<size_t>(surface->pitch) * surface->h);
		UpdateHostUiLayer();
		benchmark::DoNotOptimize(HostGetFrame()->uiDirtyWidth);
	}
	ShutdownDisplay();
}
BENCHMARK(BM_ChangedFrame)->Args({ 640, 480 })->Args({ 1920, 1080 });

} // namespace
} // namespace morvellian

BENCHMARK_MAIN();
