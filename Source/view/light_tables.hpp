#pragma once
// Two services of the level lighting: the copy of a freshly built level's static lighting, and the
// glowing colours of hell, animated by rotating the light tables.
namespace morvellian {

/// Copies the whole light map (112 x 112 bytes) into the pre-light map; level creation calls it once the
/// static lights are applied.
void SnapshotLightMap();
/// Rotates entries 1..31 of each of the 16 light tables by one place (entry k takes entry k + 1, entry 31
/// takes entry 1); entry 0 and entries 32..255 stay. 31 calls restore every table.
void CycleLightTableColours();

} // namespace morvellian
