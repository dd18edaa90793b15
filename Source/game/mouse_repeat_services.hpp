#pragma once
// What the game loop takes from the held mouse button's handling: the repeat of the last mouse command
// once per pass while the button stays held.
#include "game/mouse_commands.hpp"

namespace morvellian {

inline void RepeatMouseCommand()
{
	RepeatHeldMouseAction();
}

} // namespace morvellian
