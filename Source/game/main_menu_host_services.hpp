#pragma once
// What the main menu takes from the host embedding, under the names the menu uses for them.
#include "engine/lifecycle.hpp"
#include "host_interface/start_arguments.hpp"

namespace morvellian {

/// The core runs inside the 3D host.
inline const bool &EmbeddedMode = EmbeddedFlag;

/// True once when the host asked to start with a given hero; takes the request and switches multiplayer off.
inline bool TakeHostHeroStart()
{
	return ConsumeHostStartRequest();
}

} // namespace morvellian
