#pragma once
// What the host interface takes from the Survivors mode beyond its run flags: whether the local hunter has
// a draft waiting, which the host shows in place of the game's own view.
#include "survivors/survivors_services.hpp"

namespace morvellian {

/// True while a Survivors run is active and the local player's hunter has a draft waiting.
[[nodiscard]] inline bool SurvivorsDraftTextFor()
{
	return GetSurvivorsServices().IsSurvivorsDraftPending();
}

} // namespace morvellian
