/*
 * Derives ground tiles and sector features purely from a seed and coordinates, so a place comes
 * out the same whenever it is computed. BuildSurvivorsTilePalette turns sample 2x2 patterns into
 * running weight sums, and SurvivorsTileAt hashes a position to pick one of them.
 * FillSurvivorsTiles and ShiftSurvivorsTiles apply that to a grid placed at the palette's origin.
 * GenerateSurvivorsSectorFeatures seeds a numbered stream of draws per sector, so the order and
 * number of draws are part of its result.
 */
#include "data/survivors_tiles.hpp"

#include <algorithm>
#include <map>

namespace morvellian {

namespace {

// Relies on unsigned wraparound. Any change to the shifts or factors changes every generated tile
// and feature.
uint64_t Mix(uint64_t v)
{
	const uint64_t w = (v ^ (v >> 30)) * 0xBF58476D1CE4E5B9ULL;
	return (w ^ (w >> 27)) * 0x94D049BB133111EBULL;
}

uint64_t Finish(uint64_t v)
{
	const uint64_t m = Mix(v);
	return m ^ (m >> 31);
}

// Rounds toward negative infinity: -1 / 2 gives -1, where plain division gives 0 and would make
// the cells on both sides of zero share a block.
int64_t FloorDiv(int64_t a, int64_t b)
{
	int64_t q = a / b;
	if ((a % b != 0) && ((a < 0) != (b < 0)))
		--q;
	return q;
}

// `t` runs from 0 to 65536. The division truncates, so results lean toward `a`: halfway from 0 to
// 3 is 1, from 3 to 0 is 2.
int64_t Lerp(int64_t a, int64_t b, int64_t t)
{
	return a + ((b - a) * t) / 65536;
}

// The curve 3t²-2t³ with 65536 as one: 16384 gives 10240, 32768 stays 32768. Its flat ends hide
// the cell borders in the noise.
int64_t SmoothStep(int64_t t)
{
	return ((0x18000 - t) * t * t * 2) / (int64_t { 1 } << 32);
}

uint16_t PatternTile(const SurvivorsTilePattern &pattern, int64_t x, int64_t y)
{
	const int64_t bx = FloorDiv(x, 2);
	const int64_t by = FloorDiv(y, 2);
	// The index is the column plus twice the row within the 2x2 block; x = -1, y = 3 gives 1 + 2 =
	// 3.
	return pattern[static_cast<size_t>((x - 2 * bx) + 2 * (y - 2 * by))];
}

/// The draws of one sector's feature generator, in order.
class FeatureDraws {
public:
	explicit FeatureDraws(uint64_t sectorSeed)
	    : seed_(sectorSeed)
	{
	}

	uint64_t Next()
	{
		++k_;
		return Finish(seed_ + k_ * 0x9E3779B97F4A7C15ULL);
	}
	// Compares the top 24 bits of one draw, so `p` is a chance out of 0x1000000: 0x800000 is one
	// half.
	bool Below(uint64_t p) { return (Next() >> 40) < p; }
	uint64_t Bit() { return Next() & 1; }

private:
	uint64_t seed_;
	uint64_t k_ = 0;
};

class FeatureList {
public:
	FeatureList(SurvivorsSectorFeatures &out, FeatureDraws &draws, int64_t x, int64_t y)
	    : out_(out)
	    , draws_(draws)
	    , x_(x)
	    , y_(y)
	{
	}

