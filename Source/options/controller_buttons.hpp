#pragma once
// The texts shown for gamepad inputs. The input code keeps the layout of the gamepad in use; binding
// texts are rebuilt when it changes. Layout 0 is the generic naming.
#include <cstdint>
#include <string_view>

#include "options/keymapper.hpp"

namespace morvellian {

/// The controller layout of the gamepad in use (0 = generic).
extern uint8_t ControllerLayout;

/// The text for a gamepad input on a layout: the generic naming ("A", "LT", "Start", "Up" ...); empty
/// for index 0, 1 and indexes out of range.
std::string_view GetControllerButtonName(uint8_t layout, ControllerButton button);

} // namespace morvellian
