/*
 * Records tile draws in a single queue, replays them in order, and draws each tile through writers
 * that receive its pixels run by run. In the HD light mode, recording also stores the HD globals
 * of the moment, and the flush puts them back before each draw. Outside that mode a draw uses one
 * light table, or a light level per pixel if this is asked for and the context has a map and
 * tables.
 */
#include "render/tile_renderer.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#include "render/hd_light_tiles.hpp"
#include "render/tile_blend_services.hpp"
#include "render/tile_decode.hpp"
#include "render/tile_pixels.hpp"
#include "options/options.hpp"

namespace morvellian {

namespace {

// Built on first use. The flush clears it but keeps its capacity, so later pushes allocate only
// when they exceed the largest size reached.
std::vector<TileDrawCommand> &Queue()
{
	static std::vector<TileDrawCommand> queue = [] {
		std::vector<TileDrawCommand> q;
		q.reserve(4096);
		return q;
	}();
	return queue;
}

/// Pixels lit through one light table.
template <TileLightClass Class>
struct TableWriter {
	const uint8_t *light;

	SK_TILE_INLINE void Opaque(uint8_t *dst, const uint8_t *src, unsigned n) const
	{
		tile_detail::WriteOpaqueRun<Class>(dst, src, n, light);
	}
	SK_TILE_INLINE void Blended(uint8_t *dst, const uint8_t *src, unsigned n) const
	{
		tile_detail::WriteBlendedRun<Class>(dst, src, n, light);
	}
};

/// Pixels lit by the light context's level under each of them.
struct PerPixelWriter {
	const TileLightContext *context;

