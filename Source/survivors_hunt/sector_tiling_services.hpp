#pragma once
// What the Survivors sector window takes from the data layer's sector tiling and sector features, under the
// names the sector code uses for them.
#include <cstdint>
#include <span>

#include "data/survivors_tiles.hpp"

namespace morvellian {

/// Builds the tiling from the candidate blocks; false (tiling unchanged) for an empty list.
inline bool BuildSectorTiling(SurvivorsTilePalette &tiling, uint32_t seed, std::span<const SurvivorsTilePattern> blocks)
{
	return BuildSurvivorsTilePalette(tiling, seed, blocks);
}

/// Fills every tile of the piece map for the tiling's origin.
inline void FillSectorPieces(const SurvivorsTilePalette &tiling, SurvivorsTileGrid &pieces)
{
	FillSurvivorsTiles(tiling, pieces);
}

/// Moves the tiling's origin; the piece map is not refilled.
inline bool SetSectorOrigin(SurvivorsTilePalette &tiling, int64_t x, int64_t y)
{
	return SetSurvivorsTileOrigin(tiling, x, y);
}

/// Shifts the origin and the piece map by an even offset, computing only the uncovered tiles.
inline bool ShiftSectorTiling(SurvivorsTilePalette &tiling, int64_t sx, int64_t sy, SurvivorsTileGrid &pieces)
{
	return ShiftSurvivorsTiles(tiling, sx, sy, pieces);
}

/// The features of the 16 x 16 cell with the corner (x, y).
[[nodiscard]] inline SurvivorsSectorFeatures GetSectorFeatures(uint32_t seed, int64_t x, int64_t y)
{
	return GenerateSurvivorsSectorFeatures(seed, x, y);
}

} // namespace morvellian
