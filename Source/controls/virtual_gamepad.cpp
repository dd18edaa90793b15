#include "controls/virtual_gamepad.hpp"

namespace morvellian {

// The embedded core shows no touch gamepad (the host owns touch input): there is nothing to lay out, no
// texture to hold and no button that can be down. The gamepad's renderer fills these in once it exists.

void InitializeVirtualGamepad() { }

void LoadVirtualGamepadArt() { }

void CreateVirtualGamepadTextures() { }

void FreeVirtualGamepadTextures() { }

void ReleaseVirtualGamepadButtons() { }

void ResetVirtualGamepadState() { }

} // namespace morvellian
