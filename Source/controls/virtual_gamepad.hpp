#pragma once
// The touch virtual gamepad.

namespace morvellian {

/// Destroys the SDL textures of the touch virtual gamepad.
void FreeVirtualGamepadTextures();

} // namespace morvellian
