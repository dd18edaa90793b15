#pragma once
// The Survivors endless floor: a tile palette that picks a floor pattern for every 2 x 2 block of tiles
// anywhere on the plane, and the features (objects) of every 16 x 16 sector. Both are pure functions of the
// world seed and the absolute tile coordinates (signed 64-bit, hashed as their unsigned two's complement),
// so every machine and every revisit sees the same ground and the same features.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace morvellian {

/// Four tile numbers of a 2 x 2 block: (even x, even y), (odd x, even y), (even x, odd y), (odd x, odd y).
using SurvivorsTilePattern = std::array<uint16_t, 4>;

inline constexpr int SurvivorsGridSize = 112;
/// A tile grid indexed [x][y]; cell (x, y) shows absolute tile (origin x + x, origin y + y).
using SurvivorsTileGrid = std::array<std::array<uint16_t, SurvivorsGridSize>, SurvivorsGridSize>;

struct SurvivorsTilePalette {
	uint32_t seed = 0;
	int64_t originX = 0; ///< absolute coordinates of grid cell (0, 0); multiples of 32
	int64_t originY = 0;
	std::vector<SurvivorsTilePattern> patterns; ///< most frequent first
	std::vector<uint32_t> sums;                 ///< running sums of the patterns' weights
};

struct SurvivorsSectorFeature {
	int64_t x = 0;
	int64_t y = 0;
	uint8_t kind = 0; ///< 0 to 8
	uint8_t variant = 0;

	bool operator==(const SurvivorsSectorFeature &) const = default;
};

inline constexpr size_t MaxSurvivorsSectorFeatures = 10;

struct SurvivorsSectorFeatures {
	std::array<SurvivorsSectorFeature, MaxSurvivorsSectorFeatures> features {};
	uint32_t count = 0;

	[[nodiscard]] std::span<const SurvivorsSectorFeature> View() const { return { features.data(), count }; }
};

[[nodiscard]] uint64_t SurvivorsSectorHash(uint32_t seed, int64_t x, int64_t y, uint64_t salt);
/// Smooth value noise over a lattice of cells of size `cell`: 0 to 65535.
[[nodiscard]] int64_t SurvivorsSectorNoise(uint32_t seed, int64_t x, int64_t y, int64_t cell, uint64_t salt);

/// Builds the palette from the sample blocks of a generated level; false (palette unchanged) without
/// samples. The origin becomes (0, 0).
bool BuildSurvivorsTilePalette(SurvivorsTilePalette &palette, uint32_t seed, std::span<const SurvivorsTilePattern> samples);
/// The tile number at an absolute tile; 0 for a palette without patterns.
[[nodiscard]] uint16_t SurvivorsTileAt(const SurvivorsTilePalette &palette, int64_t x, int64_t y);
/// Fills every cell of the grid for the palette's origin.
void FillSurvivorsTiles(const SurvivorsTilePalette &palette, SurvivorsTileGrid &grid);
/// False without patterns, for an origin that is not a multiple of 32 or lies within 224 of the signed
/// 64-bit wrap-around. The grid is not refilled.
bool SetSurvivorsTileOrigin(SurvivorsTilePalette &palette, int64_t x, int64_t y);
/// Moves the origin by an even offset (-111 to 111 per axis, not both 0); the cells still covered are kept
/// and only the uncovered ones computed. False (nothing changed) otherwise or without patterns.
bool ShiftSurvivorsTiles(SurvivorsTilePalette &palette, int64_t ox, int64_t oy, SurvivorsTileGrid &grid);
/// The features of the 16 x 16 sector with corner (x, y); empty when the corner is not a multiple of 16
/// or lies within 224 of the signed 64-bit wrap-around.
[[nodiscard]] SurvivorsSectorFeatures GenerateSurvivorsSectorFeatures(uint32_t seed, int64_t x, int64_t y);

/// True when an absolute coordinate lies within 224 of the signed 64-bit wrap-around.
[[nodiscard]] bool IsNearSurvivorsWorldLimit(int64_t v);

} // namespace morvellian
