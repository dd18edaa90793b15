#pragma once
// What the demo playback takes from the save games, under the names the demo code uses for them.
#include <cstdint>

#include "saves/demo_outcome.hpp"

namespace morvellian {

/// Saves the current game as the demo's actual copy and compares it with the reference copy, when there
/// is one.
inline DemoOutcome CompareDemoReference(int32_t demo)
{
	return CompareDemoOutcome(demo);
}

} // namespace morvellian
