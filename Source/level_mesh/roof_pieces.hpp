#pragma once
// The roofs of the town's rebuilt houses: a gabled roof over a rectangle (shingle courses, eave boards,
// ridge cap, gable triangles and barge boards) and a four-sided pyramid roof for towers. Shingles, boards
// and the ridge cap take their texture from a floor square (atlas kind 0), the gables from a wall tile
// (atlas kind 1). The ridge runs along the rectangle's longer side (along x when both are equal).
#include <cstdint>

#include "level_mesh/level_mesh.hpp"

namespace morvellian {

/// The roof over x0..x1 by z0..z1 (world units) with its eaves at `eaveY`; the rise over the run is
/// `slope`, at most `maxRise`. `gableTexelOffset` moves the gable's wall texture up (texels).
void EmitGabledRoof(LevelMeshBuilder &builder, float x0, float z0, float x1, float z1, float eaveY, float slope, float maxRise,
    int32_t roofSquareIndex, int32_t gableWallIndex, float gableTexelOffset);

/// Four triangles from the base rectangle at `baseY` to the apex over its middle.
void EmitPyramidRoof(LevelMeshBuilder &builder, float x0, float z0, float x1, float z1, float baseY, float apexY,
    int32_t roofSquareIndex);

} // namespace morvellian