	void Add(int64_t u, int64_t w, uint8_t kind)
	{
		// A full list returns before the variant draw, so a dropped feature uses up no draw.
		if (out_.count >= MaxSurvivorsSectorFeatures)
			return;
		const auto variant = static_cast<uint8_t>(draws_.Next() >> 56);
		// Added as unsigned because signed overflow would be undefined.
		out_.features[out_.count++] = { static_cast<int64_t>(static_cast<uint64_t>(x_) + static_cast<uint64_t>(u)),
			static_cast<int64_t>(static_cast<uint64_t>(y_) + static_cast<uint64_t>(w)), kind, variant };
	}

private:
	SurvivorsSectorFeatures &out_;
	FeatureDraws &draws_;
	int64_t x_;
	int64_t y_;
};

constexpr std::array<std::array<int64_t, 2>, 8> Directions { { { 2, 0 }, { 2, 2 }, { 0, 2 }, { -2, 2 }, { -2, 0 }, { -2, -2 }, { 0, -2 }, { 2, -2 } } };

void AddCluster(FeatureDraws &draws, FeatureList &list, int64_t cx, int64_t cy)
{
	static constexpr std::array<uint64_t, 7> LayoutWeights { 3, 2, 2, 2, 1, 1, 1 };
	// The weights add up to 12. A value of 8 passes 3, 2 and 2, leaving 1, which is below the
	// fourth weight: layout 3.
	uint64_t value = draws.Next() % 12;
	size_t layout = 0;
	while (layout + 1 < LayoutWeights.size() && value >= LayoutWeights[layout]) {
		value -= LayoutWeights[layout];
		++layout;
	}
	// Drawn for every layout, including those that do not use it. Its value modulo 8 is a starting
	// direction, and each step of one turns by 45 degrees.
	const uint64_t g = draws.Next();
	const auto atDirection = [&](uint64_t direction, uint8_t kind) {
		const auto &d = Directions[direction % 8];
		list.Add(cx + d[0], cy + d[1], kind);
	};
	switch (layout) {
	case 0: {
		list.Add(cx, cy, draws.Below(0x800000) ? 4 : 2);
		const uint64_t n = 1 + draws.Bit();
		for (uint64_t j = 0; j < n; ++j)
			atDirection(g + 3 * j, draws.Below(0x999999) ? 5 : 6);
		break;
	}
	case 1:
		list.Add(cx, cy, 1);
		list.Add(cx + 2, cy - 2, 3);
		list.Add(cx - 2, cy + 2, 3);
		if (draws.Below(0x666666))
			list.Add(cx + 2, cy + 2, 5);
		break;
	case 2: {
		if (draws.Below(0x999999))
			list.Add(cx, cy, 0);
		const uint64_t n = 2 + draws.Bit();
		for (uint64_t j = 0; j < n; ++j)
			atDirection(g + j, 6);
		break;
	}
	case 3:
		list.Add(cx, cy, 3);
		atDirection(g, 5);
		atDirection(g + 3, 5);
		break;
	case 4:
		list.Add(cx, cy, 8);
		list.Add(cx + 2, cy + 2, 2);
		list.Add(cx - 2, cy - 2, 2);
		break;
	case 5:
		list.Add(cx, cy, 0);
		list.Add(cx + 2, cy - 2, 3);
		list.Add(cx - 2, cy + 2, 3);
		if (draws.Below(0x800000)) {
			if (g % 2 == 0)
				list.Add(cx + 2, cy + 2, 5);
			else
				list.Add(cx - 2, cy - 2, 5);
		}
		break;
	default:
		list.Add(cx, cy, 2);
		list.Add(cx - 2, cy, 7);
		list.Add(cx - 2, cy - 2, 7);
		list.Add(cx, cy - 2, 7);
		list.Add(cx + 2, cy + 2, 3);
		break;
	}
}

} // namespace

bool IsNearSurvivorsWorldLimit(int64_t v)
{
	constexpr uint64_t Limit = uint64_t { 1 } << 63;
	// One unsigned comparison covers both ends of the range: the top 224 values give 0 to 223, and
	// the bottom 224 wrap round to 224 to 447.
	return static_cast<uint64_t>(v) - (Limit - 224) < 448;
}

uint64_t SurvivorsSectorHash(uint32_t seed, int64_t x, int64_t y, uint64_t salt)
{
	const uint64_t a = Mix(static_cast<uint64_t>(x) + salt);
	// The offset keeps the two axes apart; with equal inputs, x == y would cancel to zero in the
	// xor below.
	const uint64_t b = Mix(static_cast<uint64_t>(y) + salt * 0x632BE59BD9B4E019ULL + 0x9E3779B97F4A7C15ULL);
	const uint64_t ab = a ^ b;
	return Finish(ab ^ uint64_t { seed } ^ (ab >> 31));
}

// Blends the hashes of the four surrounding lattice corners, each 0 to 65535. Neighbouring cells
// share corners, so the result has no jumps at cell borders.
int64_t SurvivorsSectorNoise(uint32_t seed, int64_t x, int64_t y, int64_t cell, uint64_t salt)
{
	const int64_t fx = FloorDiv(x, cell);
	const int64_t fy = FloorDiv(y, cell);
	const int64_t sx = SmoothStep(((x - fx * cell) * 65536) / cell);
	const int64_t sy = SmoothStep(((y - fy * cell) * 65536) / cell);
	const auto corner = [&](int64_t cx, int64_t cy) { return static_cast<int64_t>(SurvivorsSectorHash(seed, cx, cy, salt) & 0xFFFF); };
	const int64_t top = Lerp(corner(fx, fy), corner(fx + 1, fy), sx);
	const int64_t bottom = Lerp(corner(fx, fy + 1), corner(fx + 1, fy + 1), sx);
	return Lerp(top, bottom, sy);
}

bool BuildSurvivorsTilePalette(SurvivorsTilePalette &palette, uint32_t seed, std::span<const SurvivorsTilePattern> samples)
{
	if (samples.empty())
		return false;
	std::map<SurvivorsTilePattern, uint32_t> counts;
	for (const SurvivorsTilePattern &sample : samples)
		++counts[sample];
	std::vector<std::pair<SurvivorsTilePattern, uint32_t>> ordered(counts.begin(), counts.end());
	// The map yields ascending pattern order; a stable sort by count keeps it among equal counts.
	std::stable_sort(ordered.begin(), ordered.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
	// Caps a pattern's weight at four times the average count: with 100 samples of 10 patterns,
	// one seen 60 times counts as 40. Every weight is at least 1.
	const uint64_t cap = std::max<uint64_t>(1, (4 * uint64_t { samples.size() }) / ordered.size());
	palette.seed = seed;
	palette.originX = 0;
	palette.originY = 0;
	palette.patterns.clear();
	palette.sums.clear();
	uint32_t sum = 0;
	for (const auto &[pattern, count] : ordered) {
		sum += static_cast<uint32_t>(std::min<uint64_t>(count, cap));
		palette.patterns.push_back(pattern);
		palette.sums.push_back(sum);
	}
	return true;
}

uint16_t SurvivorsTileAt(const SurvivorsTilePalette &palette, int64_t x, int64_t y)
{
	if (palette.patterns.empty())
		return 0;
	if (palette.patterns.size() == 1)
		return PatternTile(palette.patterns.front(), x, y);
	const int64_t bx = FloorDiv(x, 2);
	const int64_t by = FloorDiv(y, 2);
	const uint64_t h = SurvivorsSectorHash(palette.seed, bx, by, 0);
	// Bits 8 to 23 decide, so about 44% of the blocks use their own hash, taken from the bits
	// above. The rest share the hash of their 3x3 group of blocks, which forms patches.
	const uint64_t r = (h & 0xFFFF00) >= 0x900000 ? h >> 24 : SurvivorsSectorHash(palette.seed, FloorDiv(bx, 3), FloorDiv(by, 3), 987138);
	const uint64_t total = palette.sums.back();
	uint64_t start = 0;
	// Where the noise is high, the most frequent pattern is left out. The first test keeps the
	// modulus below from being zero.
	if (palette.sums.front() < total && SurvivorsSectorNoise(palette.seed, bx, by, 7, 15943) > 41000)
		start = palette.sums.front();
	const uint64_t pick = start + (r % (total - start));
	// Finds the first sum above `pick`. With sums 5, 8, 9 and r = 12, start 0 picks 3, the first
	// pattern; start 5 picks 5, the second.
	auto it = std::upper_bound(palette.sums.begin(), palette.sums.end(), pick);
	const size_t index = it == palette.sums.end() ? palette.sums.size() - 1 : static_cast<size_t>(it - palette.sums.begin());
	return PatternTile(palette.patterns[index], x, y);
}

void FillSurvivorsTiles(const SurvivorsTilePalette &palette, SurvivorsTileGrid &grid)
{
	for (int x = 0; x < SurvivorsGridSize; ++x) {
		for (int y = 0; y < SurvivorsGridSize; ++y)
			grid[x][y] = SurvivorsTileAt(palette, palette.originX + x, palette.originY + y);
	}
}

bool SetSurvivorsTileOrigin(SurvivorsTilePalette &palette, int64_t x, int64_t y)
{
	// Moves only the origin; a grid filled earlier keeps its old tiles until FillSurvivorsTiles
	// runs.
	if (palette.patterns.empty() || x % 32 != 0 || y % 32 != 0 || IsNearSurvivorsWorldLimit(x) || IsNearSurvivorsWorldLimit(y))
		return false;
	palette.originX = x;
	palette.originY = y;
	return true;
}

bool ShiftSurvivorsTiles(SurvivorsTilePalette &palette, int64_t ox, int64_t oy, SurvivorsTileGrid &grid)
{
	if (palette.patterns.empty() || (ox == 0 && oy == 0) || ox % 2 != 0 || oy % 2 != 0)
		return false;
	if (ox < -111 || ox > 111 || oy < -111 || oy > 111)
		return false;
	// Copied because writing in place would overwrite cells still to be read. The grid must
	// already match the current origin, as overlapping cells are reused: with ox = 2, column 0
	// takes old column 2.
	const SurvivorsTileGrid old = grid;
	palette.originX = static_cast<int64_t>(static_cast<uint64_t>(palette.originX) + static_cast<uint64_t>(ox));
	palette.originY = static_cast<int64_t>(static_cast<uint64_t>(palette.originY) + static_cast<uint64_t>(oy));
	for (int x = 0; x < SurvivorsGridSize; ++x) {
		for (int y = 0; y < SurvivorsGridSize; ++y) {
			const int64_t sx = x + ox;
			const int64_t sy = y + oy;
			if (sx >= 0 && sx < SurvivorsGridSize && sy >= 0 && sy < SurvivorsGridSize)
				grid[x][y] = old[sx][sy];
			else
				grid[x][y] = SurvivorsTileAt(palette, palette.originX + x, palette.originY + y);
		}
	}
	return true;
}

SurvivorsSectorFeatures GenerateSurvivorsSectorFeatures(uint32_t seed, int64_t x, int64_t y)
{
	SurvivorsSectorFeatures out;
	if (x % 16 != 0 || y % 16 != 0 || IsNearSurvivorsWorldLimit(x) || IsNearSurvivorsWorldLimit(y))
		return out;
	FeatureDraws draws(SurvivorsSectorHash(seed, x, y, 89948739334157ULL));
	FeatureList list(out, draws, x, y);
	const int64_t cx = 5 + static_cast<int64_t>(draws.Next() % 6);
	const int64_t cy = 5 + static_cast<int64_t>(draws.Next() % 6);
	const int64_t density = SurvivorsSectorNoise(seed, x / 16, y / 16, 3, 31249);
	// The chance of a cluster runs from 10% to about 52% with the density noise, so clusters
	// gather in some regions.
	const bool cluster = draws.Below(1677721 + static_cast<uint64_t>((density * 7046430) / 65536));
	if (!cluster) {
		if (draws.Below(0x8CCCCC)) {
			const uint64_t r = draws.Next() % 100;
			const uint8_t kind = r < 25 ? 0 : r < 55 ? 2
			    : r < 75                             ? 4
			    : r < 90                             ? 5
			                                         : 6;
			list.Add(cx, cy, kind);
		}
	} else {
		AddCluster(draws, list, cx, cy);
	}
	// Puts the extra features at the side away from the centre: cx = 9 gives 1 or 2, while the
	// cluster spans 7 to 11. The heights `by1`, `by2` and `bm + 7` lie in separate bands, so the
	// three cannot coincide.
	const int64_t bx = static_cast<int64_t>(draws.Bit()) + (cx > 7 ? 1 : 13);
	const int64_t by1 = static_cast<int64_t>(draws.Bit()) + (cy > 7 ? 1 : 13);
	const int64_t by2 = static_cast<int64_t>(draws.Bit()) + (by1 < 13 ? 13 : 1);
	const auto bm = static_cast<int64_t>(draws.Bit());
	if (draws.Below(0x4CCCCC))
		list.Add(bx, by1, 0);
	if (draws.Below(0x11EB85))
		list.Add(bx, by2, 1);
	if (draws.Below(0x666666))
		list.Add(bx, bm + 7, draws.Below(0x8CCCCC) ? 2 : 4);
	return out;
}

} // namespace morvellian
