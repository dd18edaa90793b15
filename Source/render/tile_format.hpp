#pragma once
// Dungeon tiles: the six encodings of a 32-column tile block, the four masks that class each drawn pixel
// as opaque or blended, and the clipping of a draw against a surface's region.
//
// A tile is placed by its left column and bottom row (x, y) relative to the region; tile row r (0 at the
// bottom) lands on region row y - r. Every encoding stores its rows bottom-up. `ClipTile` gives the rows
// and columns of a draw that fall inside the region, `TileRowColumns` the columns a row holds,
// `IsTileMaskBlended` the class of a pixel, and `ValidateTileBlock` checks a block before anything draws
// it. The decoders that both tile renderers share are in render/tile_decode.hpp.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "utils/rectangle.hpp"
#include "engine/surface.hpp"

namespace morvellian {

enum class TileKind : uint8_t {
	Square = 0,
	TransparentSquare = 1,
	LeftTriangle = 2,
	RightTriangle = 3,
	LeftTrapezoid = 4,
	RightTrapezoid = 5,
};

enum class TileMask : uint8_t {
	Solid = 0,
	Transparent = 1,
	Right = 2,
	Left = 3,
};

inline constexpr int TileWidth = 32;
inline constexpr int TileMaxHeight = 32;
/// Rows of the two triangle kinds.
inline constexpr int TriangleTileHeight = 31;

/// Blended prefix length of row 0 under `Left` (grows by 2 per row) and opaque prefix length of row 0 under
/// `Right` (shrinks by 2 per row).
inline constexpr int8_t TileMaskLeftStart = -32;
inline constexpr int8_t TileMaskRightStart = 64;

/// Byte sizes of the fixed-size encodings.
inline constexpr size_t SquareTileSize = 1024;
inline constexpr size_t TriangleTileSize = 512;
inline constexpr size_t TrapezoidTileSize = 784;

/// Width of triangle row r (0..30): 2, 4, ..., 32, 30, ..., 2.
[[nodiscard]] constexpr int TriangleRowWidth(int r)
{
	return r < 16 ? 2 * (r + 1) : 2 * (31 - r);
}

/// The present columns [begin, end) of row r of a kind with a fixed layout (every kind but
/// `TransparentSquare`, whose rows are coded as runs and may hold any of the 32 columns).
struct TileColumns {
	int begin;
	int end;
};
[[nodiscard]] constexpr TileColumns TileRowColumns(TileKind kind, int r)
{
	switch (kind) {
	case TileKind::LeftTriangle: return { TileWidth - TriangleRowWidth(r), TileWidth };
	case TileKind::RightTriangle: return { 0, TriangleRowWidth(r) };
	case TileKind::LeftTrapezoid: return r < 16 ? TileColumns { TileWidth - TriangleRowWidth(r), TileWidth } : TileColumns { 0, TileWidth };
	case TileKind::RightTrapezoid: return r < 16 ? TileColumns { 0, TriangleRowWidth(r) } : TileColumns { 0, TileWidth };
	default: return { 0, TileWidth };
	}
}

/// Byte offset of row r in a kind with a fixed layout: the sum of the widths of the rows below it.
[[nodiscard]] constexpr size_t TileRowOffset(TileKind kind, int r)
{
	switch (kind) {
	case TileKind::LeftTriangle:
	case TileKind::RightTriangle:
		// Rows 0..15 hold r (r + 1) bytes before row r; above, 272 minus the rows missing from the top half.
		return r <= 16 ? static_cast<size_t>(r * (r + 1)) : static_cast<size_t>(272 + (r - 16) * (47 - r));
	case TileKind::LeftTrapezoid:
	case TileKind::RightTrapezoid:
		return r <= 16 ? static_cast<size_t>(r * (r + 1)) : static_cast<size_t>(272 + (r - 16) * TileWidth);
	default: return static_cast<size_t>(r) * TileWidth;
	}
}

/// The mask's class of pixel (r, c): true for blended, false for opaque.
[[nodiscard]] constexpr bool IsTileMaskBlended(TileMask mask, int r, int c)
{
	switch (mask) {
	case TileMask::Transparent: return true;
	case TileMask::Right: return c >= TileMaskRightStart - 2 * r;
	case TileMask::Left: return c < TileMaskLeftStart + 2 * r;
	default: return false;
	}
}

/// The visible part of a draw: tile rows bottom <= r < height - top and columns left <= c < 32 - right.
struct TileClip {
	int left;
	int right;
	int top;
	int bottom;
	int width;
	int height;
	bool operator==(const TileClip &) const = default;
};

/// Nothing when no pixel of a draw at `position` with tile height `height` falls inside a region of
/// `regionWidth` x `regionHeight`.
[[nodiscard]] std::optional<TileClip> ClipTile(int regionWidth, int regionHeight, Point position, int height);
[[nodiscard]] inline std::optional<TileClip> ClipTile(const Surface &out, Point position, int height)
{
	return ClipTile(out.w(), out.h(), position, height);
}

/// True when the mask may be applied to the kind: `Solid` and `Transparent` to any of the six kinds,
/// `Right` and `Left` only to a transparent square or the trapezoid of their side.
[[nodiscard]] constexpr bool TileMaskAccepts(TileMask mask, TileKind kind)
{
	switch (mask) {
	case TileMask::Right: return kind == TileKind::TransparentSquare || kind == TileKind::RightTrapezoid;
	case TileMask::Left: return kind == TileKind::TransparentSquare || kind == TileKind::LeftTrapezoid;
	default: return true;
	}
}

/// Ends the program: the mask does not accept the kind.
[[noreturn]] void TileMaskKindMismatch(TileMask mask);

/// Checks a tile block of `size` bytes drawn with up to `height` rows (1..32; the triangles always 31 and
/// the trapezoids 32): a fixed-size block must hold its bytes, and every transparent-square row must cover
/// exactly 32 columns without running past the block. Returns the number of bytes the block uses, or
/// what is wrong.
struct TileBlockCheck {
	size_t size = 0;
	std::string error;
	[[nodiscard]] bool ok() const { return error.empty(); }
};
[[nodiscard]] TileBlockCheck ValidateTileBlock(TileKind kind, const uint8_t *block, size_t size, int height = TileMaxHeight);

} // namespace morvellian
