/*
 * Copies the light map for later restores and rotates part of each shade table in place.
 */
#include "view/light_cycling.hpp"

#include <algorithm>
#include <cstring>

#include "view/lighting.hpp"

namespace morvellian {

void SnapshotLightMap()
{
	std::memcpy(PreLightMap, LightMap, sizeof(PreLightMap));
}

void CycleLightTableColours()
{
	for (auto &table : ShadeTables)
		std::rotate(&table[1], &table[2], &table[32]);
}

} // namespace morvellian
