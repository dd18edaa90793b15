#pragma once
// The kind of device the player uses: the device of the last input event and the mode the interface
// follows (pointer handling, panel layout, pad targeting), and the pointer move that depends on it.
#include <cstdint>

#include "utils/rectangle.hpp"

namespace morvellian {

enum class InputDeviceKind : uint8_t {
	None = 0,
	KeyboardAndMouse = 1,
	Gamepad = 2,
	VirtualGamepad = 3,
};
extern InputDeviceKind LastInputDevice;
extern InputDeviceKind ActiveInputMode;

/// Moves the pointer to a point of the interface canvas. With the keyboard and mouse in use and a window
/// of the core's own, the system pointer is warped there (its motion event then moves `MousePosition`);
/// otherwise, and always while embedded (the host owns the pointer), `MousePosition` becomes the point.
void SetCursorPosition(Point point);

} // namespace morvellian
