// Blits per second of a 96 x 96 CLX sprite, drawn whole and cut at the left edge.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include <SDL.h>

#include "render/clx_draw.hpp"
#include "fixtures/clx/clx_writer.hpp"

namespace {

using namespace morvellian;

std::vector<uint8_t> MakeSprite()
{
	// The fixed seed gives both benchmarks the same image, so their timings differ only by
	// position.
	std::mt19937 rng(96);
	std::uniform_int_distribution<int> kind(0, 9);
	std::uniform_int_distribution<int> colour(1, 255);
	clx_fixture::Image image { 96, 96, std::vector<uint8_t>(96 * 96) };
	uint8_t current = 1;
	for (uint8_t &p : image.pixels) {
		const int k = kind(rng);
		// Of ten draws, 0-2 write 0, 3-7 repeat the current colour and 8-9 pick a new one from
		// 1-255; the current colour survives gaps of 0, so runs form.
		p = k < 3 ? 0 : (k < 8 ? current : (current = static_cast<uint8_t>(colour(rng))));
	}
	return clx_fixture::EncodeFrame(image, 0);
}

void Blit(benchmark::State &state, int x)
{
	SDL_Surface *sdl = SDL_CreateRGBSurfaceWithFormat(0, 640, 480, 8, SDL_PIXELFORMAT_INDEX8);
	const Surface out(sdl);
	const std::vector<uint8_t> frame = MakeSprite();
	const ClxSprite sprite(frame.data(), static_cast<uint32_t>(frame.size() - 6));
	for (auto _ : state) {
		RenderClxSprite(out, { x, 200 }, sprite);
		// Makes the compiler treat the pixel writes as observed, so the blit isn't optimised away.
		benchmark::ClobberMemory();
	}
	state.SetItemsProcessed(state.iterations());
	SDL_FreeSurface(sdl);
}

void BM_ClxBlitUnclipped(benchmark::State &state)
{
	Blit(state, 100);
}

void BM_ClxBlitClipped(benchmark::State &state)
{
	// Columns 0-29 of the sprite fall left of the surface, leaving 66 of 96 to draw.
	Blit(state, -30);
}

BENCHMARK(BM_ClxBlitUnclipped);
BENCHMARK(BM_ClxBlitClipped);

} // namespace

BENCHMARK_MAIN();
