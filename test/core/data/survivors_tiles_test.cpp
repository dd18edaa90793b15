/*
 * Checks the survivors tile world: a palette built from pattern samples and a seed, the grid
 * filled from it at an origin, the shifting of that grid, and the features generated per sector. A
 * palette has to be built before an origin can be set or a shift accepted. Numbered patterns let
 * the tests read pattern and place back from a tile, and shifted grids are compared with fresh
 * fills.
 */
#include "data/survivors_tiles.hpp"

#include <algorithm>
#include <limits>
#include <memory>

#include <gtest/gtest.h>

namespace morvellian {
namespace {

/// Pattern i holds the tiles 4i .. 4i + 3, so a tile names its pattern (tile / 4) and its place (tile % 4).
SurvivorsTilePattern Numbered(uint16_t i)
{
	const auto b = static_cast<uint16_t>(4 * i);
	return { b, static_cast<uint16_t>(b + 1), static_cast<uint16_t>(b + 2), static_cast<uint16_t>(b + 3) };
}

// Pattern i gets 3i samples, 63 in all. The cap of 4 x 63 / 6 = 42 is above the largest count, 18,
// so no weight is cut. Pattern 0 is left out, so tiles 0 to 3 can only mean an error.
SurvivorsTilePalette MixedPalette(uint32_t seed)
{
	std::vector<SurvivorsTilePattern> samples;
	for (uint16_t i = 1; i <= 6; ++i) {
		for (uint16_t n = 0; n < i * 3; ++n)
			samples.push_back(Numbered(i));
	}
	SurvivorsTilePalette palette;
	EXPECT_TRUE(BuildSurvivorsTilePalette(palette, seed, samples));
	return palette;
}

TEST(SurvivorsTilePalette, CapsWeightsAtFourTimesTheAverageAndOrdersByCount)
{
	// 100 samples of 10 distinct patterns: the cap is 4 x 100 / 10 = 40.
	std::vector<SurvivorsTilePattern> samples(91, Numbered(50));
	// Added in descending order, so the ascending order checked below must come from the build and
	// not from the input.
	for (uint16_t i = 9; i >= 1; --i)
		samples.push_back(Numbered(i));
	SurvivorsTilePalette palette;
	// A nonzero origin shows that a successful build resets it to 0.
	palette.originX = 64;
	ASSERT_TRUE(BuildSurvivorsTilePalette(palette, 7, samples));
	EXPECT_EQ(palette.seed, 7U);
	EXPECT_EQ(palette.originX, 0);
	ASSERT_EQ(palette.patterns.size(), 10U);
	EXPECT_EQ(palette.patterns[0], Numbered(50));
	for (uint16_t i = 1; i <= 9; ++i)
		EXPECT_EQ(palette.patterns[i], Numbered(i)) << "equal counts keep ascending pattern order";
	// These are running totals of the weights: 91 samples capped to 40, then nine patterns of
	// weight 1.
	const std::vector<uint32_t> sums { 40, 41, 42, 43, 44, 45, 46, 47, 48, 49 };
	EXPECT_EQ(palette.sums, sums);

	SurvivorsTilePalette untouched = palette;
	EXPECT_FALSE(BuildSurvivorsTilePalette(untouched, 9, {}));
	EXPECT_EQ(untouched.seed, 7U);
	EXPECT_EQ(untouched.sums, sums);
}

TEST(SurvivorsTilePalette, OneDistinctPatternFillsEveryTile)
{
	const std::vector<SurvivorsTilePattern> samples(5, Numbered(3));
	SurvivorsTilePalette palette;
	ASSERT_TRUE(BuildSurvivorsTilePalette(palette, 1234, samples));
	for (const auto &[ox, oy] : std::array<std::array<int64_t, 2>, 3> { { { 0, 0 }, { -3200, 96 }, { 1LL << 40, -(1LL << 41) } } }) {
		ASSERT_TRUE(SetSurvivorsTileOrigin(palette, ox, oy));
		auto grid = std::make_unique<SurvivorsTileGrid>();
		FillSurvivorsTiles(palette, *grid);
		for (int x = 0; x < SurvivorsGridSize; ++x) {
			// Pattern 3 starts at tile 12. Accepted origins are even, so the parity of a grid
			// index equals that of its world tile.
			for (int y = 0; y < SurvivorsGridSize; ++y)
				ASSERT_EQ((*grid)[x][y], 12 + (x % 2) + 2 * (y % 2)) << x << "," << y;
		}
	}
}

TEST(SurvivorsTilePalette, NegativeTilesUseFloorDivision)
{
	const SurvivorsTilePalette palette = MixedPalette(99);
	struct Case {
		int64_t x, y, twinX, twinY;
		uint16_t place;
	};
	// Each tile and its twin lie in the same 2 x 2 block, so they show the same pattern.
	for (const Case &c : { Case { -1, 0, -2, 1, 1 }, Case { -1, -1, -2, -2, 3 }, Case { -2, -1, -1, -2, 2 }, Case { -3, 4, -4, 5, 1 },
	         Case { 1, -1, 0, -2, 3 } }) {
		// Tile -1 is the odd half of the block -2 .. -1, so its place bit is 1. Truncating
		// division would put it in block 0 together with tile 1.
		const uint16_t tile = SurvivorsTileAt(palette, c.x, c.y);
		EXPECT_EQ(tile % 4, c.place) << c.x << "," << c.y;
		EXPECT_EQ(tile / 4, SurvivorsTileAt(palette, c.twinX, c.twinY) / 4) << c.x << "," << c.y;
	}
	EXPECT_EQ(SurvivorsTileAt(SurvivorsTilePalette {}, 5, 5), 0);
}

TEST(SurvivorsTilePalette, MixedPaletteUsesSeveralPatternsInPatches)
{
	const SurvivorsTilePalette palette = MixedPalette(5);
	// Slots 0 and 7 belong to no pattern in the palette and must stay at zero. The step of 2 takes
	// one tile from each block.
	std::array<int, 8> seen {};
	for (int64_t x = -200; x < 200; x += 2) {
		for (int64_t y = -200; y < 200; y += 2)
			++seen[SurvivorsTileAt(palette, x, y) / 4];
	}
	int used = 0;
	for (uint16_t i = 1; i <= 6; ++i)
		used += seen[i] > 0 ? 1 : 0;
	EXPECT_GE(used, 5);
	EXPECT_EQ(seen[0] + seen[7], 0);
}

TEST(SurvivorsTilePalette, OriginsAreMultiplesOf32AwayFromTheLimits)
{
	SurvivorsTilePalette palette = MixedPalette(3);
	constexpr int64_t Max = std::numeric_limits<int64_t>::max();
	constexpr int64_t Min = std::numeric_limits<int64_t>::min();
	struct Case {
		int64_t x, y;
		bool accepted;
	};
	// Min + 192 and Max - 223 are multiples of 32, so they are refused for lying too near the
	// limits; Min + 224 and Max - 255 are the nearest accepted values.
	for (const Case &c : { Case { 32, -64, true }, Case { 16, 0, false }, Case { 0, -48, false }, Case { Min, 0, false },
	         Case { Min + 192, 0, false }, Case { Min + 224, 0, true }, Case { 0, Max - 223, false }, Case { 0, Max - 255, true },
	         Case { Max - 255 - 192, Min + 256, true } }) {
		SurvivorsTilePalette copy = palette;
		EXPECT_EQ(SetSurvivorsTileOrigin(copy, c.x, c.y), c.accepted) << c.x << "," << c.y;
		EXPECT_EQ(copy.originX, c.accepted ? c.x : 0);
	}
	SurvivorsTilePalette empty;
	EXPECT_FALSE(SetSurvivorsTileOrigin(empty, 32, 32));
}

TEST(SurvivorsTilePalette, ShiftKeepsCoveredCellsAndRefusesOddOrLargeOffsets)
{
	SurvivorsTilePalette palette = MixedPalette(77);
	auto grid = std::make_unique<SurvivorsTileGrid>();
	FillSurvivorsTiles(palette, *grid);
	// Mark the kept columns so that a recomputed cell would show.
	for (int x = 2; x < SurvivorsGridSize; ++x)
		(*grid)[x][0] = 9999;
	// After a shift by 2, column x shows the old column x + 2. Columns 0 to 109 are carried over
	// with their marks, and just 110 and 111 are computed. The resulting origin need not be a
	// multiple of 32.
	const SurvivorsTileGrid before = *grid;
	ASSERT_TRUE(ShiftSurvivorsTiles(palette, 2, 0, *grid));
	EXPECT_EQ(palette.originX, 2);
	for (int x = 0; x < 110; ++x)
		EXPECT_EQ((*grid)[x][0], 9999) << x;
	for (int x = 0; x < SurvivorsGridSize; ++x) {
		for (int y = 0; y < SurvivorsGridSize; ++y) {
			const uint16_t expected = x < 110 ? before[x + 2][y] : SurvivorsTileAt(palette, 2 + x, y);
			ASSERT_EQ((*grid)[x][y], expected) << x << "," << y;
		}
	}

	// A shift shows the same world as a fresh fill at the new origin.
	FillSurvivorsTiles(palette, *grid);
	// The refill above clears the 9999 marks, which this shift would otherwise carry into the
	// comparison. The origin moves from (2, 0) to (-30, 32).
	ASSERT_TRUE(ShiftSurvivorsTiles(palette, -32, 32, *grid));
	auto fresh = std::make_unique<SurvivorsTileGrid>();
	FillSurvivorsTiles(palette, *fresh);
	EXPECT_EQ(*grid, *fresh);

	// Refused are odd offsets, a shift by nothing, and shifts of the full 112 tiles, which would
	// keep no cell. Palette and grid must stay as they were.
	for (const auto &[ox, oy] : std::array<std::array<int64_t, 2>, 6> { { { 1, 0 }, { 0, 0 }, { 112, 0 }, { 0, -112 }, { 2, 3 }, { -111, 0 } } }) {
		SurvivorsTilePalette copy = palette;
		EXPECT_FALSE(ShiftSurvivorsTiles(copy, ox, oy, *grid)) << ox << "," << oy;
		EXPECT_EQ(copy.originX, palette.originX);
		EXPECT_EQ(copy.originY, palette.originY);
	}
	EXPECT_EQ(*grid, *fresh);
	SurvivorsTilePalette empty;
	EXPECT_FALSE(ShiftSurvivorsTiles(empty, 32, 0, *grid));
}

TEST(SurvivorsSectorFeatures, CornersOffTheGridOrNearTheLimitsHaveNone)
{
	constexpr int64_t Max = std::numeric_limits<int64_t>::max();
	constexpr int64_t Min = std::numeric_limits<int64_t>::min();
	// Corners must be multiples of 16. Min + 208 and Max - 223 are, but lie too near the limits.
	for (const auto &[x, y] : std::array<std::array<int64_t, 2>, 6> {
	         { { 8, 0 }, { 0, 24 }, { Min, 0 }, { Min + 208, 16 }, { 0, Max - 223 }, { -8, -16 } } }) {
		EXPECT_EQ(GenerateSurvivorsSectorFeatures(42, x, y).count, 0U) << x << "," << y;
	}
}

TEST(SurvivorsSectorFeatures, FeaturesLieInsideTheirSectorWithValidKinds)
{
	constexpr int64_t Min = std::numeric_limits<int64_t>::min();
	int total = 0;
	int clustered = 0;
	std::array<int, 9> kinds {};
	for (int64_t sx = -40; sx < 40; ++sx) {
		for (int64_t sy = -40; sy < 40; ++sy) {
			// The last nine columns of sectors move close to the lowest coordinates, to test the
			// arithmetic there.
			const int64_t x = sx * 16 + (sx > 30 ? Min + 224 + 16 * 40 : 0);
			const int64_t y = sy * 16;
			const SurvivorsSectorFeatures list = GenerateSurvivorsSectorFeatures(2024, x, y);
			ASSERT_LE(list.count, MaxSurvivorsSectorFeatures);
			int inside = 0;
			for (const SurvivorsSectorFeature &f : list.View()) {
				const int64_t u = f.x - x;
				const int64_t w = f.y - y;
				// This must hold before kind is used as an index into the nine counters.
				ASSERT_LE(f.kind, 8);
				++kinds[f.kind];
				ASSERT_TRUE(u >= 1 && u <= 14 && w >= 1 && w <= 14) << u << "," << w;
				const bool border = u <= 2 || u >= 13;
				inside += (u >= 3 && u <= 12) ? 1 : 0;
				// Columns 1, 2, 13 and 14 allow rows 1 to 14; a feature in the inner columns must
				// also lie in rows 3 to 12.
				ASSERT_TRUE(border || (u >= 3 && u <= 12 && w >= 3 && w <= 12));
			}
			total += static_cast<int>(list.count);
			clustered += inside >= 2 ? 1 : 0;
			EXPECT_EQ(GenerateSurvivorsSectorFeatures(2024, x, y).View().size(), list.count);
		}
	}
	// Of 80 x 80 = 6400 sectors, these ask for more than one feature per two sectors and for two
	// or more inner features in over 5 percent.
	EXPECT_GT(total, 6400 / 2);
	EXPECT_GT(clustered, 6400 / 20);
	for (int kind = 0; kind <= 8; ++kind)
		EXPECT_GT(kinds[kind], 0) << kind;
	int differing = 0;
	for (int64_t x = 0; x < 160; x += 16) {
		const SurvivorsSectorFeatures a = GenerateSurvivorsSectorFeatures(1, x, -320);
		const SurvivorsSectorFeatures b = GenerateSurvivorsSectorFeatures(2, x, -320);
		// Counts are compared first so that std::equal cannot run past the end of the second list.
		differing += (a.count == b.count && std::equal(a.View().begin(), a.View().end(), b.View().begin())) ? 0 : 1;
	}
	EXPECT_GT(differing, 5) << "the seed matters";
}

} // namespace
} // namespace morvellian
