/*
 * Spreads sight from a tile along fixed rays, using one quadrant's table for all four by flipping
 * signs. VisionCrawl walks the rays and reports through callbacks: a tile is visited when a ray
 * reaches it and passed when light goes on through it, and the ray ends at the first obstacle or
 * edge. CastVisionRays is a front for it that limits the radius and fills in callbacks left empty.
 * No state is kept between calls.
 */
#include "view/vision_crawl.hpp"

#include <algorithm>
#include <array>

#include "view/lighting.hpp"

namespace morvellian {

namespace {

using RayStep = VisionRayStep;
constexpr int RayCount = VisionRayCount;

// Offsets from the origin, turning from the x axis through the diagonal to the y axis. The closing
// { 0, 0 } entries are fillers, not an end mark the walk looks for, so the step count must stop
// short of them.
constexpr std::array<VisionRay, RayCount> RaySteps { {
	{ { { 1, 0 }, { 2, 0 }, { 3, 0 }, { 4, 0 }, { 5, 0 }, { 6, 0 }, { 7, 0 }, { 8, 0 }, { 9, 0 }, { 10, 0 }, { 11, 0 }, { 12, 0 }, { 13, 0 }, { 14, 0 }, { 15, 0 } } },
	{ { { 1, 0 }, { 2, 0 }, { 3, 0 }, { 4, 0 }, { 5, 0 }, { 6, 0 }, { 7, 0 }, { 8, 1 }, { 9, 1 }, { 10, 1 }, { 11, 1 }, { 12, 1 }, { 13, 1 }, { 14, 1 }, { 15, 1 } } },
	{ { { 1, 0 }, { 2, 0 }, { 3, 0 }, { 4, 1 }, { 5, 1 }, { 6, 1 }, { 7, 1 }, { 8, 1 }, { 9, 1 }, { 10, 1 }, { 11, 1 }, { 12, 2 }, { 13, 2 }, { 14, 2 }, { 15, 2 } } },
	{ { { 1, 0 }, { 2, 0 }, { 3, 1 }, { 4, 1 }, { 5, 1 }, { 6, 1 }, { 7, 1 }, { 8, 2 }, { 9, 2 }, { 10, 2 }, { 11, 2 }, { 12, 2 }, { 13, 3 }, { 14, 3 }, { 15, 3 } } },
	{ { { 1, 0 }, { 2, 1 }, { 3, 1 }, { 4, 1 }, { 5, 1 }, { 6, 2 }, { 7, 2 }, { 8, 2 }, { 9, 3 }, { 10, 3 }, { 11, 3 }, { 12, 3 }, { 13, 4 }, { 14, 4 }, { 0, 0 } } },
	{ { { 1, 0 }, { 2, 1 }, { 3, 1 }, { 4, 1 }, { 5, 2 }, { 6, 2 }, { 7, 3 }, { 8, 3 }, { 9, 3 }, { 10, 4 }, { 11, 4 }, { 12, 4 }, { 13, 5 }, { 14, 5 }, { 0, 0 } } },
	{ { { 1, 0 }, { 2, 1 }, { 3, 1 }, { 4, 2 }, { 5, 2 }, { 6, 3 }, { 7, 3 }, { 8, 3 }, { 9, 4 }, { 10, 4 }, { 11, 5 }, { 12, 5 }, { 13, 6 }, { 14, 6 }, { 0, 0 } } },
	{ { { 1, 1 }, { 2, 1 }, { 3, 2 }, { 4, 2 }, { 5, 3 }, { 6, 3 }, { 7, 4 }, { 8, 4 }, { 9, 5 }, { 10, 5 }, { 11, 6 }, { 12, 6 }, { 13, 7 }, { 0, 0 }, { 0, 0 } } },
	{ { { 1, 1 }, { 2, 1 }, { 3, 2 }, { 4, 2 }, { 5, 3 }, { 6, 4 }, { 7, 4 }, { 8, 5 }, { 9, 6 }, { 10, 6 }, { 11, 7 }, { 12, 7 }, { 12, 8 }, { 13, 8 }, { 0, 0 } } },
	{ { { 1, 1 }, { 2, 2 }, { 3, 2 }, { 4, 3 }, { 5, 4 }, { 6, 5 }, { 7, 5 }, { 8, 6 }, { 9, 7 }, { 10, 7 }, { 10, 8 }, { 11, 8 }, { 12, 9 }, { 0, 0 }, { 0, 0 } } },
	{ { { 1, 1 }, { 2, 2 }, { 3, 3 }, { 4, 4 }, { 5, 5 }, { 6, 5 }, { 7, 6 }, { 8, 7 }, { 9, 8 }, { 10, 9 }, { 11, 9 }, { 11, 10 }, { 0, 0 }, { 0, 0 }, { 0, 0 } } },
	{ { { 1, 1 }, { 2, 2 }, { 3, 3 }, { 4, 4 }, { 5, 5 }, { 6, 6 }, { 7, 7 }, { 8, 8 }, { 9, 9 }, { 10, 10 }, { 11, 11 }, { 0, 0 }, { 0, 0 }, { 0, 0 }, { 0, 0 } } },
	{ { { 1, 1 }, { 2, 2 }, { 3, 3 }, { 4, 4 }, { 5, 5 }, { 5, 6 }, { 6, 7 }, { 7, 8 }, { 8, 9 }, { 9, 10 }, { 9, 11 }, { 10, 11 }, { 0, 0 }, { 0, 0 }, { 0, 0 } } },
	{ { { 1, 1 }, { 2, 2 }, { 2, 3 }, { 3, 4 }, { 4, 5 }, { 5, 6 }, { 5, 7 }, { 6, 8 }, { 7, 9 }, { 7, 10 }, { 8, 10 }, { 8, 11 }, { 9, 12 }, { 0, 0 }, { 0, 0 } } },
	{ { { 1, 1 }, { 1, 2 }, { 2, 3 }, { 2, 4 }, { 3, 5 }, { 4, 6 }, { 4, 7 }, { 5, 8 }, { 6, 9 }, { 6, 10 }, { 7, 11 }, { 7, 12 }, { 8, 12 }, { 8, 13 }, { 0, 0 } } },
	{ { { 1, 1 }, { 1, 2 }, { 2, 3 }, { 2, 4 }, { 3, 5 }, { 3, 6 }, { 4, 7 }, { 4, 8 }, { 5, 9 }, { 5, 10 }, { 6, 11 }, { 6, 12 }, { 7, 13 }, { 0, 0 }, { 0, 0 } } },
	{ { { 0, 1 }, { 1, 2 }, { 1, 3 }, { 2, 4 }, { 2, 5 }, { 3, 6 }, { 3, 7 }, { 3, 8 }, { 4, 9 }, { 4, 10 }, { 5, 11 }, { 5, 12 }, { 6, 13 }, { 6, 14 }, { 0, 0 } } },
	{ { { 0, 1 }, { 1, 2 }, { 1, 3 }, { 1, 4 }, { 2, 5 }, { 2, 6 }, { 3, 7 }, { 3, 8 }, { 3, 9 }, { 4, 10 }, { 4, 11 }, { 4, 12 }, { 5, 13 }, { 5, 14 }, { 0, 0 } } },
	{ { { 0, 1 }, { 1, 2 }, { 1, 3 }, { 1, 4 }, { 1, 5 }, { 2, 6 }, { 2, 7 }, { 2, 8 }, { 3, 9 }, { 3, 10 }, { 3, 11 }, { 3, 12 }, { 4, 13 }, { 4, 14 }, { 0, 0 } } },
	{ { { 0, 1 }, { 0, 2 }, { 1, 3 }, { 1, 4 }, { 1, 5 }, { 1, 6 }, { 1, 7 }, { 2, 8 }, { 2, 9 }, { 2, 10 }, { 2, 11 }, { 2, 12 }, { 3, 13 }, { 3, 14 }, { 3, 15 } } },
	{ { { 0, 1 }, { 0, 2 }, { 0, 3 }, { 1, 4 }, { 1, 5 }, { 1, 6 }, { 1, 7 }, { 1, 8 }, { 1, 9 }, { 1, 10 }, { 1, 11 }, { 2, 12 }, { 2, 13 }, { 2, 14 }, { 2, 15 } } },
	{ { { 0, 1 }, { 0, 2 }, { 0, 3 }, { 0, 4 }, { 0, 5 }, { 0, 6 }, { 0, 7 }, { 1, 8 }, { 1, 9 }, { 1, 10 }, { 1, 11 }, { 1, 12 }, { 1, 13 }, { 1, 14 }, { 1, 15 } } },
	{ { { 0, 1 }, { 0, 2 }, { 0, 3 }, { 0, 4 }, { 0, 5 }, { 0, 6 }, { 0, 7 }, { 0, 8 }, { 0, 9 }, { 0, 10 }, { 0, 11 }, { 0, 12 }, { 0, 13 }, { 0, 14 }, { 0, 15 } } },
} };

/// Steps of its radius a ray leaves out: the shorter rays between the axes and the diagonal.
constexpr std::array<uint8_t, RayCount> RayStartOffsets { 0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 4, 3, 2, 2, 2, 1, 1, 1, 0, 0, 0, 0 };

struct QuadrantSign {
	int x;
	int y;
};

// An axis ray is walked in two quadrants, as a zero has no sign, and nearby rays share tiles, so
// callbacks must accept the same tile repeatedly.
constexpr std::array<QuadrantSign, 4> QuadrantSigns { { { 1, 1 }, { -1, 1 }, { 1, -1 }, { -1, -1 } } };

} // namespace

std::span<const VisionRay, VisionRayCount> VisionRays()
{
	return RaySteps;
}

std::span<const uint8_t, VisionRayCount> VisionRayStartOffsets()
{
	return RayStartOffsets;
}

void VisionCrawl(Point origin, uint8_t radius, const std::function<void(Point)> &visit, const std::function<void(Point)> &passed,
    const std::function<bool(Point)> &passesLight, const std::function<bool(Point)> &inBounds)
{
	const int reach = std::min<int>(radius, VisionCrawlMaxRadius);
	// The origin gets no bounds or light test and is not reported as passed.
	visit(origin);
	for (const QuadrantSign sign : QuadrantSigns) {
		for (int ray = 0; ray < RayCount; ++ray) {
			// The offset shortens the far end; rays still begin at entry 0. At a reach of 15 the
			// diagonal takes 15 - 4 = 11 steps, exactly its filled entries, so both tables must
			// change together. At a reach of 3 the count is -1 and the loop does not run.
			const int steps = reach - RayStartOffsets[ray];
			for (int k = 0; k < steps; ++k) {
				const RayStep step = RaySteps[ray][k];
				const Point tile { origin.x + step.x * sign.x, origin.y + step.y * sign.y };
				if (!inBounds(tile))
					break;
				// Off the axes, one of the two neighbours towards the origin must let light
				// through: for { 2, 2 } they are { 1, 2 } and { 2, 1 }. Otherwise sight would slip
				// between two blocking tiles that touch at a corner.
				if (step.x > 0 && step.y > 0) {
					const bool besideX = passesLight({ tile.x - sign.x, tile.y });
					if (!besideX && !passesLight({ tile.x, tile.y - sign.y }))
						break;
				}
				// Comes before the tile's own light test, so a wall that ends the ray is still
				// seen.
				visit(tile);
				if (!passesLight(tile))
					break;
				passed(tile);
			}
		}
	}
}

void CastVisionRays(Point origin, int radius, const VisionTileTests &tests)
{
	// Calling an empty std::function throws, hence the defaults. Without inBounds just the origin
	// is visited; without passesLight the rays get no further than the four tiles beside it.
	const auto ignore = [](Point) {};
	const auto never = [](Point) { return false; };
	// Clamped before the cast, since 300 would wrap to 44; a negative radius becomes 0.
	VisionCrawl(origin, static_cast<uint8_t>(std::clamp(radius, 0, VisionCrawlMaxRadius)),
	    tests.markSeen ? tests.markSeen : std::function<void(Point)>(ignore),
	    tests.markTransparent ? tests.markTransparent : std::function<void(Point)>(ignore),
	    tests.passesLight ? tests.passesLight : std::function<bool(Point)>(never),
	    tests.inBounds ? tests.inBounds : std::function<bool(Point)>(never));
}

} // namespace morvellian
