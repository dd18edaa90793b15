#pragma once
// What the event poll takes from the core's custom events, under the names the poll uses for them.
#include <cstdint>

#include "engine/core_events.hpp"

namespace morvellian {

/// The event is of the game's registered custom event type.
inline bool IsCustomEvent(uint32_t type)
{
	return IsCoreEventType(type);
}

} // namespace morvellian
