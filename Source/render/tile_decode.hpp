#pragma once
// The row decoder that both tile renderers share: walks the visible rows of a clipped tile draw, reads
// the block in its own layout (stepping over rows below the region and over clipped columns) and hands
// every visible run of present pixels to a writer, already split by the mask into opaque and blended
// parts.
//
// A writer has `Opaque(dst, src, n)` and `Blended(dst, src, n)`, each for n >= 1 pixels at dst whose
// source bytes are src[0 .. n - 1]. The kind, the mask and whether the draw is clipped are template
// parameters, so each combination compiles to its own loop; an unclipped draw has no clip arithmetic.
//
// Transparent-square runs are clamped to their row, so even a malformed block never writes outside the
// tile's columns; `ValidateTileBlock` refuses such blocks before they are drawn.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "render/tile_format.hpp"

namespace morvellian::tile_detail {

// The per-run steps are forced inline: each draw's loops must compile into one body per combination.
#define SK_TILE_INLINE [[gnu::always_inline]] inline

/// Hands the visible part [from, to) of a run of present pixels [c0, c0 + n) of row r to the writer,
/// split at the mask's boundary.
template <TileMask Mask, typename Writer>
SK_TILE_INLINE void EmitRun(Writer &writer, uint8_t *rowDst, const uint8_t *runSrc, int r, int c0, int from, int to)
{
	if (from >= to)
		return;
	uint8_t *dst = rowDst + from;
	const uint8_t *src = runSrc + (from - c0);
	const auto n = static_cast<unsigned>(to - from);
	if constexpr (Mask == TileMask::Solid) {
		writer.Opaque(dst, src, n);
	} else if constexpr (Mask == TileMask::Transparent) {
		writer.Blended(dst, src, n);
	} else if constexpr (Mask == TileMask::Left) {
		// Columns below the boundary blend, the rest stay opaque.
		const int boundary = std::clamp(TileMaskLeftStart + 2 * r, from, to);
		if (boundary > from)
			writer.Blended(dst, src, static_cast<unsigned>(boundary - from));
		if (to > boundary)
			writer.Opaque(dst + (boundary - from), src + (boundary - from), static_cast<unsigned>(to - boundary));
	} else {
		// Columns below the boundary stay opaque, the rest blend.
		const int boundary = std::clamp(TileMaskRightStart - 2 * r, from, to);
		if (boundary > from)
			writer.Opaque(dst, src, static_cast<unsigned>(boundary - from));
		if (to > boundary)
			writer.Blended(dst + (boundary - from), src + (boundary - from), static_cast<unsigned>(to - boundary));
	}
}

/// Steps over one transparent-square row; returns the first control byte of the next row.
inline const uint8_t *SkipTransparentRow(const uint8_t *src)
{
	int column = 0;
	while (column < TileWidth) {
		const auto control = static_cast<int8_t>(*src++);
		if (control > 0) {
			src += control;
			column += control;
		} else {
			column -= control;
		}
	}
	return src;
}

/// One draw after clipping: the destination pixel of tile row 0, column 0 (it need not lie inside the
/// region when the draw is clipped), the bytes per destination row, the block, the tile height and the
/// visible part.
struct TileDraw {
	uint8_t *bottomLeft;
	ptrdiff_t pitch;
	const uint8_t *block;
	int height;
	TileClip clip;
	bool clipped;
};

/// Nothing when no pixel of the draw is visible.
[[nodiscard]] inline std::optional<TileDraw> PrepareTileDraw(const Surface &target, Point position, const uint8_t *block, int height)
{
	const std::optional<TileClip> clip = ClipTile(target, position, height);
	if (!clip)
		return std::nullopt;
	const bool clipped = clip->width != TileWidth || clip->height != height;
	return TileDraw { target.at(position.x, position.y), target.pitch(), block, height, *clip, clipped };
}

/// Draws the visible rows of a tile.
template <TileKind Kind, TileMask Mask, bool Clipped, typename Writer>
void DecodeTile(Writer &writer, const TileDraw &draw)
{
	uint8_t *const bottomLeft = draw.bottomLeft;
	const ptrdiff_t pitch = draw.pitch;
	const uint8_t *const block = draw.block;
	const int height = draw.height;
	const TileClip &clip = draw.clip;
	const int firstRow = Clipped ? clip.bottom : 0;
	const int endRow = Clipped ? height - clip.top : height;
	const int visibleBegin = Clipped ? clip.left : 0;
	const int visibleEnd = Clipped ? TileWidth - clip.right : TileWidth;

	if constexpr (Kind == TileKind::TransparentSquare) {
		const uint8_t *src = block;
		for (int r = 0; r < firstRow; ++r)
			src = SkipTransparentRow(src);
		uint8_t *rowDst = bottomLeft - static_cast<ptrdiff_t>(firstRow) * pitch;
		for (int r = firstRow; r < endRow; ++r, rowDst -= pitch) {
			int column = 0;
			while (column < TileWidth) {
				const auto control = static_cast<int8_t>(*src++);
				if (control > 0) {
					const int end = std::min(column + control, TileWidth);
					if constexpr (Clipped)
						EmitRun<Mask>(writer, rowDst, src, r, column, std::max(column, visibleBegin), std::min(end, visibleEnd));
					else
						EmitRun<Mask>(writer, rowDst, src, r, column, column, end);
					src += control;
					column += control;
				} else {
					column -= control;
				}
			}
		}
	} else {
		uint8_t *rowDst = bottomLeft - static_cast<ptrdiff_t>(firstRow) * pitch;
		for (int r = firstRow; r < endRow; ++r, rowDst -= pitch) {
			const TileColumns present = TileRowColumns(Kind, r);
			const uint8_t *rowSrc = block + TileRowOffset(Kind, r);
			if constexpr (Clipped)
				EmitRun<Mask>(writer, rowDst, rowSrc, r, present.begin, std::max(present.begin, visibleBegin),
				    std::min(present.end, visibleEnd));
			else
				EmitRun<Mask>(writer, rowDst, rowSrc, r, present.begin, present.begin, present.end);
		}
	}
}

/// Runs `Dispatch<kind, mask, clipped>::Run(draw, args...)` for a prepared draw, after the mask check: a
/// mask above 3 draws nothing, `Left` or `Right` with a kind it does not accept is fatal, and `Solid` or
/// `Transparent` with a kind above 5 draws nothing.
template <template <TileKind, TileMask, bool> class Dispatch, typename... Args>
void DispatchTile(TileKind kind, TileMask mask, const TileDraw &draw, Args &&...args)
{
	const bool clipped = draw.clipped;
	if (static_cast<uint8_t>(mask) > 3)
		return;
	if (!TileMaskAccepts(mask, kind))
		TileMaskKindMismatch(mask);
	if (static_cast<uint8_t>(kind) > 5)
		return;
#define SK_TILE_CASE(K, M)                                                                     \
	case (static_cast<unsigned>(TileMask::M) << 4) | static_cast<unsigned>(TileKind::K):       \
		if (clipped)                                                                           \
			Dispatch<TileKind::K, TileMask::M, true>::Run(draw, std::forward<Args>(args)...);  \
		else                                                                                   \
			Dispatch<TileKind::K, TileMask::M, false>::Run(draw, std::forward<Args>(args)...); \
		return;
#define SK_TILE_KINDS(M)               \
	SK_TILE_CASE(Square, M)            \
	SK_TILE_CASE(TransparentSquare, M) \
	SK_TILE_CASE(LeftTriangle, M)      \
	SK_TILE_CASE(RightTriangle, M)     \
	SK_TILE_CASE(LeftTrapezoid, M)     \
	SK_TILE_CASE(RightTrapezoid, M)
	switch ((static_cast<unsigned>(mask) << 4) | static_cast<unsigned>(kind)) {
		SK_TILE_KINDS(Solid)
		SK_TILE_KINDS(Transparent)
		SK_TILE_CASE(TransparentSquare, Right)
		SK_TILE_CASE(RightTrapezoid, Right)
		SK_TILE_CASE(TransparentSquare, Left)
		SK_TILE_CASE(LeftTrapezoid, Left)
	default: return;
	}
#undef SK_TILE_KINDS
#undef SK_TILE_CASE
}

} // namespace morvellian::tile_detail
