#pragma once
// Surface directions sorted into fixed bins, so that sprite pixels can be lit per direction, and the
// brightness of the 16 light levels of a light table.
//
// `LightDirections` holds 32 unit vectors in the world frame (x, y on the ground, z up): up, the two
// ground axes, the axis towards the classic view's viewer, then three rings around that axis (6 at 30
// degrees, 10 at 54.5 degrees turned by 18 degrees, 12 at 79.5 degrees). Only entries 3..31 are ever
// chosen. A 64 x 64 octahedral table names the candidate bins of each cell, so a classification is one
// cell read and, on a boundary, a few dot products. Both tables are built once, on first use, by whichever
// thread asks first.
#include <array>
#include <cstdint>

namespace morvellian {

struct LightDirection {
	float x, y, z, w;
};

inline constexpr int LightDirectionCount = 32;
inline constexpr int OctahedralCells = 64;

/// x * right + y * up + z * towards, in the classic view's axes.
[[nodiscard]] LightDirection ViewVectorToWorld(float x, float y, float z);
[[nodiscard]] const std::array<LightDirection, LightDirectionCount> &GetLightDirections();
/// Row-major [row][column] bit sets: bit i means direction i is nearest for some part of the cell.
[[nodiscard]] const std::array<std::array<uint32_t, OctahedralCells>, OctahedralCells> &GetOctahedralDirectionMasks();
/// A bin of 3..31 for the world vector; 3 for a zero, infinite or NaN vector.
[[nodiscard]] int ClassifyLightDirection(float x, float y, float z);

/// For each light level, the average over the palette colours (1..255) that are not black of
/// min(1, luminance of the shaded colour / luminance of the colour); 0 for a level without such colours.
/// The palette holds four bytes per colour (red, green, blue, unused).
void MeasureLightLevelBrightness(const uint8_t (&palette)[256][4], const uint8_t (&lightTables)[16][256], float (&brightness)[16]);

} // namespace morvellian
