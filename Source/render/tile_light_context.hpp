#pragma once
// The light context of a tile or sprite draw: where the light tables are, which two of them are the
// fully-lit and fully-dark shortcuts, and where the light level (0 fully lit ... 15 black) of any frame
// pixel is found.
//
// The frame pixel at `frame` + o (o >= 0) has its level at
// `lightBase`[(o / framePitch) x lightWidth + o mod framePitch]: one light row per frame row. The world
// drawing makes one context for the view (`MakeLightContext`, over the smooth light map of
// render/smooth_light_map.hpp) and narrows it for each dungeon cell to a 64 x 32 window
// (`MakeTileLightWindow`) that tile draws and the light-mapped sprite blitters read. A context never owns
// the bytes it points at.
#include <cstddef>
#include <cstdint>
#include <span>

#include "utils/rectangle.hpp"

namespace morvellian {

struct TileLightContext {
	/// The frame pixel that corresponds to light byte 0.
	const uint8_t *frame = nullptr;
	/// Bytes per frame row.
	uint16_t framePitch = 0;
	/// The light levels, one byte per pixel.
	const uint8_t *lightBase = nullptr;
	/// Bytes available at `lightBase`.
	uint64_t lightSize = 0;
	/// Light bytes per light row.
	uint16_t lightWidth = 0;
	/// 16 consecutive 256-byte tables: entry [level x 256 + colour] is the colour at that light level.
	const uint8_t *lightTables = nullptr;
	/// The level-0 and level-15 tables, or null where the light-table builder shapes them differently.
	const uint8_t *fullyLit = nullptr;
	const uint8_t *fullyDark = nullptr;
};

/// How a tile draw's light table relates to the context's shortcuts: the same table as `fullyDark`, else
/// as `fullyLit`, else any other. Only the addresses are compared, never the contents.
enum class TileLightClass : uint8_t {
	FullyDark,
	FullyLit,
	PartiallyLit
};
[[nodiscard]] constexpr TileLightClass ClassifyTileLight(const TileLightContext &context, const uint8_t *lightTable)
{
	if (lightTable == context.fullyDark)
		return TileLightClass::FullyDark;
	if (lightTable == context.fullyLit)
		return TileLightClass::FullyLit;
	return TileLightClass::PartiallyLit;
}

/// The context made of the eight values as given.
[[nodiscard]] TileLightContext InitLightContext(const uint8_t *frame, uint16_t framePitch, std::span<const uint8_t> light,
    uint16_t lightWidth, const uint8_t *lightTables, const uint8_t *fullyLit, const uint8_t *fullyDark);

/// What the world drawing knows of the view when it makes its context.
struct ViewLightGeometry {
	/// The first tile of the world drawing's walk and its pixel position relative to the view's top-left.
	Point firstTile;
	Point firstTilePixel;
	uint16_t width = 0;
	uint16_t height = 0;
	int tileRows = 0;
	int tileColumns = 0;
	/// Tiles stacked in one level piece.
	uint8_t tilesPerPiece = 0;
};

/// The view's context over the current smooth light map; with `build` set the map is rebuilt first from
/// the tile light map (112 x 112, indexed [x][y]). `frame` is the view's top-left pixel.
[[nodiscard]] TileLightContext MakeLightContext(bool build, const ViewLightGeometry &view, const uint8_t *frame,
    uint16_t framePitch, const uint8_t *lightTables, const uint8_t *fullyLit, const uint8_t *fullyDark,
    const uint8_t (*tileLightMap)[112]);

/// Scratch bytes of one cell window.
inline constexpr size_t TileLightWindowSize = 64 * 32;

/// The 64 x 32 light window of the cell whose block has its left column and bottom row at `cell`
/// (relative to the source's `frame`): rows 0..16 of the block copy the source light, the rows above copy
/// only the part inside the floor diamond's upper half and repeat the row beneath outside it. Returns the
/// source unchanged when not enabled, when the block lies outside the source's light map, or when the
/// scratch is too small for the window.
[[nodiscard]] TileLightContext MakeTileLightWindow(bool enable, const TileLightContext &source, Point cell,
    std::span<uint8_t> scratch);

/// The light byte under the frame pixel at `dst`, for the sprite blitters: pixels above the map's first row
/// read its first row, columns past the light width read the row's last column and rows past the last read
/// the last row, so no pixel reads outside the map.
[[nodiscard]] inline const uint8_t *LightMapPixelAddress(const TileLightContext &map, const uint8_t *dst)
{
	const ptrdiff_t o = dst - map.frame;
	const ptrdiff_t w = map.framePitch;
	ptrdiff_t row;
	ptrdiff_t column;
	if (o >= 0) {
		row = o / w;
		column = o % w;
	} else {
		row = 0;
		column = ((o % w) + w) % w;
	}
	const ptrdiff_t stride = map.lightWidth;
	if (column >= stride)
		column = stride - 1;
	const ptrdiff_t rows = stride > 0 ? static_cast<ptrdiff_t>(map.lightSize / static_cast<uint64_t>(stride)) : 0;
	if (row >= rows)
		row = rows - 1;
	return map.lightBase + row * stride + column;
}

} // namespace morvellian
