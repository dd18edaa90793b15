#pragma once
// What the applied world takes from the Survivors run: the move of the sector map to the authority's window.
#include <cstdint>

#include "survivors/survivors_services.hpp"

namespace morvellian {

/// True when the sector map took the window origin and generation (not older; the same generation only with
/// the same origin); without a map only all zeros are taken.
[[nodiscard]] inline bool MoveSurvivorsSectorMap(int64_t x, int64_t y, int64_t generation)
{
	return GetSurvivorsServices().ApplyAuthoritativeSector(x, y, generation);
}

} // namespace morvellian
