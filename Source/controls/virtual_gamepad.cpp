#include "controls/virtual_gamepad.hpp"

namespace morvellian {

void FreeVirtualGamepadTextures()
{
	// The embedded core draws no touch gamepad, so it holds no textures yet; the gamepad's renderer frees
	// its own here once it exists.
}

} // namespace morvellian
