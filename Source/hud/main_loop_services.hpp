#pragma once
// What the panels take from the game loop's input state, under the names the panel code uses for it.
#include "controls/input_mode.hpp"

namespace morvellian {

/// The kind of input device in use.
inline InputDeviceKind &CurrentControlMode = ActiveInputMode;

} // namespace morvellian
