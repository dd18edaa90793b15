/*
 * Works out the visible part of a tile draw, reports a mask and kind that do not fit, and checks
 * tile blocks. The functions share no state. The block check follows the same run coding that the
 * row decoder reads without knowing the block's size, so the two must change together.
 */
#include "render/tile_format.hpp"

#include <fmt/format.h>

#include "engine/fatal_error.hpp"

namespace morvellian {

std::optional<TileClip> ClipTile(int regionWidth, int regionHeight, Point position, int height)
{
	const int64_t x = position.x;
	const int64_t y = position.y;
	const int64_t h = height;
	// Row r lands on y - r, so only rows 0 to y can be visible: y = 5 with h = 32 cuts 26 top
	// rows. The 64-bit sums cannot overflow for positions near the int limits.
	const int64_t top = y + 1 < h ? h - (y + 1) : 0;
	const int64_t bottom = y + 1 > regionHeight ? y + 1 - regionHeight : 0;
	const int64_t left = x < 0 ? -x : 0;
	const int64_t right = x + TileWidth > regionWidth ? x + TileWidth - regionWidth : 0;
	const int64_t width = TileWidth - left - right;
	const int64_t visible = h - top - bottom;
	// A draw wholly outside has cuts of at least its own size; leaving here keeps huge values from
	// the narrowing casts.
	if (width <= 0 || visible <= 0)
		return std::nullopt;
	return TileClip { static_cast<int>(left), static_cast<int>(right), static_cast<int>(top), static_cast<int>(bottom),
		static_cast<int>(width), static_cast<int>(visible) };
}

void TileMaskKindMismatch(TileMask mask)
{
	if (mask == TileMask::Left)
		FatalError("Given mask can only be applied to TransparentSquare or LeftTrapezoid tiles");
	FatalError("Given mask can only be applied to TransparentSquare or RightTrapezoid tiles");
}

TileBlockCheck ValidateTileBlock(TileKind kind, const uint8_t *block, size_t size, int height)
{
	const auto fixedSize = [&](size_t needed) -> TileBlockCheck {
		if (size < needed)
			return { 0, fmt::format("tile block of kind {} holds {} bytes, needs {}", static_cast<int>(kind), size, needed) };
		return { needed, {} };
	};
	switch (kind) {
	case TileKind::Square:
		if (height < 1 || height > TileMaxHeight)
			return { 0, fmt::format("tile height {} is outside 1..32", height) };
		return fixedSize(static_cast<size_t>(height) * TileWidth);
	case TileKind::LeftTriangle:
	case TileKind::RightTriangle:
		return fixedSize(TriangleTileSize);
	case TileKind::LeftTrapezoid:
	case TileKind::RightTrapezoid:
		return fixedSize(TrapezoidTileSize);
	case TileKind::TransparentSquare: break;
	default: return { 0, fmt::format("unknown tile kind {}", static_cast<int>(kind)) };
	}
	if (height < 1 || height > TileMaxHeight)
		return { 0, fmt::format("tile height {} is outside 1..32", height) };
	size_t at = 0;
	for (int r = 0; r < height; ++r) {
		int column = 0;
		while (column < TileWidth) {
			if (at >= size)
				return { 0, fmt::format("transparent tile row {} ends before its 32 columns", r) };
			const auto control = static_cast<int8_t>(block[at++]);
			// A zero byte covers no column but still uses input, so the loop ends at the size
			// check at the latest.
			const int count = control > 0 ? control : -control;
			if (column + count > TileWidth)
				return { 0, fmt::format("transparent tile row {} runs past column 32", r) };
			if (control > 0) {
				// Here at never exceeds size, so the subtraction cannot wrap.
				if (size - at < static_cast<size_t>(count))
					return { 0, fmt::format("transparent tile row {} ends inside a run of pixels", r) };
				at += static_cast<size_t>(count);
			}
			column += count;
		}
	}
	// Bytes after the last row are accepted, and the count returned leaves them out.
	return { at, {} };
}

} // namespace morvellian
