// Tiles per second of the HD light-mode tile renderer for each of the six tile kinds, drawn whole inside a
// 640 x 480 back buffer, beside the tests' per-pixel reference renderer drawing the same tiles; and the
// time to build the smooth light map of a 1920 x 1080 view.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <utility>
#include <random>
#include <vector>

#include <SDL.h>

#include "core/render/tile_reference.hpp"
#include "render/hd_light_tiles.hpp"
#include "render/smooth_light_map.hpp"

namespace {

using namespace morvellian;
namespace ref = tile_reference;

constexpr int Width = 640;
constexpr int Height = 480;

struct Scene {
	SDL_Surface *sdl = SDL_CreateRGBSurfaceWithFormat(0, Width, Height, 8, SDL_PIXELFORMAT_INDEX8);
	std::vector<uint8_t> tags = std::vector<uint8_t>(static_cast<size_t>(sdl->pitch) * Height);
	std::vector<uint8_t> lights = std::vector<uint8_t>(static_cast<size_t>(sdl->pitch) * Height);
	std::array<uint8_t, 16 * 256> tables {};
	TileLightContext context {};
	std::vector<uint8_t> block;

	explicit Scene(TileKind kind)
	{
		std::mt19937 rng(static_cast<unsigned>(kind) + 1);
		for (uint8_t &t : tables)
			t = static_cast<uint8_t>(rng());
		for (int a = 0; a < 256; ++a)
			for (int b = 0; b < 256; ++b)
				BlendTable[a][b] = static_cast<uint8_t>((a + b) / 2);
		context.lightTables = tables.data();
		context.fullyLit = tables.data();
		context.fullyDark = tables.data() + 15 * 256;
		HdSideBuffers = MakeHdLightSideBuffers(static_cast<uint8_t *>(sdl->pixels), static_cast<uint16_t>(sdl->pitch), tags.data(),
		    lights.data(), tags.size());
		block = ref::RandomBlock(rng, kind);
	}
	~Scene()
	{
		HdSideBuffers = {};
		SDL_FreeSurface(sdl);
	}
};

int HeightOf(TileKind kind)
{
	return kind == TileKind::LeftTriangle || kind == TileKind::RightTriangle ? 31 : 32;
}

TileMask MaskOf(TileKind kind)
{
	switch (kind) {
	case TileKind::TransparentSquare:
	case TileKind::LeftTrapezoid: return TileMask::Left;
	case TileKind::RightTrapezoid: return TileMask::Right;
	default: return TileMask::Solid;
	}
}

/// A partially lit draw: the table is neither shortcut, so every pixel is translated.
void BM_HdLightTile(benchmark::State &state)
{
	const auto kind = static_cast<TileKind>(state.range(0));
	Scene scene(kind);
	const Surface out(scene.sdl);
	const uint8_t *table = scene.tables.data() + 7 * 256;
	int x = 0;
	for (auto _ : state) {
		HdTileLeft = static_cast<int16_t>(x);
		RenderTileHdLight(out, scene.context, { x, 300 }, kind, scene.block.data(), HeightOf(kind), MaskOf(kind), table);
		x = (x + 32) % (Width - 32);
		benchmark::ClobberMemory();
	}
	state.SetItemsProcessed(state.iterations());
}

void BM_ReferenceTile(benchmark::State &state)
{
	const auto kind = static_cast<TileKind>(state.range(0));
	Scene scene(kind);
	const uint8_t *table = scene.tables.data() + 7 * 256;
	std::array<uint8_t, 32> columnLights {};
	const ref::HdBuffers buffers { scene.tags.data(), scene.lights.data(), 1, 2, columnLights.data() };
	int x = 0;
	for (auto _ : state) {
		ref::Draw(static_cast<uint8_t *>(scene.sdl->pixels), scene.sdl->pitch, 0, 0, Width, Height, x, 300, kind,
		    scene.block.data(), HeightOf(kind), MaskOf(kind), ref::Light::PartiallyLit, table, &buffers);
		x = (x + 32) % (Width - 32);
		benchmark::ClobberMemory();
	}
	state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_HdLightTile)->DenseRange(0, 5)->ArgName("kind");
BENCHMARK(BM_ReferenceTile)->DenseRange(0, 5)->ArgName("kind");

/// A dungeon light map with a handful of lights, seen through a 1920 x 1080 view.
void BM_SmoothLightMap1080p(benchmark::State &state)
{
	static uint8_t map[112][112];
	for (int x = 0; x < 112; ++x)
		for (int y = 0; y < 112; ++y) {
			int level = 15;
			for (const auto &[lx, ly] : { std::pair { 40, 40 }, std::pair { 60, 52 }, std::pair { 47, 70 } }) {
				const int d = std::abs(x - lx) + std::abs(y - ly);
				level = std::min(level, d);
			}
			map[x][y] = static_cast<uint8_t>(std::min(level, 15));
		}
	// 1920 / 64 columns and (1080 + 32) / 16 rows of tiles, ten tiles to a piece.
	for (auto _ : state) {
		BuildSmoothLightMap({ 20, 30 }, { 0, -17 }, 1920, 1080, 70, 30, map, 10);
		benchmark::DoNotOptimize(SmoothLightMap.levels.data());
	}
}
BENCHMARK(BM_SmoothLightMap1080p)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
