#pragma once
// The vision ray caster: fixed rays walked outward from a tile, quadrant by quadrant, each ending at the
// first tile that blocks light (that tile is still seen). The crawl knows nothing of the level; every tile
// test and effect is a callback, and tiles are visited as often as rays reach them.
#include <array>
#include <cstdint>
#include <functional>
#include <span>

#include "utils/rectangle.hpp"

namespace morvellian {

struct VisionTileTests;

/// Longest ray, in steps: the largest radius the crawl honours.
inline constexpr int VisionCrawlMaxRadius = 15;
inline constexpr int VisionRayCount = 23;

struct VisionRayStep {
	int8_t x;
	int8_t y;
};
using VisionRay = std::array<VisionRayStep, VisionCrawlMaxRadius>;
/// One quadrant's rays, from along x (ray 0) to along y (ray 22); steps past a ray's length are (0, 0).
[[nodiscard]] std::span<const VisionRay, VisionRayCount> VisionRays();
/// Steps of its radius each ray leaves out.
[[nodiscard]] std::span<const uint8_t, VisionRayCount> VisionRayStartOffsets();

/// Visits the origin, then every tile the rays reach within `radius` (above 15 is taken as 15). `passed`
/// is called for each visited tile that lets light through; a diagonal step needs light through one of
/// the two tiles beside it towards the origin; a tile outside the map ends its ray unvisited.
void VisionCrawl(Point origin, uint8_t radius, const std::function<void(Point)> &visit, const std::function<void(Point)> &passed,
    const std::function<bool(Point)> &passesLight, const std::function<bool(Point)> &inBounds);

/// The lighting's ray cast: `VisionCrawl` with the vision tests (seen marks the tile, passed marks its
/// transparency region). A missing test marks nothing, or answers false.
void CastVisionRays(Point origin, int radius, const VisionTileTests &tests);

} // namespace morvellian
