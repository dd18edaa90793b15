#pragma once
// What the HD sprite poses and the host's sprite atlas frame take from the main loop: the elapsed part of
// the running game tick, under the name this code uses for it.
#include <cstdint>

#include "view/animation.hpp"

namespace morvellian {

/// The elapsed part of the current game tick in 1/128 steps (0..128).
inline uint8_t GameTickProgress()
{
	return TickFraction;
}

} // namespace morvellian
