#pragma once
// The touch virtual gamepad.

namespace morvellian {

/// Sizes and lays out the touch virtual gamepad for the current window and renderer size; its textures are
/// then freed when the display shuts down.
void InitializeVirtualGamepad();

/// Destroys the SDL textures of the touch virtual gamepad.
void FreeVirtualGamepadTextures();

} // namespace morvellian
