#pragma once
// What the world sprites take from the lighting: the colour translation tables of infravision and of
// petrification that the lighting loads, under the names the sprite drawing uses. Each entry hands
// straight to the lighting.
#include <cstdint>

#include "view/lighting.hpp"

namespace morvellian {

/// The 256-byte translation that shows a monster seen through infravision.
inline const uint8_t *GetInfravisionTable()
{
	return GetInfravisionTrn();
}

/// The 256-byte translation that shows a petrified monster.
inline const uint8_t *GetStoneTable()
{
	return GetStoneTrn();
}

} // namespace morvellian