	/// The light bytes under a run, or null when the run is not wholly inside the light map.
	[[nodiscard]] const uint8_t *Levels(const uint8_t *dst, unsigned n) const
	{
		const ptrdiff_t offset = dst - context->frame;
		if (offset < 0 || context->framePitch == 0 || context->lightWidth == 0)
			return nullptr;
		const auto row = static_cast<uint64_t>(offset) / context->framePitch;
		const auto column = static_cast<uint64_t>(offset) % context->framePitch;
		const uint64_t at = row * context->lightWidth + column;
		// A run that leaves the map cannot be read directly: in a window 54 wide, 8 pixels from
		// column 50 end at 58, so null is returned and Lit looks up each pixel with clamping.
		if (column + n > context->lightWidth || at + n > context->lightSize)
			return nullptr;
		return context->lightBase + at;
	}
	[[nodiscard]] uint8_t Lit(const uint8_t *levels, const uint8_t *dst, unsigned i, uint8_t colour) const
	{
		const uint8_t level = levels != nullptr ? levels[i] : *LightMapPixelAddress(*context, dst + i);
		// The mask keeps the index inside the 16 tables: level 3 and colour 20 read entry 788.
		return context->lightTables[(level & 15) * 256 + colour];
	}
	SK_TILE_INLINE void Opaque(uint8_t *dst, const uint8_t *src, unsigned n) const
	{
		const uint8_t *levels = Levels(dst, n);
		for (unsigned i = 0; i < n; ++i)
			dst[i] = Lit(levels, dst, i, src[i]);
	}
	SK_TILE_INLINE void Blended(uint8_t *dst, const uint8_t *src, unsigned n) const
	{
		const uint8_t *levels = Levels(dst, n);
		for (unsigned i = 0; i < n; ++i)
			dst[i] = PaletteBlendTable()[dst[i]][Lit(levels, dst, i, src[i])];
	}
};

template <TileKind Kind, TileMask Mask, bool Clipped>
struct ClassicDraw {
	static void Run(const tile_detail::TileDraw &draw, const TileLightContext *perPixel, TileLightClass lightClass,
	    const uint8_t *light)
	{
		if (perPixel != nullptr) {
			PerPixelWriter writer { perPixel };
			tile_detail::DecodeTile<Kind, Mask, Clipped>(writer, draw);
			return;
		}
		// Turns the runtime class into a template argument, so the writer needs no class test per
		// run.
		tile_detail::ForLightClass(lightClass, [&]<TileLightClass Class>() {
			TableWriter<Class> writer { light };
			tile_detail::DecodeTile<Kind, Mask, Clipped>(writer, draw);
		});
	}
};

} // namespace

void RenderTile(const Surface &target, const TileLightContext &light, Point position, TileKind kind,
    const uint8_t *block, int height, TileMask mask, const uint8_t *lightTable, bool perPixelLight)
{
	const std::optional<tile_detail::TileDraw> draw = tile_detail::PrepareTileDraw(target, position, block, height);
	if (!draw)
		return;
	const bool perPixel = perPixelLight && light.lightBase != nullptr && light.lightTables != nullptr;
	tile_detail::DispatchTile<ClassicDraw>(kind, mask, *draw, perPixel ? &light : nullptr, ClassifyTileLight(light, lightTable),
	    lightTable);
}

void QueueTileDraw(const Surface &target, const TileLightContext &light, Point position, TileKind kind,
    const uint8_t *block, int height, TileMask mask, const uint8_t *lightTable)
{
	TileDrawCommand command { target, light, position.x, position.y, kind, 0, 0, 0, 0, block, height, mask, lightTable };
	if (HdLightMode == 1) {
		// The column lights are a flat level or a ramp of 15 levels either way; the first and last entries
		// tell which.
		const auto span = static_cast<uint8_t>(HdColumnLights[31] - HdColumnLights[0]);
		// The byte arithmetic wraps: 0 to 15 gives 15 and mode 1, 15 to 0 gives 241 and mode 2,
		// and both store level 15; a flat 7 gives mode 0 and level 7.
		if (span == 15) {
			command.lightLevel = HdColumnLights[31];
			command.gradientMode = 1;
		} else {
			command.lightLevel = HdColumnLights[0];
			command.gradientMode = span == static_cast<uint8_t>(-15) ? 2 : 0;
		}
		if (kind == TileKind::LeftTriangle || kind == TileKind::RightTriangle) {
			command.opaqueTag = 32;
			command.blendTag = 32;
			// Triangles are stored as flat even when the column lights hold a ramp.
			command.gradientMode = 0;
		} else {
			command.opaqueTag = HdOpaqueTag;
			command.blendTag = HdBlendTag;
		}
	}
	Queue().push_back(command);
}

void FlushTileDrawQueue()
{
	const bool perPixel = *OptionsInstance().Graphics.perPixelLighting;
	// Nothing called in this loop may queue another draw, as growth of the vector would invalidate
	// the iteration.
	for (const TileDrawCommand &command : Queue()) {
		const Point position { command.x, command.y };
		if (HdLightMode == 1) {
			HdOpaqueTag = command.opaqueTag;
			HdBlendTag = command.blendTag;
			BuildHdColumnLights(command.lightLevel, command.gradientMode);
			HdTileLeft = static_cast<int16_t>(command.target.region.x + command.x);
			RenderTileHdLight(command.target, command.light, position, command.kind, command.block, command.height,
			    command.mask, command.lightTable);
		} else {
			RenderTile(command.target, command.light, position, command.kind, command.block, command.height, command.mask,
			    command.lightTable, perPixel);
		}
	}
	Queue().clear();
}

void DrawBlackTile(const Surface &out, Point position)
{
	// Rows go upwards from position.y, each reaching half columns to both sides of x + TileWidth.
	// A row off the surface is skipped rather than ending the loop, since a tile cut at the bottom
	// can still have visible rows above.
	for (int r = 0; r < TriangleTileHeight; ++r) {
		const int y = position.y - r;
		if (y < 0 || y >= out.h())
			continue;
		const int half = TriangleRowWidth(r);
		const int begin = std::max(position.x + TileWidth - half, 0);
		const int end = std::min(position.x + TileWidth + half, out.w());
		if (begin < end)
			std::memset(out.at(begin, y), 0, static_cast<size_t>(end - begin));
	}
}

// The span views the queue itself, so a later push or flush makes it stale.
std::span<const TileDrawCommand> QueuedTileDraws()
{
	return Queue();
}

} // namespace morvellian
