#include "controls/virtual_gamepad.hpp"

#include "engine/back_buffer.hpp"

namespace morvellian {

void InitializeVirtualGamepad()
{
	// The gamepad's textures go with the display.
	SetDisplayReleaseHook(FreeVirtualGamepadTextures);
	// The embedded core shows no touch gamepad (the host owns touch input), so there is nothing to lay out.
}

void FreeVirtualGamepadTextures()
{
	// The embedded core draws no touch gamepad, so it holds no textures yet; the gamepad's renderer frees
	// its own here once it exists.
}

} // namespace morvellian
