/*
 * Places the pointer either by storing the point directly or by warping the system cursor, which
 * leaves the stored position alone.
 */
#include "controls/input_mode.hpp"

#include <SDL.h>

#include "engine/lifecycle.hpp"
#include "render/ui_canvas.hpp"

namespace morvellian {

InputDeviceKind LastInputDevice = InputDeviceKind::None;
InputDeviceKind ActiveInputMode = InputDeviceKind::None;

void SetCursorPosition(Point point)
{
	if (LastInputDevice != InputDeviceKind::KeyboardAndMouse || EmbeddedFlag) {
		MousePosition = point;
		return;
	}
	SDL_Window *window = SDL_GetMouseFocus();
	// With no window under the mouse there is nothing to warp in.
	if (window == nullptr) {
		MousePosition = point;
		return;
	}
	const Point target = UiToWindowCoordinates(point);
	SDL_WarpMouseInWindow(window, target.x, target.y);
}

} // namespace morvellian
