/*
 * Builds the light contexts that tell a draw where the light level of each frame pixel lies. A
 * view context points into the shared smooth light map, rebuilt first on request; a cell window
 * copies part of such a context into the caller's scratch and points there instead. Contexts hold
 * bare pointers, so the map and the scratch must outlive the draws that use them.
 */
#include "render/tile_light_context.hpp"

#include <algorithm>
#include <cstring>

#include "render/smooth_light_map.hpp"

namespace morvellian {

TileLightContext InitLightContext(const uint8_t *frame, uint16_t framePitch, std::span<const uint8_t> light,
    uint16_t lightWidth, const uint8_t *lightTables, const uint8_t *fullyLit, const uint8_t *fullyDark)
{
	return { frame, framePitch, light.data(), light.size(), lightWidth, lightTables, fullyLit, fullyDark };
}

TileLightContext MakeLightContext(bool build, const ViewLightGeometry &view, const uint8_t *frame, uint16_t framePitch,
    const uint8_t *lightTables, const uint8_t *fullyLit, const uint8_t *fullyDark, const uint8_t (*tileLightMap)[112])
{
	if (build)
		BuildSmoothLightMap(view.firstTile, view.firstTilePixel, view.width, view.height, view.tileRows, view.tileColumns,
		    tileLightMap, view.tilesPerPiece);
	return { frame, framePitch, SmoothLightMap.levels.data(), SmoothLightMap.levels.size(), view.width, lightTables,
		fullyLit, fullyDark };
}

TileLightContext MakeTileLightWindow(bool enable, const TileLightContext &source, Point cell, std::span<uint8_t> scratch)
{
	// A zero width or pitch would be a divisor below.
	if (!enable || source.lightWidth == 0 || source.framePitch == 0)
		return source;
	const int64_t lightWidth = source.lightWidth;
	const int64_t lightRows = static_cast<int64_t>(source.lightSize / source.lightWidth);
	const int64_t x = cell.x;
	const int64_t y = cell.y;
	// Block columns and rows that fall off the map are trimmed: x = -10 gives left = 10 and a
	// window 54 wide.
	const int64_t left = std::max<int64_t>(0, -x);
	const int64_t right = std::max<int64_t>(0, x + 64 - lightWidth);
	const int64_t top = std::max<int64_t>(0, 31 - y);
	const int64_t bottom = std::max<int64_t>(0, y - lightRows + 1);
	if (left + right >= 64 || top + bottom >= 32)
		return source;
	const int64_t width = 64 - left - right;
	const int64_t visibleRows = 32 - top - bottom;
	if (static_cast<uint64_t>(width * visibleRows) > scratch.size())
		return source;

	const int64_t pitch = source.framePitch;
	const int64_t offset = (y - bottom) * pitch + x + left;
	// Frame and light rows differ in length: pitch 768, light width 640 and cell (10, 100) give
	// offset 76810, which is row 100, column 10, so light byte 64010.
	int64_t sourceAt = offset / pitch * lightWidth + offset % pitch;
	uint8_t *window = scratch.data();
	for (int64_t step = 0; step < visibleRows; ++step, sourceAt -= lightWidth) {
		if (sourceAt < 0)
			break;
		const int64_t blockRow = bottom + step;
		uint8_t *out = window + (visibleRows - 1 - step) * width;
		const uint8_t *in = source.lightBase + sourceAt;
		// Block row 20 has an inset of 8, so columns 8 to 55 are copied over the repeated row.
		const int64_t inset = std::max<int64_t>(0, 2 * blockRow - 32);
		// The lowest visible row has no row beneath it: it copies its whole width.
		const int64_t copyFrom = step == 0 ? left : std::max(inset, left);
		const int64_t copyTo = step == 0 ? 63 - right : 63 - std::max(inset, right);
		if (step != 0)
			std::memcpy(out, out + width, static_cast<size_t>(width));
		if (copyFrom <= copyTo)
			std::memcpy(out + (copyFrom - left), in + (copyFrom - left), static_cast<size_t>(copyTo - copyFrom + 1));
	}

	TileLightContext windowContext = source;
	// The frame pointer moves to the window's top-left pixel while framePitch stays, so offsets
	// still split into row and column.
	windowContext.frame = source.frame + offset - pitch * (visibleRows - 1);
	windowContext.lightBase = window;
	windowContext.lightSize = scratch.size();
	windowContext.lightWidth = static_cast<uint16_t>(width);
	return windowContext;
}

} // namespace morvellian
