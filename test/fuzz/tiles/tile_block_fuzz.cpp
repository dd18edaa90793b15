// Fuzzes the dungeon tile blocks: the block check, and for every block it accepts, drawing it with each
// renderer at an arbitrary position and region of a surface. A block that passes the check must be read
// only within its bytes (the block is copied into a buffer of exactly its size) and must write only
// inside the region (every byte outside it is checked).
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <SDL.h>

#include "engine/blend_tables.hpp"
#include "render/hd_light_tiles.hpp"
#include "render/tile_format.hpp"
#include "render/tile_renderer.hpp"

using namespace morvellian;

namespace {

// The first nine input bytes choose the kind, mask, height, position, region and light table, and
// the rest is the block. A block that fails the check ends the input there. An accepted one is
// drawn three times over pixels and tags filled with the canary, and only then are both buffers
// compared outside the region. One scene serves every input, so the fill has to come before the
// draws.
constexpr int Width = 80;
constexpr int Height = 70;
constexpr uint8_t Canary = 0xA5;

struct Scene {
	// Must stay the first member: the vectors below take their size from its pitch, which can be
	// wider than Width.
	SDL_Surface *sdl = SDL_CreateRGBSurfaceWithFormat(0, Width, Height, 8, SDL_PIXELFORMAT_INDEX8);
	std::vector<uint8_t> tags = std::vector<uint8_t>(static_cast<size_t>(sdl->pitch) * Height);
	std::vector<uint8_t> lights = std::vector<uint8_t>(static_cast<size_t>(sdl->pitch) * Height);
	std::vector<uint8_t> levels = std::vector<uint8_t>(static_cast<size_t>(sdl->pitch) * Height, 3);
	std::array<uint8_t, 16 * 256> tables {};
	Scene()
	{
		for (size_t i = 0; i < tables.size(); ++i)
			tables[i] = static_cast<uint8_t>(i * 7);
	}
};

// Right and Left are returned just for the kinds named beside them; other kinds fall back to
// parity, so choice 2 with a LeftTriangle gives Solid and 3 gives Transparent.
TileMask AcceptedMask(TileKind kind, uint8_t choice)
{
	if (choice % 4 == 2 && (kind == TileKind::TransparentSquare || kind == TileKind::RightTrapezoid))
		return TileMask::Right;
	if (choice % 4 == 3 && (kind == TileKind::TransparentSquare || kind == TileKind::LeftTrapezoid))
		return TileMask::Left;
	return choice % 2 == 0 ? TileMask::Solid : TileMask::Transparent;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size < 9)
		return 0;
	static Scene scene;
	const auto kind = static_cast<TileKind>(data[0] % 6);
	const TileMask mask = AcceptedMask(kind, data[1]);
	// Triangles and trapezoids have one fixed height; other kinds get 1 to 32 rows, so a data[2]
	// of 40 gives 9.
	const int height = kind == TileKind::LeftTriangle || kind == TileKind::RightTriangle ? 31
	    : kind == TileKind::LeftTrapezoid || kind == TileKind::RightTrapezoid            ? 32
	                                                                                     : 1 + data[2] % 32;
	// The bytes are read as signed, so 200 becomes -56 and tiles can start left of or above the
	// region.
	const Point position { static_cast<int8_t>(data[3]) % 60, static_cast<int8_t>(data[4]) % 90 };
	// Always within the surface: the right edge is at most 19 + 60 = 79 and the bottom 19 + 50 =
	// 69.
	const SDL_Rect region { data[5] % 20, data[6] % 20, 1 + data[7] % 60, 1 + data[8] % 50 };

	const TileBlockCheck check = ValidateTileBlock(kind, data + 9, size - 9, height);
	if (!check.ok())
		return 0;
	const auto block = std::make_unique<uint8_t[]>(check.size);
	std::memcpy(block.get(), data + 9, check.size);

	SDL_Surface *sdl = scene.sdl;
	auto *pixels = static_cast<uint8_t *>(sdl->pixels);
	const size_t bytes = static_cast<size_t>(sdl->pitch) * Height;
	std::memset(pixels, Canary, bytes);
	std::memset(scene.tags.data(), Canary, bytes);
	const Surface out(sdl, region);
	const TileLightContext context { pixels, static_cast<uint16_t>(sdl->pitch), scene.levels.data(), scene.levels.size(),
		static_cast<uint16_t>(sdl->pitch), scene.tables.data(), scene.tables.data(), scene.tables.data() + 15 * 256 };
	HdSideBuffers = MakeHdLightSideBuffers(pixels, static_cast<uint16_t>(sdl->pitch), scene.tags.data(), scene.lights.data(), bytes);
	HdTileLeft = static_cast<int16_t>(region.x + position.x);

	// The remainder keeps all 256 entries inside the 16 tables: a data[2] of 40 picks table 8, at
	// offset 2048.
	const uint8_t *light = scene.tables.data() + (data[2] % 16) * 256;
	RenderTile(out, context, position, kind, block.get(), height, mask, light, false);
	RenderTile(out, context, position, kind, block.get(), height, mask, light, true);
	RenderTileHdLight(out, context, position, kind, block.get(), height, mask, light);

	for (int y = 0; y < Height; ++y) {
		for (int x = 0; x < Width; ++x) {
			const bool inside = x >= region.x && x < region.x + region.w && y >= region.y && y < region.y + region.h;
			// Steps rows by the pitch, as the surface does, since rows may be padded beyond Width.
			const size_t at = static_cast<size_t>(y) * sdl->pitch + x;
			if (!inside && (pixels[at] != Canary || scene.tags[at] != Canary))
				__builtin_trap();
		}
	}
	return 0;
}
