/*
 * Finds which of a fixed set of unit directions lies nearest to a vector, and measures how far
 * each light level dims a palette. The mask table is made by running Nearest on sample points of
 * every cell of a square onto which the sphere is unfolded. ClassifyLightDirection maps its vector
 * onto the same square, reads one cell and runs Nearest again over just the directions named
 * there. Building the masks asks for the directions first, so callers need no set-up order.
 */
#include "view/light_directions.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

namespace morvellian {

namespace {

// The three axes have unit length and are perpendicular to each other, so ViewVectorToWorld keeps
// lengths and angles.
constexpr LightDirection ViewRight { 0.70710677F, -0.70710677F, 0.0F, 0.0F };
constexpr LightDirection ViewUp { -0.35355338F, -0.35355338F, 0.8660254F, 0.0F };
constexpr LightDirection TowardsViewer { 0.61237246F, 0.61237246F, 0.5F, 0.0F };

LightDirection Normalised(LightDirection v)
{
	const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
	// Written as a negation so that a NaN length also returns here; a zero vector comes back
	// unchanged instead of being divided by 0.
	if (!(length > 0.0F))
		return v;
	return { v.x / length, v.y / length, v.z / length, 0.0F };
}

float DirectionDot(const LightDirection &a, const LightDirection &b)
{
	return a.x * b.x + a.y * b.y + a.z * b.z;
}

float SignOf(float value)
{
	// Zero counts as positive. With a sign of 0, Fold would send straight down (0, 0) back to (0,
	// 0), the place of straight up, instead of to the corner (1, 1).
	return value < 0.0F ? -1.0F : 1.0F;
}

/// The best of directions 3..31 among the set bits (all of them when `mask` is 0): the largest dot
/// product, the first of equal ones.
int Nearest(const LightDirection &v, uint32_t mask)
{
	const auto &directions = GetLightDirections();
	int best = -1;
	float bestDot = 0.0F;
	for (int i = 3; i < LightDirectionCount; ++i) {
		if (mask != 0 && (mask & (1U << i)) == 0)
			continue;
		const float dot = DirectionDot(v, directions[static_cast<std::size_t>(i)]);
		// The first candidate is taken even when its dot product is negative; after that a strict
		// comparison keeps the lower index on a tie.
		if (best < 0 || dot > bestDot) {
			best = i;
			bestDot = dot;
		}
	}
	return best;
}

std::array<LightDirection, LightDirectionCount> BuildLightDirections()
{
	std::array<LightDirection, LightDirectionCount> directions {};
	directions[0] = { 0.0F, 0.0F, 1.0F, 0.0F };
	directions[1] = { 0.0F, 1.0F, 0.0F, 0.0F };
	directions[2] = { 1.0F, 0.0F, 0.0F, 0.0F };
	directions[3] = TowardsViewer;
	// The ring counts 6 + 10 + 12 = 28 fill entries 4..31 exactly. A changed count must go along
	// with LightDirectionCount, or the writes run past the array or leave zero vectors at its end.
	const struct {
		int count;
		double polarDegrees;
		double offsetDegrees;
	} rings[] = { { 6, 30.0, 0.0 }, { 10, 54.5, 18.0 }, { 12, 79.5, 0.0 } };
	std::size_t next = 4;
	for (const auto &ring : rings) {
		const double polar = ring.polarDegrees * std::numbers::pi / 180.0;
		for (int j = 0; j < ring.count; ++j) {
			const double azimuth = j * 2.0 * std::numbers::pi / ring.count + ring.offsetDegrees * std::numbers::pi / 180.0;
			const auto s = static_cast<float>(std::sin(polar));
			const auto c = static_cast<float>(std::cos(polar));
			const auto ca = static_cast<float>(std::cos(azimuth));
			const auto sa = static_cast<float>(std::sin(azimuth));
			// Tilts the viewer axis by the polar angle, towards the point that the azimuth picks
			// on the circle through right and up.
			const LightDirection v {
				s * (ca * ViewRight.x + sa * ViewUp.x) + c * TowardsViewer.x,
				s * (ca * ViewRight.y + sa * ViewUp.y) + c * TowardsViewer.y,
				s * (ca * ViewRight.z + sa * ViewUp.z) + c * TowardsViewer.z,
				0.0F,
			};
			directions[next++] = Normalised(v);
		}
	}
	return directions;
}

/// The octahedral (u, v) of the lower half folded onto the upper half.
void Fold(float &u, float &v)
{
	// Both results are computed before either is stored, as each needs the other's old value.
	// (0.75, -0.5) becomes (0.5, -0.25), and folding that gives (0.75, -0.5) again, so one
	// function serves both building and lookup.
	const float foldedU = (1.0F - std::abs(v)) * SignOf(u);
	const float foldedV = (1.0F - std::abs(u)) * SignOf(v);
	u = foldedU;
	v = foldedV;
}

std::array<std::array<uint32_t, OctahedralCells>, OctahedralCells> BuildOctahedralDirectionMasks()
{
	std::array<std::array<uint32_t, OctahedralCells>, OctahedralCells> masks {};
	for (int r = 0; r < OctahedralCells; ++r) {
		for (int c = 0; c < OctahedralCells; ++c) {
			uint32_t bits = 0;
			for (int k = 0; k < 10; ++k) {
				for (int l = 0; l < 10; ++l) {
					// Dividing by 9 makes the ten samples run from one edge of the cell to the
					// other, both included, so directions that win only on a border are recorded
					// too.
					float u = ((static_cast<float>(l) / 9.0F + static_cast<float>(c)) / 64.0F) * 2.0F - 1.0F;
					float v = ((static_cast<float>(k) / 9.0F + static_cast<float>(r)) / 64.0F) * 2.0F - 1.0F;
					const float z = 1.0F - std::abs(u) - std::abs(v);
					if (z < 0.0F)
						Fold(u, v);
					bits |= 1U << Nearest(Normalised({ u, v, z, 0.0F }), 0);
				}
			}
			masks[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] = bits;
		}
	}
	return masks;
}

float Luminance(const uint8_t (&colour)[4])
{
	return 0.2126F * colour[0] + 0.7152F * colour[1] + 0.0722F * colour[2];
}

} // namespace

LightDirection ViewVectorToWorld(float x, float y, float z)
{
	return {
		x * ViewRight.x + y * ViewUp.x + z * TowardsViewer.x,
		x * ViewRight.y + y * ViewUp.y + z * TowardsViewer.y,
		x * ViewRight.z + y * ViewUp.z + z * TowardsViewer.z,
		0.0F,
	};
}

const std::array<LightDirection, LightDirectionCount> &GetLightDirections()
{
	static const std::array<LightDirection, LightDirectionCount> directions = BuildLightDirections();
	return directions;
}

const std::array<std::array<uint32_t, OctahedralCells>, OctahedralCells> &GetOctahedralDirectionMasks()
{
	static const auto masks = BuildOctahedralDirectionMasks();
	return masks;
}

int ClassifyLightDirection(float x, float y, float z)
{
	// Scaled by its largest component first, so that a very long or very short finite vector keeps its
	// direction instead of overflowing or vanishing when squared.
	const float largest = std::max({ std::abs(x), std::abs(y), std::abs(z) });
	// std::max can pass over a NaN, since comparisons with one are false, so the sum is tested as
	// well.
	if (!(largest > 0.0F) || !std::isfinite(largest) || !std::isfinite(x + y + z))
		return 3;
	const LightDirection v = Normalised({ x / largest, y / largest, z / largest, 0.0F });
	const float sum = std::abs(v.x) + std::abs(v.y) + std::abs(v.z);
	float u = v.x / sum;
	float w = v.y / sum;
	if (v.z / sum < 0.0F)
		Fold(u, w);
	// Maps -1..1 to cells: 0 gives 32, while exactly 1 gives 64 and is clamped to 63.
	const auto cell = [](float value) { return std::clamp(static_cast<int>(std::floor((value * 0.5F + 0.5F) * 64.0F)), 0, OctahedralCells - 1); };
	const uint32_t mask = GetOctahedralDirectionMasks()[static_cast<std::size_t>(cell(w))][static_cast<std::size_t>(cell(u))];
	// Clearing the lowest set bit leaves something only if two or more were set: 24 & 23 is 16,
	// but 8 & 7 is 0.
	if ((mask & (mask - 1)) != 0)
		return Nearest(v, mask);
	// One bit: its index. The table never leaves a cell empty, but an empty set would answer 3.
	if (mask == 0)
		return 3;
	return std::countr_zero(mask);
}

void MeasureLightLevelBrightness(const uint8_t (&palette)[256][4], const uint8_t (&lightTables)[16][256], float (&brightness)[16])
{
	for (int level = 0; level < 16; ++level) {
		float sum = 0.0F;
		int counted = 0;
		for (int j = 1; j < 256; ++j) {
			const float own = Luminance(palette[j]);
			// A colour of zero luminance would be a division by zero below.
			if (!(own > 0.0F))
				continue;
			sum += std::min(1.0F, Luminance(palette[lightTables[level][j]]) / own);
			++counted;
		}
		brightness[level] = counted == 0 ? 0.0F : sum / static_cast<float>(counted);
	}
}

} // namespace morvellian
